// The definitions of the storage plan of storage.h. Each package that builds on these
// headers compiles them in one file of its own.
#ifndef VARLO_STORAGE_IMPL_H
#define VARLO_STORAGE_IMPL_H

#include "storage.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "system_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varlo {

void refuseSize(const char* what, std::size_t n, std::size_t m, double bytes, const char* why) {
    throw std::length_error(std::string("the ") + what + " of a " + std::to_string(n) + " x " +
                            std::to_string(m) + " alignment needs " + describeBytes(bytes) +
                            " of memory, " + why);
}

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;
// Below this the alignment would cost more than the faults it saves.
constexpr std::size_t kHugeFrom = std::size_t{1} << 23;

}  // namespace

void PageRelease::operator()(std::uint8_t* p) const {
    if (aligned)
        ::operator delete[](p, std::align_val_t{kHugePage});
    else
        delete[] p;
}

std::size_t StoragePlan::add(std::size_t count, std::size_t elementSize) {
    counted_ += static_cast<double>(count) * static_cast<double>(elementSize);
    const std::size_t limit = static_cast<std::size_t>(PTRDIFF_MAX);
    if (overflow_ || (elementSize != 0 && count > limit / elementSize) ||
        count * elementSize > limit - bytes_) {
        overflow_ = true;
        return 0;
    }
    bytes_ += count * elementSize;
    return count * elementSize;
}

void StoragePlan::require() const {
    if (overflow_) refuseSize(what_, n_, m_, counted_, "more than this machine can address");
    // Reading the system's figures costs a few file reads, next to nothing
    // beside the fill of storage this large; smaller storage is taken as it comes.
    const double bytes = static_cast<double>(bytes_);
    if (bytes < 8e6 && !memoryFiguresGiven()) return;
    const std::string why = memoryShortfall(bytes, currentMemory());
    if (!why.empty()) refuseSize(what_, n_, m_, bytes, why.c_str());
}

PageBuffer allocatePages(const StoragePlan& plan, std::size_t size) {
    PageBuffer p;
    if (size >= kHugeFrom) {
        void* raw = ::operator new[](size, std::align_val_t{kHugePage}, std::nothrow);
        p = PageBuffer(static_cast<std::uint8_t*>(raw), PageRelease{true});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Only a hint: without huge pages the storage works the same.
        if (raw) madvise(raw, size, MADV_HUGEPAGE);
#endif
    } else {
        p = PageBuffer(new (std::nothrow) std::uint8_t[size], PageRelease{false});
    }
    if (!p)
        refuseSize(plan.what(), plan.n(), plan.m(), static_cast<double>(size),
                   "which could not be allocated");
    return p;
}

std::size_t Workspace::reserveBytes(std::size_t count, std::size_t size) {
    constexpr std::size_t kLine = 64;
    const std::size_t pad = (kLine - bytes_ % kLine) % kLine;
    plan_.add(pad, 1);
    const std::size_t at = bytes_ + pad;
    // Where the plan overflows, it refuses the call before a part is handed out.
    bytes_ = at + plan_.add(count, size);
    return at;
}

}  // namespace varlo

#endif
