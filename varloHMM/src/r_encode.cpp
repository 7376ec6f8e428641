// The routines that turn strings into codes and codes into background sums
// for the R layer, so that it does no per-sequence work of its own. Nothing
// here throws or holds an object with a destructor, so R's errors and
// allocations may jump out of them.
#include <algorithm>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "engine_model.h"

namespace {

using hmm::kCodes;
constexpr unsigned char kRefused = 255;

bool isByteTable(SEXP table) { return TYPEOF(table) == RAWSXP && XLENGTH(table) == 256; }

void checkStrings(SEXP strings, SEXP table) {
    if (TYPEOF(strings) != STRSXP) Rf_error("strings must be a character vector");
    if (!isByteTable(table)) Rf_error("table must be a raw vector of 256 codes");
}

// The first string holding a byte that the table refuses, and the place of
// that byte, both 1-based; NULL where there is none.
SEXP firstRefused(SEXP strings, const unsigned char* table) {
    const R_xlen_t n = XLENGTH(strings);
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP s = STRING_ELT(strings, k);
        if (s == NA_STRING) continue;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(CHAR(s));
        const int length = LENGTH(s);
        for (int i = 0; i < length; ++i)
            if (table[bytes[i]] == kRefused) {
                SEXP where = PROTECT(Rf_allocVector(REALSXP, 2));
                REAL(where)[0] = static_cast<double>(k) + 1;
                REAL(where)[1] = static_cast<double>(i) + 1;
                UNPROTECT(1);
                return where;
            }
    }
    return R_NilValue;
}

}  // namespace

// strings: a character vector without NA; table: the code of every byte
// (255 refuses it). The place of the first refused byte as firstRefused()
// gives it, or NULL.
extern "C" SEXP _varloHMM_refusedByte(SEXP strings, SEXP table) {
    checkStrings(strings, table);
    return firstRefused(strings, RAW(table));
}

// The codes of each string, a list of raw vectors; where a string holds a
// refused byte, its place as firstRefused() gives it in place of the list.
extern "C" SEXP _varloHMM_encode(SEXP strings, SEXP table) {
    checkStrings(strings, table);
    const unsigned char* codes = RAW(table);
    SEXP where = firstRefused(strings, codes);
    if (where != R_NilValue) return where;
    const R_xlen_t n = XLENGTH(strings);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP s = STRING_ELT(strings, k);
        if (s == NA_STRING) Rf_error("strings[%lld] is NA", static_cast<long long>(k) + 1);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(CHAR(s));
        const int length = LENGTH(s);
        SEXP one = Rf_allocVector(RAWSXP, length);
        SET_VECTOR_ELT(out, k, one);
        unsigned char* to = RAW(one);
        for (int i = 0; i < length; ++i) to[i] = codes[bytes[i]];
    }
    UNPROTECT(1);
    return out;
}

// The natural-log background of each sequence: its codes counted, then
// the sum over the codes in their order of count times log probability, in
// long double as R's colSums() adds, so that the sums are those of the
// matrix product written in R. seqs: a list of raw vectors of codes, or a
// character vector read through table (as _varloHMM_encode() reads it).
// logBackground holds one number a code, or for reads with qualities one a
// scored code (code + 15 x class), 15 for each class.
extern "C" SEXP _varloHMM_backgroundSums(SEXP seqs, SEXP logBackground, SEXP table) {
    const bool strings = TYPEOF(seqs) == STRSXP;
    if (!strings && TYPEOF(seqs) != VECSXP)
        Rf_error("seqs must be a list of raw vectors or a character vector");
    if (strings && !isByteTable(table)) Rf_error("table must be a raw vector of 256 codes");
    const R_xlen_t codes = TYPEOF(logBackground) == REALSXP ? XLENGTH(logBackground) : 0;
    if (codes == 0 || codes % kCodes != 0 || codes > 255)
        Rf_error("logBackground must hold %d numbers for each class of codes", kCodes);
    const R_xlen_t n = XLENGTH(seqs);
    for (R_xlen_t k = 0; k < n; ++k)
        if (strings ? STRING_ELT(seqs, k) == NA_STRING : TYPEOF(VECTOR_ELT(seqs, k)) != RAWSXP)
            Rf_error("seqs[[%lld]] is not a sequence", static_cast<long long>(k) + 1);
    const double* lb = REAL(logBackground);
    const unsigned char* codeOf = strings ? RAW(table) : nullptr;
    SEXP out = PROTECT(Rf_allocVector(REALSXP, n));
    double* sums = REAL(out);
    // Whole counts: a double made of one is the sum of as many ones, and
    // only the codes in use are cleared for each of many short sequences.
    R_xlen_t counts[256];
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP one = strings ? STRING_ELT(seqs, k) : VECTOR_ELT(seqs, k);
        const unsigned char* bytes = strings ? reinterpret_cast<const unsigned char*>(CHAR(one))
                                             : RAW(one);
        const R_xlen_t length = XLENGTH(one);
        std::fill(counts, counts + codes, R_xlen_t{0});
        unsigned top = 0;
        for (R_xlen_t i = 0; i < length; ++i) {
            const unsigned c = codeOf ? codeOf[bytes[i]] : bytes[i];
            top = c > top ? c : top;
            if (c < codes) ++counts[c];
        }
        if (top >= codes) {
            int first = 256;
            for (R_xlen_t i = 0; i < length; ++i) {
                const int c = codeOf ? codeOf[bytes[i]] : bytes[i];
                if (c >= codes && c < first) first = c;
            }
            Rf_error("seqs[[%lld]] holds code %d: codes run from 0 to %d",
                     static_cast<long long>(k) + 1, first, static_cast<int>(codes) - 1);
        }
        long double sum = 0;
        for (int c = 0; c < codes; ++c) sum += static_cast<double>(counts[c]) * lb[c];
        sums[k] = static_cast<double>(sum);
    }
    UNPROTECT(1);
    return out;
}

