// The definitions of the tiled fill of tiles.h. Each package that builds on these
// headers compiles them in one file of its own.
#ifndef VARLO_TILES_IMPL_H
#define VARLO_TILES_IMPL_H

#include "tiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace varlo {

namespace {

std::size_t countOf(std::size_t total, std::size_t part) {
    return total / part + (total % part != 0);
}

using Clock = std::chrono::steady_clock;
// Half the longest wait for an interrupt to land, so that one tile in
// between still keeps it.
constexpr auto kPollEvery = std::chrono::milliseconds(50);
constexpr auto kWaitStep = std::chrono::milliseconds(20);
constexpr auto kSpin = std::chrono::microseconds(200);

// Pairs up to this many cells are filled as one tile, with pointers, in
// one pass; they take a few milliseconds.
constexpr double kOneTileCells = 4.0 * (1 << 20);

// The side of a square tile: small enough for threads to share a few rows of
// tiles, large enough that the borders kept take at most about 256 MB (40
// bytes a row and a column of each tile) up to tiles of 4096.
std::size_t tileSide(std::size_t n, std::size_t m) {
    const double cells = static_cast<double>(n) * static_cast<double>(m);
    std::size_t side = 512;
    while (side < 4096 && 40.0 / static_cast<double>(side) * cells > 256e6) side *= 2;
    return side;
}

// The tile columns of tile row ti within `band` tiles of the diagonal from
// cell (0, 0) to (n, m).
void bandOf(std::size_t ti, std::size_t n, std::size_t m, std::size_t tileRows,
            std::size_t tileCols, std::size_t band, std::size_t& first, std::size_t& last) {
    const std::size_t cols = countOf(m, tileCols);
    const std::size_t r0 = ti * tileRows, r1 = r0 + tileRows < n ? r0 + tileRows : n;
    const double slope = static_cast<double>(m) / static_cast<double>(n);
    const std::size_t c0 = static_cast<std::size_t>(static_cast<double>(r0) * slope);
    std::size_t c1 = static_cast<std::size_t>(static_cast<double>(r1) * slope);
    c1 = c1 > 0 ? c1 - 1 : 0;
    first = c0 / tileCols > band ? c0 / tileCols - band : 0;
    last = c1 / tileCols + band < cols ? c1 / tileCols + band : cols - 1;
}

std::size_t bandTiles(std::size_t n, std::size_t m, std::size_t tileRows, std::size_t tileCols,
                      std::size_t band) {
    std::size_t count = 0, first, last;
    for (std::size_t ti = 0; ti < countOf(n, tileRows); ++ti) {
        bandOf(ti, n, m, tileRows, tileCols, band, first, last);
        count += last - first + 1;
    }
    return count;
}

}  // namespace

FillFunction fillFor(Kernel kernel) {
    if (kernel == Kernel::Best && avx512Available()) return fillAvx512;
    if (kernel != Kernel::Portable && avx2Available()) return fillAvx2;
    return fillPortable;
}

TilePlan planTiles(std::size_t n, std::size_t m, const Control& control) {
    TilePlan plan{n, m, 1, kNoBand};
    if (control.tileRows > 0 && control.tileCols > 0) {
        plan.tileRows = control.tileRows < n ? control.tileRows : n;
        plan.tileCols = control.tileCols < m ? control.tileCols : m;
    } else if (static_cast<double>(n) * static_cast<double>(m) > kOneTileCells) {
        const std::size_t side = tileSide(n, m);
        plan.tileRows = side < n ? side : n;
        plan.tileCols = side < m ? side : m;
    }
    const std::size_t rows = countOf(n, plan.tileRows), cols = countOf(m, plan.tileCols);
    if (rows * cols == 1) return plan;
    // A thread takes a row of tiles at a time.
    plan.workers = control.threads < 1 ? 1 : control.threads < rows ? control.threads
                                                                    : static_cast<unsigned>(rows);
    // On one thread the walk's own fills cost less than the band's; on
    // several, the band is filled alongside the other tiles. It takes no
    // more memory than the borders kept.
    if (plan.workers > 1) {
        const double borders = 16.0 * static_cast<double>(rows - 1) * static_cast<double>(m + 1) +
                               24.0 * static_cast<double>(cols - 1) * static_cast<double>(n);
        const double tile = static_cast<double>(PointerSlots::words(plan.tileRows, plan.tileCols)) *
                            sizeof(PointerWord);
        for (std::size_t band : {1, 0}) {
            if (static_cast<double>(bandTiles(n, m, plan.tileRows, plan.tileCols, band)) * tile <=
                borders) {
                plan.band = band;
                break;
            }
        }
    }
    return plan;
}

