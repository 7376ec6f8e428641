// A worker's storage, grown to the largest task it meets, and left
// uninitialised: its user writes every part it reads. It starts a cache
// line, and so does every row of lanes in it: new[] aligns to 16 bytes, and
// a vector of eight that straddles two lines took a third longer.
#ifndef VARLOHMM_BUFFER_H
#define VARLOHMM_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hmm {

template <class T>
struct Buffer {
    static constexpr std::size_t kLine = 64 / sizeof(T);
    std::unique_ptr<T[]> data;
    std::size_t size = 0;
    T* reserve(std::size_t count) {
        if (count > size) {
            data.reset(new T[count + kLine]);
            size = count;
        }
        const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(data.get()) % 64) % 64;
        return data.get() + skip / sizeof(T);
    }
};

}  // namespace hmm

#endif
