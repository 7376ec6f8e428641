// The grid cut into tiles of rows x columns, filled by the stripe kernel one
// tile at a time. The forward pass keeps the borders between tiles; on
// threads it also keeps the pointers of the tiles near the diagonal, which
// a thread that finds no tile of the wavefront ready fills again behind it.
// The traceback fills again, with pointers, each other tile that the path
// crosses, from the borders kept, up to where the path enters it (in blocks
// on all the threads, for large tiles). Every cell gets the same operations
// in every pass and in the fill of a single tile, so nothing of a result
// depends on the tiling.
#ifndef VARLO_TILES_H
#define VARLO_TILES_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../control/control.h"
#include "fill.h"
#include "../simd/dispatch.h"
#include "../memory/storage.h"
#include "traceback.h"

namespace varlo {

// Pairs up to this many cells are filled as one tile, with pointers, in
// one pass, unless the control sets the tiles; they take a few milliseconds.
constexpr double kOneTileCells = 4.0 * (1 << 20);

// The scores of the grid's border, given by the caller in place of the score
// floor: W and X of row 0, columns 0..m, and VM, VI and VD of column 0, row r
// at r - 1. With them no cell is a start cell: the path runs on into the
// border, where the caller completes it (see TraceEnd).
struct Borders {
    Row top;
    Column left;
};

class Tiles {
public:
    // base holds what every tile shares, for the whole grid of n x m cells:
    // codes, profiles, emission steps, transitions, noNaN; it is read from
    // forward() on, and must live as long. The control's kernel, tiles and
    // threads decide how it is filled. borderW and borderX are W and X of
    // the border cells. With begins, paths begin and end at every cell: base
    // has beginRow set from forward() on, and the best end of the cells is
    // kept (see bestEnd()).
    Tiles(const FillJob& base, std::size_t n, std::size_t m, const Control& control,
          double borderW, double borderX, bool begins = false)
        : base_(base),
          fill_(simd::pick<void (*)(const FillJob&)>(control.kernel, fillAvx512, fillAvx2,
                                                     fillPortable)),
          n_(n),
          m_(m),
          borderW_(borderW),
          borderX_(borderX),
          begins_(begins) {
        const TilePlan tiling = planTiles(n, m, control, begins);
        tileRows_ = tiling.tileRows;
        tileCols_ = tiling.tileCols;
        rowsOfTiles_ = countOf(n, tileRows_);
        colsOfTiles_ = countOf(m, tileCols_);
        workers_ = tiling.workers;
        band_ = tiling.band;
        rowLast_ = tileCols_ + kRamp + kSkew + 3;
        laneRows_ = countOf(tileRows_, kLanes) * kLanes;
        grid_.whole = Block{0, 0, n, m, {}, {}, {}, {}, 0, nullptr, true};
        grid_.rows = tileRows_;
        grid_.cols = tileCols_;
        grid_.topStride = m + 1;
        grid_.leftStride = n;
        region_.rows = tiling.block > 0 && tiling.block < tileRows_ ? tiling.block : tileRows_;
        region_.cols = tiling.block > 0 && tiling.block < tileCols_ ? tiling.block : tileCols_;
        region_.topStride = tileCols_ + 1;
        region_.leftStride = tileRows_;
        // A whole tile, for the storage of its borders, until the walk sets it.
        region_.whole.R = tileRows_;
        region_.whole.C = tileCols_;
    }