// Shared by the threads of the forward pass. Tile (ti, tj) is ready once
// tile (ti, tj - 1) and tile (ti - 1, tj) are filled; any thread takes the
// ready tile of the lowest row, so a slow tile holds up no thread that has
// other work. All of it is guarded by the mutex but completed, which a thread
// that finds nothing to do watches for a while before it sleeps.
struct Tiles::Wavefront {
    // Tiles filled of each row, and whether its next tile is being filled.
    std::vector<std::size_t> done;
    std::vector<char> busy;
    std::size_t firstRow = 0, rowsDone = 0;
    bool stop = false;
    unsigned running = 0;
    std::atomic<std::size_t> completed{0};
    std::mutex mutex;
    std::condition_variable changed;

    // The row of a ready tile, or rows when there is none; under the mutex.
    std::size_t readyRow(std::size_t rows, std::size_t cols) {
        while (firstRow < rows && done[firstRow] == cols) ++firstRow;
        for (std::size_t ti = firstRow; ti < rows; ++ti) {
            if (busy[ti] || done[ti] == cols) continue;
            if (ti == firstRow || done[ti - 1] > done[ti]) return ti;
            if (done[ti - 1] == 0) break;
        }
        return rows;
    }
};

// The interrupt check of the calling thread, asked at most every kPollEvery.
class Tiles::Poll {
public:
    explicit Poll(const Control& control) : control_(control), next_(Clock::now() + kPollEvery) {}
    // True once an interrupt was asked for.
    bool check() {
        if (interrupted_ || !control_.interrupted) return interrupted_;
        const auto now = Clock::now();
        if (now < next_) return false;
        next_ = now + kPollEvery;
        interrupted_ = control_.interrupted(control_.context);
        return interrupted_;
    }

private:
    const Control& control_;
    Clock::time_point next_;
    bool interrupted_ = false;
};

Tiles::Tiles(const FillJob& base, FillFunction fill, std::size_t n, std::size_t m,
             const TilePlan& tiling, double borderW, double borderX)
    : base_(base),
      fill_(fill),
      n_(n),
      m_(m),
      tileRows_(tiling.tileRows),
      tileCols_(tiling.tileCols),
      rowsOfTiles_(countOf(n, tileRows_)),
      colsOfTiles_(countOf(m, tileCols_)),
      workers_(tiling.workers),
      borderW_(borderW),
      borderX_(borderX),
      rowLast_(tileCols_ + kRamp + kSkew + 3),
      laneRows_(countOf(tileRows_, kLanes) * kLanes) {
    if (tiling.band == kNoBand) return;
    bandFirst_.resize(rowsOfTiles_);
    bandLast_.resize(rowsOfTiles_);
    bandSlot_.resize(rowsOfTiles_ + 1);
    for (std::size_t ti = 0; ti < rowsOfTiles_; ++ti) {
        bandOf(ti, n_, m_, tileRows_, tileCols_, tiling.band, bandFirst_[ti], bandLast_[ti]);
        bandSlot_[ti + 1] = bandSlot_[ti] + bandLast_[ti] - bandFirst_[ti] + 1;
    }
}

