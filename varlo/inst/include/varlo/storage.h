// The working storage of a call: refused, in words a caller can act on,
// when it exceeds how much memory this process can take now, from what the
// system reports: the memory available, the free part of the control
// group's limit, and the free part of the address-space limit. Storage is
// refused before it is touched, since with overcommitted memory a large
// allocation can succeed and the process be killed later, on first touch.
#ifndef VARLO_STORAGE_H
#define VARLO_STORAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varlo {

// Set when VARLO_MEMORY_FIGURES lowers the system's figures (for tests):
// then every size is checked, not only large ones. Throws
// std::invalid_argument where it is malformed.
bool memoryFiguresGiven();

// Adds up the parts of a call's storage, so that one check of the total
// decides whether the call can have it: each part's bytes are counted as
// they are added, and a sum that overflows is refused by name.
class StoragePlan {
public:
    StoragePlan(const char* what, std::size_t n, std::size_t m) : what_(what), n_(n), m_(m) {}
    // Reserves count elements of elementSize bytes and returns their bytes.
    std::size_t add(std::size_t count, std::size_t elementSize);
    // Throws std::length_error, "the <what> of an n x m alignment needs
    // <bytes> of memory, <why>", for a total that overflowed or that
    // exceeds the memory this process can take now, saying how much that
    // is and what bounds it.
    void require() const;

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
    void operator()(std::uint8_t* p) const;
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
        return reserveBytes(count, sizeof(T));
    }
    // Once the plan passed its check: the storage of every part reserved,
    // uninitialised, refused by the plan's name when it cannot be had.
    void allocate();
    template <class T>
    T* part(std::size_t handle) const {
        return reinterpret_cast<T*>(buffer_.get() + handle);
    }

private:
    std::size_t reserveBytes(std::size_t count, std::size_t size);

    StoragePlan& plan_;
    std::size_t bytes_ = 0;
    PageBuffer buffer_;
};

}  // namespace varlo

#endif
