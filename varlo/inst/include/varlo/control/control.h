// How a call runs, and how it is stopped: the settings that no result
// depends on.
#ifndef VARLO_CONTROL_H
#define VARLO_CONTROL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

namespace varlo {

// Which fill runs: the fastest the machine supports, the AVX2 one where the
// machine has AVX2 (so that it is checked where a faster one exists), or the
// portable one that every machine runs. All agree bit for bit.
enum class Kernel { Best, Avx2, Portable };

// How a call runs; none of it changes a result.
struct Control {
    Kernel kernel = Kernel::Best;
    // Threads of a long pair's fill; 0 counts as 1.
    unsigned threads = 1;
    // Tiles of tileRows x tileCols cells for every pair, where both are set;
    // otherwise a size chosen by the pair's.
    std::size_t tileRows = 0, tileCols = 0;
    // Called on the calling thread only, at least every 0.1 s of a long
    // call; returning true stops the call with Interrupted.
    bool (*interrupted)(void* context) = nullptr;
    void* context = nullptr;
    // Where set, the forward pass adds the cells of each tile it fills, so
    // that the caller's poll can tell how far a long call has come.
    std::atomic<std::uint64_t>* cellsDone = nullptr;
};

// Thrown when control.interrupted asked a call to stop, once every thread
// of it has ended and its storage is released.
struct Interrupted : std::exception {
    const char* what() const noexcept override { return "the alignment was interrupted"; }
};

}  // namespace varlo

#endif