void Tiles::reserve(Workspace& workspace) {
    const std::size_t tile = PointerSlots::words(tileRows_, tileCols_);
    topPart_ = workspace.reserve<double>(2 * (rowsOfTiles_ - 1) * (m_ + 1));
    leftPart_ = workspace.reserve<double>(3 * (colsOfTiles_ - 1) * n_);
    rowsPart_ = workspace.reserve<double>(workers_ * perWorker());
    pointersPart_ = workspace.reserve<PointerWord>(tile);
    if (!bandSlot_.empty()) bandPart_ = workspace.reserve<PointerWord>(bandSlot_.back() * tile);
}

void Tiles::attach(const Workspace& workspace) {
    const std::size_t top = (rowsOfTiles_ - 1) * (m_ + 1), left = (colsOfTiles_ - 1) * n_;
    topW_ = workspace.part<double>(topPart_);
    topX_ = topW_ + top;
    leftM_ = workspace.part<double>(leftPart_);
    leftI_ = leftM_ + left;
    leftD_ = leftI_ + left;
    rows_ = workspace.part<double>(rowsPart_);
    pointers_ = workspace.part<std::uint8_t>(pointersPart_);
    if (!bandSlot_.empty()) band_ = workspace.part<std::uint8_t>(bandPart_);
}

std::uint8_t* Tiles::bandPointers(std::size_t ti, std::size_t tj) const {
    if (bandSlot_.empty() || tj < bandFirst_[ti] || tj > bandLast_[ti]) return nullptr;
    const std::size_t slot = bandSlot_[ti] + tj - bandFirst_[ti];
    return band_ + slot * PointerSlots::words(tileRows_, tileCols_) * sizeof(PointerWord);
}

std::size_t Tiles::perWorker() const { return 2 * (rowLast_ + 1) + 6 * laneRows_; }

Tiles::Rows Tiles::rowsOf(unsigned worker) const {
    double* const p = rows_ + worker * perWorker();
    double* const sides = p + 2 * (rowLast_ + 1);
    return Rows{p,
                p + rowLast_ + 1,
                sides,
                sides + laneRows_,
                sides + 2 * laneRows_,
                sides + 3 * laneRows_,
                sides + 4 * laneRows_,
                sides + 5 * laneRows_};
}

