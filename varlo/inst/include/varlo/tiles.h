// The grid cut into tiles of rows x columns, filled by the stripe kernel one
// tile at a time. The forward pass keeps the borders between tiles, and the
// pointers only of the tiles near the diagonal when it runs on threads; the
// traceback fills again, with pointers, each other tile that the path
// crosses, from the borders kept, up to where the path enters it (in blocks
// on all the threads, for large tiles). Every cell gets the same operations
// in every pass and in the fill of a single tile, so nothing of a result
// depends on the tiling.
#ifndef VARLO_TILES_H
#define VARLO_TILES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "control.h"
#include "fill.h"
#include "storage.h"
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
    // the border cells.
    Tiles(const FillJob& base, std::size_t n, std::size_t m, const Control& control,
          double borderW, double borderX);
    ~Tiles();

    // Reserves the borders, the pointers of the tiles the walk fills and of
    // the band, the rows of each thread and the bookkeeping of the threads
    // in workspace; attach() takes them once it is allocated. Nothing else
    // of the tiles takes storage.
    void reserve(Workspace& workspace);
    void attach(const Workspace& workspace);

    // Borders to read from forward() on; they must live as long.
    void useBorders(const Borders& borders) {
        grid_.whole.top = borders.top;
        grid_.whole.left = borders.left;
        grid_.whole.start = false;
    }

    // Fills every tile and leaves VM, VI and VD of cell (n, m) in last.
    // Throws Interrupted when control.interrupted asks.
    void forward(const Control& control, double last[3]);
    // The path that ends in finalState at (n, m); end, if given, gets the
    // cell and state where the walk stopped.
    std::string trace(State finalState, const Control& control, TraceEnd* end = nullptr);

private:
    // What one thread fills a tile in: the rows, and the left and right borders.
    struct Rows {
        Row row;
        Column left, right;
    };
    class Poll;
    class Crew;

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
        Block part(std::size_t p, std::size_t q) const;
        std::size_t borderDoubles() const;
        void attach(double* borders);
    };

    std::size_t perWorker() const;
    Rows rowsOf(unsigned worker) const;
    // Where the forward pass keeps the pointers of tile (ti, tj), or null
    // for a tile off the band.
    std::uint8_t* bandPointers(std::size_t ti, std::size_t tj) const;
    void fillBlock(const Block& block, const Rows& rows);
    // Fills tile (ti, tj), with its pointers where pointers is set, and
    // keeps the borders that the tiles below and to the right read.
    void fillTile(std::size_t ti, std::size_t tj, const Rows& rows, std::uint8_t* pointers);
    // Block (p, q) of the region, with its pointers.
    Block regionBlock(std::size_t p, std::size_t q) const;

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
    // The tile whose pointers are kept, as ti * colsOfTiles_ + tj.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t traced_ = kNone;
    double last_[3] = {};
    std::atomic<std::uint64_t>* cellsDone_ = nullptr;
    std::unique_ptr<Crew> crew_;

    // The grid's borders, then the region's, then the Rows of each thread.
    // The pointers hold those of every block of a region, block (p, q) at
    // slot p * across + q, or those of the one tile of a single-tile grid.
    double* rows_ = nullptr;
    std::uint8_t *pointers_ = nullptr, *bandPointers_ = nullptr;
    std::size_t gridPart_ = 0, rowsPart_ = 0, pointersPart_ = 0, bandPart_ = 0, blockPart_ = 0,
                bandIndexPart_ = 0, waveDonePart_ = 0, waveBusyPart_ = 0;
};

}  // namespace varlo

#endif
