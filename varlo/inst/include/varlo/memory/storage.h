// The working storage of a call: refused, in words a caller can act on,
// when it exceeds how much memory this process can take now, from what the
// system reports: the memory available, the free part of the control
// group's limit, and the free part of the address-space limit. Storage is
// refused before it is touched, since with overcommitted memory a large
// allocation can succeed and the process be killed later, on first touch.
#ifndef VARLO_STORAGE_H
#define VARLO_STORAGE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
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
namespace detail {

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
inline bool readNumber(const std::string& path, double& value) {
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
inline bool readField(const std::string& path, const std::string& key, double& value) {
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
inline double memoryAvailable(bool& total) {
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
inline double groupFree(const std::string& dir, const char* limitFile, const char* usageFile,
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
inline double groupMemory() {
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

inline double addressSpace() {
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
inline bool figuresGiven(MemoryFigures& figures) {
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

inline std::string describeBytes(double bytes) {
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

inline MemoryFigures currentMemory() {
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

inline std::string memoryShortfall(double bytes, const MemoryFigures& figures) {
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

[[noreturn]] inline void refuseSize(const char* what, std::size_t n, std::size_t m,
                                    double bytes, const char* why) {
    throw std::length_error(std::string("the ") + what + " of a " + std::to_string(n) + " x " +
                            std::to_string(m) + " alignment needs " + describeBytes(bytes) +
                            " of memory, " + why);
}

constexpr std::size_t kHugePage = std::size_t{1} << 21;
// Below this the alignment would cost more than the faults it saves.
constexpr std::size_t kHugeFrom = std::size_t{1} << 23;

}  // namespace detail

// Set when VARLO_MEMORY_FIGURES lowers the system's figures (for tests):
// then every size is checked, not only large ones. Throws
// std::invalid_argument where it is malformed.
inline bool memoryFiguresGiven() {
    detail::MemoryFigures figures;
    return detail::figuresGiven(figures);
}

// Adds up the parts of a call's storage, so that one check of the total
// decides whether the call can have it: each part's bytes are counted as
// they are added, and a sum that overflows is refused by name.
class StoragePlan {
public:
    StoragePlan(const char* what, std::size_t n, std::size_t m) : what_(what), n_(n), m_(m) {}
    // Reserves count elements of elementSize bytes and returns their bytes.
    std::size_t add(std::size_t count, std::size_t elementSize) {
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
    // Throws std::length_error, "the <what> of an n x m alignment needs
    // <bytes> of memory, <why>", for a total that overflowed or that
    // exceeds the memory this process can take now, saying how much that
    // is and what bounds it.
    void require() const {
        if (overflow_)
            detail::refuseSize(what_, n_, m_, counted_, "more than this machine can address");
        // Reading the system's figures costs a few file reads, next to
        // nothing beside the fill of storage this large; smaller storage is
        // taken as it comes.
        const double bytes = static_cast<double>(bytes_);
        if (bytes < 8e6 && !memoryFiguresGiven()) return;
        const std::string why = detail::memoryShortfall(bytes, detail::currentMemory());
        if (!why.empty()) detail::refuseSize(what_, n_, m_, bytes, why.c_str());
    }

private:
    friend class Workspace;
    const char* what_;
    std::size_t n_, m_, bytes_ = 0;
    double counted_ = 0;
    bool overflow_ = false;
};

// Frees a Workspace's storage, by the way it was had.
struct PageRelease {
    bool aligned = false;
    void operator()(std::uint8_t* p) const {
        if (aligned)
            ::operator delete[](p, std::align_val_t{detail::kHugePage});
        else
            delete[] p;
    }
};
using PageBuffer = std::unique_ptr<std::uint8_t[], PageRelease>;

// The working storage of a call in one allocation: every part (profiles,
// borders, each thread's rows, pointers) is reserved by its size, counted in
// the plan, before the plan's check, and handed out once allocate() has run.
class Workspace {
public:
    explicit Workspace(StoragePlan& plan) : plan_(plan) {}
    // Reserves count elements of T on a cache line of their own and returns
    // the part's handle.
    template <class T>
    std::size_t reserve(std::size_t count) {
        constexpr std::size_t kLine = 64;
        const std::size_t pad = (kLine - bytes_ % kLine) % kLine;
        plan_.add(pad, 1);
        const std::size_t at = bytes_ + pad;
        // Where the plan overflows, it refuses the call before a part is
        // handed out.
        bytes_ = at + plan_.add(count, sizeof(T));
        return at;
    }
    // Once the plan passed its check: the storage of every part reserved,
    // uninitialised, refused by the plan's name when it cannot be had. It is
    // written once from end to end: a large buffer starts on a huge-page
    // boundary and, where the system has them, asks for huge pages, which
    // saves most of the page faults of its first touch.
    void allocate() {
        const std::size_t size = bytes_;
        PageBuffer& p = buffer_;
        if (size >= detail::kHugeFrom) {
            void* raw = ::operator new[](size, std::align_val_t{detail::kHugePage}, std::nothrow);
            p = PageBuffer(static_cast<std::uint8_t*>(raw), PageRelease{true});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            // Only a hint: without huge pages the storage works the same.
            if (raw) madvise(raw, size, MADV_HUGEPAGE);
#endif
        } else {
            p = PageBuffer(new (std::nothrow) std::uint8_t[size], PageRelease{false});
        }
        if (!p)
            detail::refuseSize(plan_.what_, plan_.n_, plan_.m_, static_cast<double>(size),
                               "which could not be allocated");
    }
    template <class T>
    T* part(std::size_t handle) const {
        return reinterpret_cast<T*>(buffer_.get() + handle);
    }

private:
    StoragePlan& plan_;
    std::size_t bytes_ = 0;
    PageBuffer buffer_;
};

}  // namespace varlo

#endif