void Tiles::fillTile(std::size_t ti, std::size_t tj, const Rows& rows, std::uint8_t* pointers,
                     bool keep, std::size_t lastRow, std::size_t lastCol) {
    const std::size_t r0 = ti * tileRows_, c0 = tj * tileCols_;
    if (lastRow > n_) lastRow = n_;
    if (lastCol > m_) lastCol = m_;
    const std::size_t R = lastRow - r0 < tileRows_ ? lastRow - r0 : tileRows_;
    const std::size_t C = lastCol - c0 < tileCols_ ? lastCol - c0 : tileCols_;
    double* const W = rows.W + rowLast_;
    double* const X = rows.X + rowLast_;
    const double* topW = nullptr;
    const double* topX = nullptr;
    if (ti > 0) {
        topW = topW_ + (ti - 1) * (m_ + 1) + c0;
        topX = topX_ + (ti - 1) * (m_ + 1) + c0;
    } else if (hasBorders_) {
        topW = borders_.topW + c0;
        topX = borders_.topX + c0;
    }
    // Past column C the stripes read and write scratch, which only has to
    // hold numbers.
    for (std::size_t c = 0; c <= C + kRamp + kSkew + 3; ++c) {
        const bool inside = topW && c <= C;
        W[-static_cast<std::ptrdiff_t>(c)] = inside ? topW[c] : borderW_;
        X[-static_cast<std::ptrdiff_t>(c)] = inside ? topX[c] : borderX_;
    }
    const double *fromM = nullptr, *fromI = nullptr, *fromD = nullptr;
    if (tj > 0) {
        const std::size_t at = (tj - 1) * n_ + r0;
        fromM = leftM_ + at;
        fromI = leftI_ + at;
        fromD = leftD_ + at;
    } else if (hasBorders_) {
        fromM = borders_.leftM + r0;
        fromI = borders_.leftI + r0;
        fromD = borders_.leftD + r0;
    }
    for (std::size_t k = 0; k < countOf(R, kLanes) * kLanes; ++k) {
        const bool inside = fromM && k < R;
        rows.leftM[k] = inside ? fromM[k] : kScoreFloor;
        rows.leftI[k] = inside ? fromI[k] : kScoreFloor;
        rows.leftD[k] = inside ? fromD[k] : kScoreFloor;
    }

    FillJob job = base_;
    job.n = R;
    job.m = C;
    job.code1 = base_.code1 + r0;
    job.profileBase = base_.profileBase - c0;
    job.stepD = base_.stepD + c0 * kLanes;
    job.rowW = rows.W;
    job.rowX = rows.X;
    job.rowLast = rowLast_;
    job.leftM = rows.leftM;
    job.leftI = rows.leftI;
    job.leftD = rows.leftD;
    job.rightM = rows.rightM;
    job.rightI = rows.rightI;
    job.rightD = rows.rightD;
    job.keepRight = keep && tj + 1 < colsOfTiles_;
    job.startCell = ti == 0 && tj == 0 && !hasBorders_;
    job.pointers = pointers;
    fill_(job);

    if (r0 + R == n_ && c0 + C == m_) {
        last_[0] = rows.rightM[R - 1];
        last_[1] = rows.rightI[R - 1];
        last_[2] = rows.rightD[R - 1];
    }
    if (!keep) return;
    if (ti + 1 < rowsOfTiles_) {
        // Column c0 of the row below belongs to the tile on the left, which
        // wrote it already, except in the first column of tiles.
        double* topW = topW_ + ti * (m_ + 1) + c0;
        double* topX = topX_ + ti * (m_ + 1) + c0;
        for (std::size_t c = tj == 0 ? 0 : 1; c <= C; ++c) {
            topW[c] = W[-static_cast<std::ptrdiff_t>(c)];
            topX[c] = X[-static_cast<std::ptrdiff_t>(c)];
        }
    }
    if (tj + 1 < colsOfTiles_) {
        const std::size_t at = tj * n_ + r0;
        for (std::size_t k = 0; k < R; ++k) {
            leftM_[at + k] = rows.rightM[k];
            leftI_[at + k] = rows.rightI[k];
            leftD_[at + k] = rows.rightD[k];
        }
    }
}

// One thread's part of the forward pass; poll is set on the calling thread
// only, which also answers for interrupts.
void Tiles::work(Wavefront& wave, const Rows& rows, Poll* poll) {
    std::unique_lock<std::mutex> lock(wave.mutex);
    // The interrupt check calls back into the caller: not under the mutex.
    auto checkInterrupt = [&] {
        lock.unlock();
        const bool interrupted = poll->check();
        lock.lock();
        if (interrupted) {
            wave.stop = true;
            wave.changed.notify_all();
        }
    };
    for (;;) {
        if (wave.stop || wave.rowsDone == rowsOfTiles_) break;
        const std::size_t ti = wave.readyRow(rowsOfTiles_, colsOfTiles_);
        if (ti < rowsOfTiles_) {
            const std::size_t tj = wave.done[ti];
            wave.busy[ti] = 1;
            lock.unlock();
            fillTile(ti, tj, rows, bandPointers(ti, tj), true);
            lock.lock();
            wave.busy[ti] = 0;
            if (++wave.done[ti] == colsOfTiles_) ++wave.rowsDone;
            ++wave.completed;
            wave.changed.notify_all();
        } else {
            // A tile in flight is usually a fraction of a tile's time from
            // done, less than it takes to sleep and be woken.
            const std::size_t seen = wave.completed.load();
            lock.unlock();
            const auto spinUntil = Clock::now() + kSpin;
            while (wave.completed.load() == seen && Clock::now() < spinUntil)
                std::this_thread::yield();
            lock.lock();
            if (wave.completed.load() == seen && !wave.stop) {
                if (poll)
                    wave.changed.wait_for(lock, kWaitStep);
                else
                    wave.changed.wait(lock);
            }
        }
        if (poll) checkInterrupt();
    }
    if (!poll) {
        --wave.running;
        wave.changed.notify_all();
        return;
    }
    // The calling thread waits for the others, still polling.
    while (wave.running > 0) {
        wave.changed.wait_for(lock, kWaitStep);
        checkInterrupt();
    }
}

