// Every operation of a lane type S on rows of eight lanes: row r of a, b
// and ints in, row r of out (kWidth values) back, in the blocks that
// test-lanes.R names. Included by each variant's file inside its region.
#include <cstddef>
#include <cstdint>

namespace {

// 23 blocks of eight values, 11 single values and 7 halves of four: 184 + 11 + 28 = 223. It must
// change with every value added below, or rows of out overlap.
constexpr int kWidth = 223;

// The cursor o walks through out, so the order of the statements is the layout the reader of out
// relies on. The entries of ints must not be negative, since their remainders serve as lanes and
// indices.
template <class S>
void laneOps(const double* a, const double* b, const int* ints, int rows, double* out) {
    using V = typename S::V;
    double iota[32];
    for (int i = 0; i < 32; ++i) iota[i] = i;
    for (int r = 0; r < rows; ++r) {
        const double *x = a + 8 * r, *y = b + 8 * r;
        const int* n = ints + 8 * r;
        double* o = out + kWidth * r;
        auto put = [&](const V& v) {
            S::store(o, v);
            o += 8;
        };
        // Indices leave as doubles by looking each one up in iota, where entry i holds i, so they
        // have to stay within 0 to 31.
        auto putIndex = [&](const typename S::Index& i) { put(S::gather(iota, i)); };
        const V va = S::load(x), vb = S::load(y);
        put(S::add(va, vb));
        put(S::sub(va, vb));
        put(S::mul(va, vb));
        put(S::max(va, vb));
        put(S::splat(y[0]));
        const auto gt = S::greater(va, vb), ge = S::atLeast(va, vb);
        *o++ = S::bits(gt);
        *o++ = S::bits(ge);
        *o++ = S::bits(S::both(gt, ge));
        *o++ = S::bits(S::either(gt, ge));
        *o++ = S::bits(S::andNot(gt, ge));
        put(S::select(ge, va, vb));
        put(S::selectLanes(static_cast<unsigned>(n[0] & 255), va, vb));
        put(S::zeroUnless(gt, va));
        put(S::addWhere(ge, va, vb));
        put(S::loadWhere(gt, vb, x));
        // Odd n[k] keeps every bit, otherwise bit 1 keeps the sign alone, and the rest keep the
        // exponent field: 3 gives all ones, 2 the sign, 4 the exponent.
        std::uint64_t masks[8];
        for (int k = 0; k < 8; ++k)
            masks[k] = n[k] & 1   ? ~std::uint64_t{0}
                       : n[k] & 2 ? std::uint64_t{1} << 63
                                  : std::uint64_t{0x7FF} << 52;
        put(S::andBits(va, masks));
        *o++ = S::interleave(gt, ge);
        *o++ = S::planes(gt, ge, S::both(gt, ge), S::greater(vb, va));
        put(S::shiftIn(y[0], va));
        double last[16] = {};
        S::storeLast(last + 15, va);
        *o++ = last[15];
        *o++ = S::lane(va, static_cast<std::size_t>(n[4] % 8));
        // A copy, because va is read again by the blocks that follow.
        V set = va;
        S::setLane(set, static_cast<std::size_t>(n[3] % 8), y[0]);
        put(set);
        const double* row[8];
        // Pointers to entries 4 to 7, so that an offset of 0 to -3 stays inside the row: k = 7
        // with -3 lands on y[4].
        for (int k = 0; k < 8; ++k) row[k] = (k % 2 ? y : x) + k / 2 + 4;
        put(S::collect(row, -static_cast<std::ptrdiff_t>(n[2] % 4)));
        long long at[8];
        std::uint8_t codes1[8], codes2[8];
        for (int k = 0; k < 8; ++k) {
            // With n[k] = 22, at is 6, codes1 is 2 and codes2 is 1.
            at[k] = n[k] % 16;
            codes1[k] = static_cast<std::uint8_t>(n[k] % 4);
            codes2[k] = static_cast<std::uint8_t>(n[k] / 4 % 4);
        }
        double t[16];
        // x fills entries 0 to 7 and y 8 to 15, so any index in at is valid.
        for (int k = 0; k < 8; ++k) t[k] = x[k], t[k + 8] = y[k];
        const auto i1 = S::loadIndex(at), i2 = S::widen(codes1);
        put(S::gather(t, i1));
        putIndex(S::addIndex(i1, i2));
        putIndex(S::shiftIndex(i2, 2));
        putIndex(S::splatIndex(n[1] % 16));
        *o++ = S::bits(S::equal(i1, S::splatIndex(n[1] % 16)));
        *o++ = S::bits(S::less(i1, S::shiftIndex(i2, 2)));
        put(S::lookup(S::table(t), S::addIndex(S::shiftIndex(i2, 2), S::widen(codes2))));
        put(va + vb);
        put(va - vb);
        put(va * vb);
        V sum = va;
        sum += vb;
        put(sum);
        auto putHalf = [&](const typename S::Half& h) {
            S::storeHalf(o, h);
            o += 4;
        };
        putHalf(S::low(va));
        putHalf(S::high(va));
        putHalf(S::addHalf(S::low(va), S::low(vb)));
        putHalf(S::addHalf(S::high(va), S::high(vb)));
        putHalf(S::maxHalf(S::low(va), S::low(vb)));
        putHalf(S::maxHalf(S::high(va), S::high(vb)));
        putHalf(S::splatHalf(y[0]));
    }
}

}  // namespace
