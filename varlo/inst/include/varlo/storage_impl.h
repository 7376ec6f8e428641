// The definitions of storage.h. Each package that builds on these headers
// compiles them, and those of tiles_impl.h, in one file of its own.
#ifndef VARLO_STORAGE_IMPL_H
#define VARLO_STORAGE_IMPL_H

#include "storage.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varlo {

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

// Each figure in bytes; infinity where the system sets no such bound or
// does not say.
struct MemoryFigures {
    double available;  // the system's available memory (MemAvailable)
    double group;      // the control group's limit less its usage (cgroup v1 or v2)
    double address;    // RLIMIT_AS less what the process has mapped
    bool availableIsTotal;  // set where the system reports only its total memory
};

// Only this share of the smallest figure is taken, leaving room for R and
// for whatever else the process and the system allocate meanwhile.
constexpr double kMemoryShare = 0.9;

// The first number in a file, or nothing for "max" and for a missing file.
bool readNumber(const std::string& path, double& value) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word)) return false;
    char* end = nullptr;
    const double x = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0') return false;
    value = x;
    return true;
}

// The value of "key" in a file of "key value" lines.
bool readField(const std::string& path, const std::string& key, double& value) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        double x;
        if (fields >> name >> x && name == key) {
            value = x;
            return true;
        }
    }
    return false;
}

// The memory available, or where the system does not say (no MemAvailable
// before Linux 3.14, nor outside Linux), all the memory it has.
double memoryAvailable(bool& total) {
    double kb;
    total = false;
    if (readField("/proc/meminfo", "MemAvailable:", kb)) return kb * 1024;
    total = true;
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        return static_cast<double>(pages) * static_cast<double>(pageSize);
#endif
    return kNone;
}

// The free part of one control group's limit: the limit less the usage,
// where the page cache that the kernel can drop first counts as free.
double groupFree(const std::string& dir, const char* limitFile, const char* usageFile,
                 const char* inactiveKey) {
    double limit, usage, inactive = 0;
    if (!readNumber(dir + "/" + limitFile, limit)) return kNone;
    // cgroup v1 writes an unlimited group as a page-rounded 2^63.
    if (limit >= 9.2e18) return kNone;
    if (!readNumber(dir + "/" + usageFile, usage)) usage = 0;
    readField(dir + "/memory.stat", inactiveKey, inactive);
    const double used = usage > inactive ? usage - inactive : 0;
    return limit > used ? limit - used : 0;
}

// The smallest free part over the group of this process and the groups
// above it, each of which bounds it. A group's path is as /proc/self/cgroup
// gives it, under the usual mount points.
double groupMemory() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    double smallest = kNone;
    while (std::getline(in, line)) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        std::string root;
        const char *limitFile, *usageFile, *inactiveKey;
        // Outside its namespace's root a group's ancestors cannot be seen.
        if (path.compare(0, 3, "/..") == 0) continue;
        if (controllers.empty()) {
            // The unified hierarchy, or its part beside v1 on a hybrid system.
            root = std::ifstream("/sys/fs/cgroup/cgroup.controllers").good()
                       ? "/sys/fs/cgroup"
                       : "/sys/fs/cgroup/unified";
            limitFile = "memory.max";
            usageFile = "memory.current";
            inactiveKey = "inactive_file";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            root = "/sys/fs/cgroup/memory";
            limitFile = "memory.limit_in_bytes";
            usageFile = "memory.usage_in_bytes";
            inactiveKey = "total_inactive_file";
        } else {
            continue;
        }
        for (;;) {
            const double free = groupFree(root + path, limitFile, usageFile, inactiveKey);
            if (free < smallest) smallest = free;
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return smallest;
}

double addressSpace() {
#if defined(__unix__) || defined(__APPLE__)
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kNone;
    const double bound = static_cast<double>(limit.rlim_cur);
    double pages = 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize > 0 && readNumber("/proc/self/statm", pages)) {
        const double mapped = pages * static_cast<double>(pageSize);
        return bound > mapped ? bound - mapped : 0;
    }
    return bound;
#else
    return kNone;
#endif
}

// VARLO_MEMORY_FIGURES="available,group,address" (bytes, or inf) lowers the
// system's figures, so that tests can set any of them below what the system
// reports; it can never raise one, so it cannot turn the check off. A value
// that is not three such numbers is refused.
bool figuresGiven(MemoryFigures& figures) {
    const char* given = std::getenv("VARLO_MEMORY_FIGURES");
    if (!given || !*given) return false;
    double x[3];
    const char* p = given;
    for (int k = 0; k < 3; ++k) {
        char* end = nullptr;
        x[k] = std::strtod(p, &end);
        if (end == p || (k < 2 ? *end != ',' : *end != '\0') || !(x[k] >= 0))
            throw std::invalid_argument(
                "the environment variable VARLO_MEMORY_FIGURES must be three numbers of bytes "
                "(or inf), separated by commas");
        p = end + 1;
    }
    figures = MemoryFigures{x[0], x[1], x[2], false};
    return true;
}

std::string describeBytes(double bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    int unit = 0;
    while (bytes >= 1000 && unit < 7) {
        bytes /= 1000;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

MemoryFigures currentMemory() {
    bool total;
    const double available = memoryAvailable(total);
#if defined(__linux__)
    MemoryFigures system{available, groupMemory(), addressSpace(), total};
#else
    MemoryFigures system{available, kNone, addressSpace(), total};
#endif
    MemoryFigures given;
    if (!figuresGiven(given)) return system;
    if (given.available < system.available) {
        system.available = given.available;
        system.availableIsTotal = false;
    }
    if (given.group < system.group) system.group = given.group;
    if (given.address < system.address) system.address = given.address;
    return system;
}

std::string memoryShortfall(double bytes, const MemoryFigures& figures) {
    double smallest = figures.available;
    const char* source = figures.availableIsTotal ? "that this machine has"
                                                  : "that the system has available";
    if (figures.group < smallest) {
        smallest = figures.group;
        source = "left under the memory limit of this process's control group";
    }
    if (figures.address < smallest) {
        smallest = figures.address;
        source = "left under this process's address-space limit";
    }
    if (!(bytes > kMemoryShare * smallest)) return "";
    return "but this process can take at most " + describeBytes(kMemoryShare * smallest) +
           " now (" + std::to_string(static_cast<int>(std::lround(kMemoryShare * 100))) +
           "% of the " + describeBytes(smallest) + " " + source + ")";
}

[[noreturn]] void refuseSize(const char* what, std::size_t n, std::size_t m, double bytes,
                             const char* why) {
    throw std::length_error(std::string("the ") + what + " of a " + std::to_string(n) + " x " +
                            std::to_string(m) + " alignment needs " + describeBytes(bytes) +
                            " of memory, " + why);
}

constexpr std::size_t kHugePage = std::size_t{1} << 21;
// Below this the alignment would cost more than the faults it saves.
constexpr std::size_t kHugeFrom = std::size_t{1} << 23;

}  // namespace

bool memoryFiguresGiven() {
    MemoryFigures figures;
    return figuresGiven(figures);
}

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

// Written once from end to end: a large buffer starts on a huge-page
// boundary and, where the system has them, asks for huge pages, which saves
// most of the page faults of its first touch.
void Workspace::allocate() {
    const std::size_t size = bytes_;
    PageBuffer& p = buffer_;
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
        refuseSize(plan_.what_, plan_.n_, plan_.m_, static_cast<double>(size),
                   "which could not be allocated");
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