void Tiles::forward(const Control& control, double last[3]) {
    Poll poll(control);
    if (rowsOfTiles_ * colsOfTiles_ == 1) {
        // One tile: its pointers come with the only fill it needs.
        fillTile(0, 0, rowsOf(0), pointers_, false);
        traced_ = 0;
    } else {
        Wavefront wave;
        wave.done.assign(rowsOfTiles_, 0);
        wave.busy.assign(rowsOfTiles_, 0);
        std::vector<std::thread> threads;
        threads.reserve(workers_ - 1);
        // Joins on every way out, so that no thread outlives the storage.
        struct Join {
            Wavefront& wave;
            std::vector<std::thread>& threads;
            ~Join() {
                {
                    std::lock_guard<std::mutex> lock(wave.mutex);
                    wave.stop = true;
                }
                wave.changed.notify_all();
                for (auto& t : threads) t.join();
            }
        } join{wave, threads};
        for (unsigned w = 1; w < workers_; ++w) {
            {
                std::lock_guard<std::mutex> lock(wave.mutex);
                ++wave.running;
            }
            try {
                threads.emplace_back([this, &wave, w] { work(wave, rowsOf(w), nullptr); });
            } catch (...) {
                // Fewer threads do the same work.
                std::lock_guard<std::mutex> lock(wave.mutex);
                --wave.running;
                break;
            }
        }
        work(wave, rowsOf(0), &poll);
    }
    if (poll.check()) throw Interrupted();
    for (int k = 0; k < 3; ++k) last[k] = last_[k];
}

std::string Tiles::trace(State finalState, const Control& control, TraceEnd* end) {
    Poll poll(control);
    // The walk only moves up and left, so it stays in the tile it is in
    // while it stays below and right of the tile's corner, and it never
    // needs the tile's cells below or right of the one it enters on.
    std::size_t r0 = 0, c0 = 0, cols = tileCols_;
    const std::uint8_t* pointers = pointers_;
    auto enter = [&](std::size_t a, std::size_t b) __attribute__((noinline)) {
        const std::size_t ti = (a - 1) / tileRows_, tj = (b - 1) / tileCols_;
        if (poll.check()) throw Interrupted();
        traced_ = ti * colsOfTiles_ + tj;
        r0 = ti * tileRows_;
        c0 = tj * tileCols_;
        if (const std::uint8_t* kept = bandPointers(ti, tj)) {
            pointers = kept;
            cols = m_ - c0 < tileCols_ ? m_ - c0 : tileCols_;
            return;
        }
        fillTile(ti, tj, rowsOf(0), pointers_, false, a, b);
        pointers = pointers_;
        cols = b - c0;
    };
    auto slotsOf = [&](std::size_t a, std::size_t b, std::size_t& r, std::size_t& c)
                       __attribute__((always_inline)) {
        if (traced_ == kNone || a <= r0 || b <= c0) enter(a, b);
        r = a - r0;
        c = b - c0;
        return PointerSlots(pointers, cols);
    };
    return traceBack(finalState, n_, m_, slotsOf, end);
}

}  // namespace varlo

#endif