    // Reserves the borders, the pointers of the tiles the walk fills and of
    // the band, the rows of each thread and the bookkeeping of the threads
    // in workspace; attach() takes them once it is allocated. Nothing else
    // of the tiles takes storage.
    void reserve(Workspace& workspace) {
        const std::size_t tile = PointerSlots::words(tileRows_, tileCols_, begins_);
        const std::size_t down = region_.down(), across = region_.across();
        gridPart_ = workspace.reserve<double>(grid_.borderDoubles());
        rowsPart_ = workspace.reserve<double>(workers_ * perWorker());
        blockPart_ = workspace.reserve<double>(region_.borderDoubles());
        pointersPart_ = workspace.reserve<PointerWord>(
            down * across * PointerSlots::words(region_.rows, region_.cols, begins_));
        if (band_ != kNoBand) {
            bandIndexPart_ = workspace.reserve<std::size_t>(3 * rowsOfTiles_ + 1);
            bandPart_ = workspace.reserve<PointerWord>(
                bandTiles(n_, m_, tileRows_, tileCols_, band_) * tile);
        }
        const std::size_t waveRows = rowsOfTiles_ > down ? rowsOfTiles_ : down;
        waveDonePart_ = workspace.reserve<std::size_t>(waveRows);
        waveBusyPart_ = workspace.reserve<char>(waveRows);
        if (begins_) endsPart_ = workspace.reserve<double>(rowsOfTiles_ * colsOfTiles_);
    }
    void attach(const Workspace& workspace) {
        grid_.attach(workspace.part<double>(gridPart_));
        region_.attach(workspace.part<double>(blockPart_));
        rows_ = workspace.part<double>(rowsPart_);
        pointers_ = workspace.part<std::uint8_t>(pointersPart_);
        waveDone_ = workspace.part<std::size_t>(waveDonePart_);
        waveBusy_ = workspace.part<char>(waveBusyPart_);
        if (begins_) tileBest_ = workspace.part<double>(endsPart_);
        if (band_ == kNoBand) return;
        bandFirst_ = workspace.part<std::size_t>(bandIndexPart_);
        bandLast_ = bandFirst_ + rowsOfTiles_;
        bandSlot_ = bandLast_ + rowsOfTiles_;
        bandSlot_[0] = 0;
        for (std::size_t ti = 0; ti < rowsOfTiles_; ++ti) {
            bandOf(ti, n_, m_, tileRows_, tileCols_, band_, bandFirst_[ti], bandLast_[ti]);
            bandSlot_[ti + 1] = bandSlot_[ti] + bandLast_[ti] - bandFirst_[ti] + 1;
        }
        bandPointers_ = workspace.part<std::uint8_t>(bandPart_);
    }

    // Borders to read from forward() on; they must live as long.
    void useBorders(const Borders& borders) {
        grid_.whole.top = borders.top;
        grid_.whole.left = borders.left;
        grid_.whole.start = false;
    }

    // Where forward() leaves VM, VI and VD of column m of every row, row r
    // at r - 1, for paths that may end on any row of it; it must live as long.
    void keepLastColumn(const Column& column) { lastColumn_ = column; }

    // Fills every tile and leaves VM, VI and VD of cell (n, m) in last.
    // Throws Interrupted when control.interrupted asks.
    void forward(const Control& control, double last[3]) {
        Poll poll(control);
        cellsDone_ = control.cellsDone;
        if (rowsOfTiles_ * colsOfTiles_ == 1) {
            // One tile: its pointers come with the only fill it needs.
            fillTile(0, 0, rowsOf(0), pointers_);
        } else {
            crew_.reset(new Crew(*this, workers_));
            crew_->fill(false, poll);
            // The walk keeps the threads only where it fills its tiles in blocks.
            if (region_.rows == tileRows_ && region_.cols == tileCols_) crew_.reset();
        }
        if (poll.check()) throw Interrupted();
        for (int k = 0; k < 3; ++k) last[k] = last_[k];
    }

    // Whether a end replaces end b: the better score, and of equal ones the
    // later row, column and state.
    static bool replaces(const CellEnd& a, const CellEnd& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.row != b.row) return a.row > b.row;
        return a.col != b.col ? a.col > b.col : a.state > b.state;
    }
    // With begins, after forward(): the best end of the grid's cells. The
    // forward pass keeps only the best score of each tile; the cell is
    // found in the lowest row of tiles that reaches the best of them, which
    // holds the later rows, by filling those tiles again.
    CellEnd bestEnd() {
        const std::size_t tiles = rowsOfTiles_ * colsOfTiles_;
        double top = -__builtin_inf();
        for (std::size_t t = 0; t < tiles; ++t)
            if (tileBest_[t] > top) top = tileBest_[t];
        CellEnd best{-__builtin_inf(), 0, 0, 0};
        for (std::size_t ti = rowsOfTiles_; ti-- > 0 && best.row == 0;)
            for (std::size_t tj = 0; tj < colsOfTiles_; ++tj) {
                if (!(tileBest_[ti * colsOfTiles_ + tj] == top)) continue;
                const Block block = grid_.part(ti, tj);
                CellEnd end;
                fillBlock(block, rowsOf(0), false, &end);
                if (end.row == 0) continue;
                end.row += block.r0;
                end.col += block.c0;
                if (replaces(end, best)) best = end;
            }
        return best;
    }

