// Refusing a call whose working storage cannot be had, in words a caller
// can act on.
#ifndef VARLO_SIZES_H
#define VARLO_SIZES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace varlo {

// Throws std::length_error: "the <what> of an n x m alignment needs <bytes>
// of memory, <why>".
[[noreturn]] void refuseSize(const char* what, std::size_t n, std::size_t m,
                             double bytes, const char* why);

// Refuses what cannot fit in the memory this process can take now (see
// memory.h), saying how much that is and what bounds it.
void requireAvailableMemory(const char* what, std::size_t n, std::size_t m, double bytes);

// The bytes of rows * perRow elements of elementSize bytes each, refused by
// name when that overflows or exceeds the memory this process can take. The
// size is counted in floating point too, so that a refusal can state it even
// where the product overflows.
std::size_t requireSize(const char* what, std::size_t n, std::size_t m, std::size_t rows,
                        std::size_t perRow, std::size_t elementSize);

// rows * perRow elements of T, uninitialised; refused as requireSize does,
// and when the allocation fails.
template <class T>
std::unique_ptr<T[]> allocateFor(const char* what, std::size_t n, std::size_t m,
                                 std::size_t rows, std::size_t perRow) {
    const std::size_t bytes = requireSize(what, n, m, rows, perRow, sizeof(T));
    std::unique_ptr<T[]> p(new (std::nothrow) T[bytes / sizeof(T)]);
    if (!p) refuseSize(what, n, m, static_cast<double>(bytes), "which could not be allocated");
    return p;
}

// Frees what allocatePages gave, by the way it was had.
struct PageRelease {
    bool aligned = false;
    void operator()(std::uint8_t* p) const;
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageRelease>;

// As allocateFor, for storage that is written once from end to end: a large
// one starts on a huge-page boundary and, where the system has them, asks
// for huge pages, which saves most of the page faults of its first touch.
PageBuffer allocatePages(const char* what, std::size_t n, std::size_t m, std::size_t rows,
                         std::size_t perRow);

}  // namespace varlo

#endif
