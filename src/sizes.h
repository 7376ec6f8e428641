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

// Refuses what cannot fit in the machine's physical memory, where that is
// known: with overcommitted memory such an allocation could succeed and the
// process die later, on first touch.
void requirePhysicalMemory(const char* what, std::size_t n, std::size_t m, double bytes);

// rows * perRow elements of T, uninitialised; refused by name, with the
// size it needs, when that size overflows or cannot be allocated. The size is
// counted in floating point too, so that a refusal can state it even where
// the product overflows.
template <class T>
std::unique_ptr<T[]> allocateFor(const char* what, std::size_t n, std::size_t m,
                                 std::size_t rows, std::size_t perRow) {
    const double bytes = static_cast<double>(rows) * static_cast<double>(perRow) * sizeof(T);
    const std::size_t limit = static_cast<std::size_t>(PTRDIFF_MAX) / sizeof(T);
    if (perRow != 0 && rows > limit / perRow)
        refuseSize(what, n, m, bytes, "more than this machine can address");
    requirePhysicalMemory(what, n, m, bytes);
    std::unique_ptr<T[]> p(new (std::nothrow) T[rows * perRow]);
    if (!p) refuseSize(what, n, m, bytes, "which could not be allocated");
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