// The scored codes of reads with qualities: code + 15 x class for each base,
// a list of raw vectors. seqs: as _varloHMM_backgroundSums() takes them,
// read through table; qualities: one string a sequence, of its length,
// each byte read through classes (255 refuses it).
extern "C" SEXP _varloHMM_scoredCodes(SEXP seqs, SEXP table, SEXP qualities, SEXP classes) {
    const bool strings = TYPEOF(seqs) == STRSXP;
    if (!strings && TYPEOF(seqs) != VECSXP)
        Rf_error("seqs must be a list of raw vectors or a character vector");
    if (strings && !isByteTable(table)) Rf_error("table must be a raw vector of 256 codes");
    if (TYPEOF(qualities) != STRSXP || XLENGTH(qualities) != XLENGTH(seqs))
        Rf_error("qualities must be a character vector of one string a sequence");
    if (!isByteTable(classes)) Rf_error("classes must be a raw vector of 256 classes");
    const unsigned char* codeOf = strings ? RAW(table) : nullptr;
    const unsigned char* classOf = RAW(classes);
    const R_xlen_t n = XLENGTH(seqs);
    SEXP out = PROTECT(Rf_allocVector(VECSXP, n));
    for (R_xlen_t k = 0; k < n; ++k) {
        SEXP one = strings ? STRING_ELT(seqs, k) : VECTOR_ELT(seqs, k);
        SEXP q = STRING_ELT(qualities, k);
        if ((strings ? one == NA_STRING : TYPEOF(one) != RAWSXP) || q == NA_STRING)
            Rf_error("seqs[[%lld]] is not a sequence with its qualities",
                     static_cast<long long>(k) + 1);
        const R_xlen_t length = XLENGTH(one);
        if (XLENGTH(q) != length)
            Rf_error("qualities[%lld] has %lld qualities for %lld bases",
                     static_cast<long long>(k) + 1, static_cast<long long>(XLENGTH(q)),
                     static_cast<long long>(length));
        const unsigned char* bytes = strings ? reinterpret_cast<const unsigned char*>(CHAR(one))
                                             : RAW(one);
        const unsigned char* phred = reinterpret_cast<const unsigned char*>(CHAR(q));
        SEXP coded = Rf_allocVector(RAWSXP, length);
        SET_VECTOR_ELT(out, k, coded);
        unsigned char* to = RAW(coded);
        for (R_xlen_t i = 0; i < length; ++i) {
            const unsigned code = codeOf ? codeOf[bytes[i]] : bytes[i];
            const unsigned cls = classOf[phred[i]];
            if (code >= static_cast<unsigned>(kCodes) || cls == kRefused ||
                code + kCodes * cls > 254)
                Rf_error("seqs[[%lld]] holds a base or quality that has no scored code at "
                         "position %lld", static_cast<long long>(k) + 1,
                         static_cast<long long>(i) + 1);
            to[i] = static_cast<unsigned char>(code + kCodes * cls);
        }
    }
    UNPROTECT(1);
    return out;
}
