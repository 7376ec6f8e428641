// The grid cut into tiles of rows x columns, filled by the stripe kernel one
// tile at a time. The forward pass keeps no pointers, only the borders
// between tiles; the traceback fills again, with pointers, each tile that the
// path crosses, from the borders kept. Every cell gets the same operations in
// both passes and in the fill of a single tile, so nothing of a result
// depends on the tiling.
#ifndef VARLO_TILES_H
#define VARLO_TILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "control.h"
#include "fill.h"
#include "storage.h"
#include "traceback.h"

namespace varlo {

using FillFunction = void (*)(const FillJob&);

// The side of a square tile for a pair of n x m cells: small enough for
// threads to share a few rows of tiles, large enough that the borders kept
// take at most about 256 MB (40 bytes a row and a column of each tile) up to
// tiles of 4096.
std::size_t squareTileSide(std::size_t n, std::size_t m);

// The scores of the grid's border, given by the caller in place of the score
// floor: W and X of row 0, columns 0..m, and VM, VI and VD of column 0, row r
// at r - 1. With them no cell is a start cell: the path runs on into the
// border, where the caller completes it (see TraceEnd).
struct Borders {
    const double *topW, *topX, *leftM, *leftI, *leftD;
};

class Tiles {
public:
    // base holds what every tile shares, for the whole grid of n x m cells:
    // codes, profiles, emission steps, transitions, noNaN; it is read from
    // forward() on, and must live as long. borderW and borderX are W and X
    // of the border cells.
    Tiles(const FillJob& base, FillFunction fill, std::size_t n, std::size_t m,
          std::size_t tileRows, std::size_t tileCols, unsigned threads, double borderW,
          double borderX);

    // Adds the storage of the borders, the pointers of one tile and the rows
    // of each thread; allocate() takes it once the plan passed its check,
    // with room for `shared` more doubles of the caller's, which it returns.
    void plan(StoragePlan& plan) const;
    double* allocate(const StoragePlan& plan, std::size_t shared);

    // Borders to read from forward() on; they must live as long.
    void useBorders(const Borders& borders) { borders_ = borders; hasBorders_ = true; }

    // Fills every tile and leaves VM, VI and VD of cell (n, m) in last.
    // Throws Interrupted when control.interrupted asks.
    void forward(const Control& control, double last[3]);
    // The path that ends in finalState at (n, m); end, if given, gets the
    // cell and state where the walk stopped.
    std::string trace(State finalState, const Control& control, TraceEnd* end = nullptr);

private:
    // What one thread fills a tile in: the rows, and the left and right borders.
    struct Rows {
        double *W, *X, *leftM, *leftI, *leftD, *rightM, *rightI, *rightD;
    };
    struct Wavefront;
    class Poll;

    std::size_t perWorker() const;
    Rows rowsOf(unsigned worker) const;
    void fillTile(std::size_t ti, std::size_t tj, const Rows& rows, std::uint8_t* pointers,
                  bool keep);
    void work(Wavefront& wave, const Rows& rows, Poll* poll);

    const FillJob& base_;
    FillFunction fill_;
    std::size_t n_, m_, tileRows_, tileCols_, rowsOfTiles_, colsOfTiles_;
    unsigned workers_;
    double borderW_, borderX_;
    Borders borders_{};
    bool hasBorders_ = false;
    std::size_t rowLast_, laneRows_;
    // The tile whose pointers are kept, as ti * colsOfTiles_ + tj.
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t traced_ = kNone;
    double last_[3] = {};

    // W and X of row ti * tileRows (ti >= 1), columns 0..m, at
    // (ti - 1) * (m + 1); VM, VI and VD of column tj * tileCols (tj >= 1),
    // row r at (tj - 1) * n + r - 1; then the Rows of each thread.
    double *topW_ = nullptr, *topX_ = nullptr;
    double *leftM_ = nullptr, *leftI_ = nullptr, *leftD_ = nullptr;
    PageBuffer doubles_;
    PageBuffer pointers_;
};

}  // namespace varlo

#endif