    // The path that ends in finalState at (n, m); end, if given, gets the
    // cell and state where the walk stopped.
    std::string trace(State finalState, const Control& control, TraceEnd* end = nullptr) {
        return trace(finalState, n_, m_, control, end);
    }
    // The same for a path that ends at cell (a, b) of the grid.
    std::string trace(State finalState, std::size_t a, std::size_t b, const Control& control,
                      TraceEnd* end) {
        Poll poll(control);
        // The walk only moves up and left, so it stays in the tile it is in
        // while it stays below and right of the tile's corner, and it never
        // needs the tile's cells below or right of the one it enters on. The
        // same holds for the blocks of the part it fills.
        std::size_t r0 = 0, c0 = 0, br0 = 0, bc0 = 0, cols = tileCols_;
        const std::uint8_t* pointers = pointers_;
        // A single tile's pointers are kept from the forward pass.
        bool entered = rowsOfTiles_ * colsOfTiles_ == 1, inBand = false;
        auto enterBlock = [&](std::size_t a, std::size_t b) {
            const std::size_t p = (a - r0 - 1) / region_.rows, q = (b - c0 - 1) / region_.cols;
            const Block block = regionBlock(p, q);
            br0 = block.r0;
            bc0 = block.c0;
            cols = block.C;
            pointers = block.pointers;
        };
        auto enter = [&](std::size_t a, std::size_t b) __attribute__((noinline)) {
            const std::size_t ti = (a - 1) / tileRows_, tj = (b - 1) / tileCols_;
            entered = true;
            r0 = br0 = ti * tileRows_;
            c0 = bc0 = tj * tileCols_;
            if (const std::uint8_t* kept = bandPointers(ti, tj)) {
                inBand = true;
                pointers = kept;
                cols = m_ - c0 < tileCols_ ? m_ - c0 : tileCols_;
                return;
            }
            inBand = false;
            region_.whole = grid_.part(ti, tj);
            if (a - r0 < region_.whole.R) region_.whole.R = a - r0;
            if (b - c0 < region_.whole.C) region_.whole.C = b - c0;
            // Without blocks the region is one.
            if (crew_)
                crew_->fill(true, poll);
            else
                fillBlock(regionBlock(0, 0), rowsOf(0));
            if (poll.check()) throw Interrupted();
            enterBlock(a, b);
        };
        auto slotsOf = [&](std::size_t a, std::size_t b, std::size_t& r, std::size_t& c)
                           __attribute__((always_inline)) {
            if (!entered || a <= r0 || b <= c0)
                enter(a, b);
            else if (!inBand && (a <= br0 || b <= bc0))
                enterBlock(a, b);
            r = a - br0;
            c = b - bc0;
            return PointerSlots(pointers, cols, begins_);
        };
        std::string path = traceBack(finalState, a, b, slotsOf, end, begins_);
        crew_.reset();
        return path;
    }

private:
    // What one thread fills a tile in: the rows, and the left and right borders.
    struct Rows {
        Row row;
        Column left, right;
    };

    // Rows r0 + 1..r0 + R and columns c0 + 1..c0 + C of the grid: where
    // their top row (row r0, columns c0..c0 + C) and left column (column c0)
    // come from, null for the grid's border, and where the row below (from
    // column c0 + belowFrom) and the right column go, null where no block
    // reads them.
    struct Block {
        std::size_t r0, c0, R, C;
        Row top, below;
        Column left, right;
        std::size_t belowFrom;
        std::uint8_t* pointers;
        bool start;
    };
    // A block cut into parts of rows x cols, with the borders between them:
    // the row above each row of parts but the first, topStride apart, and
    // the column left of each column of parts but the first, leftStride
    // apart, each from the block's first column and row.
    struct Cut {
        Block whole;
        std::size_t rows, cols, topStride, leftStride;
        Row tops;
        Column lefts;
        std::size_t down() const { return countOf(whole.R, rows); }
        std::size_t across() const { return countOf(whole.C, cols); }
        Block part(std::size_t p, std::size_t q) const {
            const std::size_t dr = p * rows, dc = q * cols;
            Block block{};
            block.r0 = whole.r0 + dr;
            block.c0 = whole.c0 + dc;
            block.R = whole.R - dr < rows ? whole.R - dr : rows;
            block.C = whole.C - dc < cols ? whole.C - dc : cols;
            if (p > 0)
                block.top = tops + ((p - 1) * topStride + dc);
            else if (whole.top.W)
                block.top = whole.top + dc;
            if (q > 0)
                block.left = lefts + ((q - 1) * leftStride + dr);
            else if (whole.left.M)
                block.left = whole.left + dr;
            if (dr + rows < whole.R) {
                block.below = tops + (p * topStride + dc);
                block.belowFrom = q == 0 ? 0 : 1;
            }
            if (dc + cols < whole.C) block.right = lefts + (q * leftStride + dr);
            block.start = whole.start && p == 0 && q == 0;
            return block;
        }
        // The borders kept between the parts of a cut as large as whole.
        std::size_t borderDoubles() const {
            return 2 * (down() - 1) * topStride + 3 * (across() - 1) * leftStride;
        }
        void attach(double* borders) {
            tops = Row::from(borders, (down() - 1) * topStride);
            lefts = Column::from(tops.X + (down() - 1) * topStride, (across() - 1) * leftStride);
        }
    };

