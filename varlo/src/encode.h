// Base codes of the model: A, C, G, T are 0 to 3; every other byte is 4.
#ifndef VARLO_ENCODE_H
#define VARLO_ENCODE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varlo {

constexpr int kCodeCount = 5;

// Writes the code of every byte of seq into codes (room for seq.size()
// bytes) and returns the largest code written, or -1 for an empty seq.
int nucleotideToInt(std::string_view seq, std::uint8_t* codes);

// The largest code of seq, or -1 for an empty seq, without writing any.
int largestCode(std::string_view seq);

}  // namespace varlo

#endif