    using Clock = std::chrono::steady_clock;
    // Half the longest wait for an interrupt to land, so that one tile in
    // between still keeps it.
    static constexpr auto kPollEvery = std::chrono::milliseconds(50);
    static constexpr auto kWaitStep = std::chrono::milliseconds(20);
    static constexpr auto kSpin = std::chrono::microseconds(200);

    // The walk on threads fills a tile in about this many blocks a side, where
    // the tiles are at least kBlocksFrom a side: smaller ones take less time
    // whole than their blocks take to hand round.
    static constexpr std::size_t kBlocksAcross = 8;
    static constexpr std::size_t kBlocksFrom = 1024;

    static constexpr double kBandBytes = 64e6;

    // The side of a square tile: small enough for threads to share a few rows of
    // tiles, large enough that the borders kept take at most about 256 MB (40
    // bytes a row and a column of each tile) up to tiles of 4096. On threads
    // it is 1024 where that still leaves each thread two rows of tiles: each
    // tile hands its borders to other cores and waits for its neighbours, which
    // costs less on larger tiles, and the borders kept take half the memory.
    static std::size_t tileSide(std::size_t n, std::size_t m, unsigned threads) {
        const double cells = static_cast<double>(n) * static_cast<double>(m);
        std::size_t side = threads > 1 && countOf(n, 1024) >= 2 * std::size_t{threads} ? 1024 : 512;
        while (side < 4096 && 40.0 / static_cast<double>(side) * cells > 256e6) side *= 2;
        return side;
    }

    // The tile columns of tile row ti within `band` tiles of the diagonal from
    // cell (0, 0) to (n, m).
    static void bandOf(std::size_t ti, std::size_t n, std::size_t m, std::size_t tileRows,
                       std::size_t tileCols, std::size_t band, std::size_t& first,
                       std::size_t& last) {
        const std::size_t cols = countOf(m, tileCols);
        const std::size_t r0 = ti * tileRows, r1 = r0 + tileRows < n ? r0 + tileRows : n;
        const double slope = static_cast<double>(m) / static_cast<double>(n);
        const std::size_t c0 = static_cast<std::size_t>(static_cast<double>(r0) * slope);
        std::size_t c1 = static_cast<std::size_t>(static_cast<double>(r1) * slope);
        c1 = c1 > 0 ? c1 - 1 : 0;
        first = c0 / tileCols > band ? c0 / tileCols - band : 0;
        last = c1 / tileCols + band < cols ? c1 / tileCols + band : cols - 1;
    }

    static std::size_t bandTiles(std::size_t n, std::size_t m, std::size_t tileRows,
                                 std::size_t tileCols, std::size_t band) {
        std::size_t count = 0, first, last;
        for (std::size_t ti = 0; ti < countOf(n, tileRows); ++ti) {
            bandOf(ti, n, m, tileRows, tileCols, band, first, last);
            count += last - first + 1;
        }
        return count;
    }

    // How a pair is cut into tiles and run.
    struct TilePlan {
        // One tile where these cover the pair: filled with its pointers in one pass.
        std::size_t tileRows, tileCols;
        // Threads of the forward pass, no more than it can keep busy.
        unsigned workers;
        // The forward pass keeps the pointers of the tiles within this many
        // tiles of the grid's diagonal, where a path between similar sequences
        // runs, so that the walk fills again only the tiles it finds off it;
        // kNoBand where it keeps none.
        std::size_t band;
        // The side of the blocks in which the walk's threads fill a tile side by
        // side; 0 where the walk fills each tile whole, on its own thread.
        std::size_t block;
    };
    static constexpr std::size_t kNoBand = static_cast<std::size_t>(-1);

    // The one place that decides the tiling of an n x m pair: the size of the
    // tiles, the threads and the band, from the pair's size and control.
    static TilePlan planTiles(std::size_t n, std::size_t m, const Control& control, bool begins) {
        TilePlan plan{n, m, 1, kNoBand, 0};
        const bool given = control.tileRows > 0 && control.tileCols > 0;
        if (given) {
            plan.tileRows = control.tileRows < n ? control.tileRows : n;
            plan.tileCols = control.tileCols < m ? control.tileCols : m;
        } else if (static_cast<double>(n) * static_cast<double>(m) > kOneTileCells) {
            const std::size_t side = tileSide(n, m, control.threads);
            plan.tileRows = side < n ? side : n;
            plan.tileCols = side < m ? side : m;
        }
        const std::size_t rows = countOf(n, plan.tileRows), cols = countOf(m, plan.tileCols);
        if (rows * cols == 1) return plan;
        // A thread takes a row of tiles at a time.
        plan.workers = control.threads < 1      ? 1
                       : control.threads < rows ? control.threads
                                                : static_cast<unsigned>(rows);
        // Given tiles, which only tests ask for, take blocks whatever their size,
        // so that small pairs cross the blocks' borders too.
        const std::size_t side = plan.tileRows > plan.tileCols ? plan.tileRows : plan.tileCols;
        if (plan.workers > 1 && (given || side >= kBlocksFrom))
            plan.block = countOf(countOf(side, kBlocksAcross), kLanes) * kLanes;
        // On one thread the walk's own fills cost less than the band's; on
        // several, threads with no tile of the wavefront ready fill the band
        // again behind it. It takes no more memory than the borders kept, and
        // at most kBandBytes: on longer pairs the walk's fills are a few
        // hundredths of the call, on threads.
        if (plan.workers > 1) {
            double budget = 16.0 * static_cast<double>(rows - 1) * static_cast<double>(m + 1) +
                            24.0 * static_cast<double>(cols - 1) * static_cast<double>(n);
            if (budget > kBandBytes) budget = kBandBytes;
            const double tile =
                static_cast<double>(PointerSlots::words(plan.tileRows, plan.tileCols, begins)) *
                sizeof(PointerWord);
            for (std::size_t band : {1, 0}) {
                const double bytes =
                    static_cast<double>(bandTiles(n, m, plan.tileRows, plan.tileCols, band)) * tile;
                if (bytes <= budget) {
                    plan.band = band;
                    break;
                }
            }
        }
        return plan;
    }

    // The interrupt check of the calling thread, asked at most every kPollEvery.
    class Poll {
    public:
        explicit Poll(const Control& control)
            : control_(control), next_(Clock::now() + kPollEvery) {}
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

    // The threads of a call, from the forward pass on, and the wavefront on
    // which they fill the parts of a cut: the tiles of the grid, then the
    // blocks of each region of the walk. Part (p, q) is ready once parts
    // (p, q - 1) and (p - 1, q) are filled; any thread takes the ready part of
    // the lowest row, so a slow part holds up no thread that has other work.
    // All of it is guarded by the mutex but the counts that a thread with
    // nothing to do watches for a while before it sleeps: a part in flight, or
    // the next region of the walk, is usually less time away than it takes to
    // sleep and be woken.
    class Crew {
    public:
        Crew(Tiles& tiles, unsigned threads) : tiles_(tiles) {
            for (unsigned w = 1; w < threads; ++w) {
                try {
                    threads_.emplace_back([this, w] { serve(w); });
                } catch (...) {
                    break;  // fewer threads do the same work
                }
            }
        }
        ~Crew() {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                quit_ = true;
            }
            changed_.notify_all();
            for (auto& t : threads_) t.join();
        }

        // Fills every part of the region, or of the grid, on as many threads as
        // it has rows of parts; the calling thread polls. However it leaves,
        // the others stop at their next part before it returns.
        void fill(bool region, Poll& poll) {
            const Cut& cut = region ? tiles_.region_ : tiles_.grid_;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                region_ = region;
                rows_ = cut.down();
                cols_ = cut.across();
                for (std::size_t p = 0; p < rows_; ++p) {
                    tiles_.waveDone_[p] = 0;
                    tiles_.waveBusy_[p] = 0;
                }
                firstRow_ = rowsDone_ = 0;
                // The tiles of the band are filled again with their pointers,
                // each once the wavefront is past it, by threads that find no
                // tile of the wavefront ready.
                bandCount_ = region || !tiles_.bandPointers_ ? 0 : tiles_.bandSlot_[tiles_.rowsOfTiles_];
                bandNext_ = bandDone_ = bandRow_ = 0;
                stop_ = false;
                helpers_ = threads_.size() < rows_ ? threads_.size() : rows_ - 1;
                running_.store(helpers_);
                ++round_;
            }
            changed_.notify_all();
            try {
                work(tiles_.rowsOf(0), &poll);
            } catch (...) {
                halt();
                throw;
            }
            halt();
        }

    private:
        void halt() {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stop_ = true;
            }
            changed_.notify_all();
            while (running_.load(std::memory_order_acquire) > 0) std::this_thread::yield();
        }

        void serve(unsigned w) {
            const Rows rows = tiles_.rowsOf(w);
            std::size_t seen = 0;
            for (;;) {
                const auto spinUntil = Clock::now() + kSpin;
                while (round_.load(std::memory_order_relaxed) == seen && !quit_.load() &&
                       Clock::now() < spinUntil)
                    std::this_thread::yield();
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return quit_.load() || round_.load() != seen; });
                    if (quit_.load()) return;
                    seen = round_.load();
                    if (w > helpers_) continue;
                }
                work(rows, nullptr);
                running_.fetch_sub(1, std::memory_order_release);
            }
        }

        // Whether the next tile of the band can be filled again: once the
        // wavefront has filled it, its borders are kept and no longer change.
        // Under the mutex.
        bool bandReady() {
            if (bandNext_ == bandCount_) return false;
            while (tiles_.bandSlot_[bandRow_ + 1] <= bandNext_) ++bandRow_;
            return tiles_.waveDone_[bandRow_] > bandColumn();
        }
        std::size_t bandColumn() const {
            return tiles_.bandFirst_[bandRow_] + bandNext_ - tiles_.bandSlot_[bandRow_];
        }

        // The row of a ready part, or rows_ when there is none; under the mutex.
        std::size_t readyRow() {
            std::size_t* const done = tiles_.waveDone_;
            while (firstRow_ < rows_ && done[firstRow_] == cols_) ++firstRow_;
            for (std::size_t p = firstRow_; p < rows_; ++p) {
                if (tiles_.waveBusy_[p] || done[p] == cols_) continue;
                if (p == firstRow_ || done[p - 1] > done[p]) return p;
                if (done[p - 1] == 0) break;
            }
            return rows_;
        }

        // One thread's part of the wavefront; poll is set on the calling thread
        // only, which also answers for interrupts.
        void work(const Rows& rows, Poll* poll) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The interrupt check calls back into the caller: not under the mutex.
            auto checkInterrupt = [&] {
                lock.unlock();
                const bool interrupted = poll->check();
                lock.lock();
                if (interrupted) {
                    stop_ = true;
                    changed_.notify_all();
                }
            };
            while (!stop_ && (rowsDone_ < rows_ || bandDone_ < bandCount_)) {
                const std::size_t p = readyRow();
                if (p < rows_) {
                    const std::size_t q = tiles_.waveDone_[p];
                    tiles_.waveBusy_[p] = 1;
                    lock.unlock();
                    if (region_)
                        tiles_.fillBlock(tiles_.regionBlock(p, q), rows);
                    else
                        tiles_.fillTile(p, q, rows, nullptr);
                    lock.lock();
                    tiles_.waveBusy_[p] = 0;
                    if (++tiles_.waveDone_[p] == cols_) ++rowsDone_;
                    ++completed_;
                    changed_.notify_all();
                } else if (bandReady()) {
                    const std::size_t ti = bandRow_, tj = bandColumn();
                    ++bandNext_;
                    lock.unlock();
                    tiles_.fillBandTile(ti, tj, rows);
                    lock.lock();
                    ++bandDone_;
                    ++completed_;
                    changed_.notify_all();
                } else {
                    const std::size_t seen = completed_.load();
                    lock.unlock();
                    const auto spinUntil = Clock::now() + kSpin;
                    while (completed_.load() == seen && Clock::now() < spinUntil)
                        std::this_thread::yield();
                    lock.lock();
                    if (completed_.load() == seen && !stop_) {
                        if (poll)
                            changed_.wait_for(lock, kWaitStep);
                        else
                            changed_.wait(lock);
                    }
                }
                if (poll) checkInterrupt();
            }
        }

        Tiles& tiles_;
        std::vector<std::thread> threads_;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::atomic<std::size_t> round_{0}, completed_{0}, running_{0};
        std::atomic<bool> quit_{false};
        bool region_ = false, stop_ = false;
        std::size_t rows_ = 0, cols_ = 0, firstRow_ = 0, rowsDone_ = 0, helpers_ = 0;
        // The band's tiles to fill again, the next one's slot and row, and
        // those filled.
        std::size_t bandCount_ = 0, bandNext_ = 0, bandRow_ = 0, bandDone_ = 0;
    };

    std::size_t perWorker() const { return 2 * (rowLast_ + 1) + 6 * laneRows_; }

    Rows rowsOf(unsigned worker) const {
        double* const p = rows_ + worker * perWorker();
        double* const sides = p + 2 * (rowLast_ + 1);
        return Rows{Row::from(p, rowLast_ + 1), Column::from(sides, laneRows_),
                    Column::from(sides + 3 * laneRows_, laneRows_)};
    }

    // Where the forward pass keeps the pointers of tile (ti, tj), or null
    // for a tile off the band.
    std::uint8_t* bandPointers(std::size_t ti, std::size_t tj) const {
        if (!bandPointers_ || tj < bandFirst_[ti] || tj > bandLast_[ti]) return nullptr;
        const std::size_t slot = bandSlot_[ti] + tj - bandFirst_[ti];
        return bandPointers_ +
               slot * PointerSlots::words(tileRows_, tileCols_, begins_) * sizeof(PointerWord);
    }

    // keepRight asks for column C of every row of the block in rows.right;
    // with begins, end gets the block's best end, in its own rows and
    // columns, and where end is null, bestScore the best score.
    void fillBlock(const Block& block, const Rows& rows, bool keepRight = false,
                   CellEnd* end = nullptr, double* bestScore = nullptr) {
        const std::size_t R = block.R, C = block.C;
        double* const W = rows.row.W + rowLast_;
        double* const X = rows.row.X + rowLast_;
        // Past column C the stripes read and write scratch, which only has to
        // hold numbers.
        for (std::size_t c = 0; c <= C + kRamp + kSkew + 3; ++c) {
            const bool inside = block.top.W && c <= C;
            W[-static_cast<std::ptrdiff_t>(c)] = inside ? block.top.W[c] : borderW_;
            X[-static_cast<std::ptrdiff_t>(c)] = inside ? block.top.X[c] : borderX_;
        }
        for (std::size_t k = 0; k < countOf(R, kLanes) * kLanes; ++k) {
            const bool inside = block.left.M && k < R;
            rows.left.M[k] = inside ? block.left.M[k] : kScoreFloor;
            rows.left.I[k] = inside ? block.left.I[k] : kScoreFloor;
            rows.left.D[k] = inside ? block.left.D[k] : kScoreFloor;
        }

        FillJob job = base_;
        job.n = R;
        job.m = C;
        job.code1 = base_.code1 + block.r0;
        job.profileBase = base_.profileBase - block.c0;
        job.stepD = base_.stepD + block.c0 * kLanes;
        job.row = rows.row;
        job.rowLast = rowLast_;
        job.left = rows.left;
        job.right = rows.right;
        job.keepRight = keepRight || block.right.M != nullptr;
        job.startCell = block.start;
        job.pointers = block.pointers;
        double scratch;
        if (begins_) {
            job.beginRow = base_.beginRow + block.r0;
            job.endRow = base_.endRow + block.r0;
            job.stepB = base_.stepB + block.c0 * kLanes;
            job.stepE = base_.stepE + block.c0 * kLanes;
            job.ends = end;
            job.bestScore = bestScore ? bestScore : &scratch;
        }
        fill_(job);

        if (block.below.W) {
            // Column 0 of the row below belongs to the block on the left, which
            // wrote it already, except in the first column of blocks.
            for (std::size_t c = block.belowFrom; c <= C; ++c) {
                block.below.W[c] = W[-static_cast<std::ptrdiff_t>(c)];
                block.below.X[c] = X[-static_cast<std::ptrdiff_t>(c)];
            }
        }
        if (block.right.M) {
            for (std::size_t k = 0; k < R; ++k) {
                block.right.M[k] = rows.right.M[k];
                block.right.I[k] = rows.right.I[k];
                block.right.D[k] = rows.right.D[k];
            }
        }
    }

    // Fills tile (ti, tj), with its pointers where pointers is set, and
    // keeps the borders that the tiles below and to the right read.
    void fillTile(std::size_t ti, std::size_t tj, const Rows& rows, std::uint8_t* pointers) {
        Block block = grid_.part(ti, tj);
        block.pointers = pointers;
        const bool lastColumn = lastColumn_.M && block.c0 + block.C == m_;
        fillBlock(block, rows, lastColumn, nullptr,
                  begins_ ? tileBest_ + ti * colsOfTiles_ + tj : nullptr);
        if (cellsDone_) cellsDone_->fetch_add(block.R * block.C, std::memory_order_relaxed);
        for (std::size_t k = 0; lastColumn && k < block.R; ++k) {
            lastColumn_.M[block.r0 + k] = rows.right.M[k];
            lastColumn_.I[block.r0 + k] = rows.right.I[k];
            lastColumn_.D[block.r0 + k] = rows.right.D[k];
        }
        if (block.r0 + block.R == n_ && block.c0 + block.C == m_) {
            last_[0] = rows.right.M[block.R - 1];
            last_[1] = rows.right.I[block.R - 1];
            last_[2] = rows.right.D[block.R - 1];
        }
    }

    // Tile (ti, tj) of the band again, from the borders that the forward
    // pass kept, for its pointers; it writes no border.
    void fillBandTile(std::size_t ti, std::size_t tj, const Rows& rows) {
        Block block = grid_.part(ti, tj);
        block.below = Row{};
        block.right = Column{};
        block.pointers = bandPointers(ti, tj);
        fillBlock(block, rows);
    }

    // Block (p, q) of the region, with its pointers.
    Block regionBlock(std::size_t p, std::size_t q) const {
        Block block = region_.part(p, q);
        block.pointers = pointers_ + (p * region_.across() + q) *
                                         PointerSlots::words(region_.rows, region_.cols, begins_) *
                                         sizeof(PointerWord);
        return block;
    }

    const FillJob& base_;
    void (*fill_)(const FillJob&);
    std::size_t n_, m_, tileRows_, tileCols_, rowsOfTiles_, colsOfTiles_;
    unsigned workers_;
    // Tiles within band_ of the diagonal keep their pointers (kNoBand for
    // none): tile row ti those of tile columns bandFirst_[ti] to
    // bandLast_[ti], from slot bandSlot_[ti] on; bandSlot_ ends with the count.
    std::size_t band_;
    std::size_t *bandFirst_ = nullptr, *bandLast_ = nullptr, *bandSlot_ = nullptr;
    double borderW_, borderX_;
    bool begins_;
    std::size_t rowLast_, laneRows_;
    // The grid cut into tiles, the borders between them kept by the forward
    // pass. The part of tile (ti, tj) that the walk reads from (a, b) on is
    // the region, cut into blocks that the crew, where there is one, fills
    // side by side with their pointers.
    Cut grid_{}, region_{};
    // The wavefront's parts done of each row and whether its next part is
    // being filled.
    std::size_t* waveDone_ = nullptr;
    char* waveBusy_ = nullptr;
    double last_[3] = {};
    Column lastColumn_{};
    // With begins, the best score of the ends of each tile, row by row.
    double* tileBest_ = nullptr;
    std::atomic<std::uint64_t>* cellsDone_ = nullptr;
    std::unique_ptr<Crew> crew_;

    // The Rows of each thread; the pointers of every block of a region,
    // block (p, q) at slot p * across + q, or of the one tile of a
    // single-tile grid; and the workspace's parts that all of it is had from.
    double* rows_ = nullptr;
    std::uint8_t *pointers_ = nullptr, *bandPointers_ = nullptr;
    std::size_t gridPart_ = 0, rowsPart_ = 0, pointersPart_ = 0, bandPart_ = 0, blockPart_ = 0,
                bandIndexPart_ = 0, waveDonePart_ = 0, waveBusyPart_ = 0, endsPart_ = 0;
};

}  // namespace varlo

#endif
