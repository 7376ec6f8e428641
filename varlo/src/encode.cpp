/*
 * Turns sequence bytes into base codes through a 256-entry table built at compile time; one pass
 * stores the codes, the other only finds the largest.
 */
#include "encode.h"

#include <array>

namespace varlo {

namespace {

// Exact, case-sensitive: lower-case bases, N, gaps and the bytes of
// multi-byte characters all fall to code 4.
constexpr std::array<std::uint8_t, 256> makeCodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& code : table) code = 4;
    table['A'] = 0;
    table['C'] = 1;
    table['G'] = 2;
    table['T'] = 3;
    return table;
}

constexpr std::array<std::uint8_t, 256> kCodeTable = makeCodeTable();

}  // namespace

int nucleotideToInt(std::string_view seq, std::uint8_t* codes) {
    std::uint8_t largest = 0;
    for (std::size_t k = 0; k < seq.size(); ++k) {
        // Plain char may be signed, so without the cast a byte above 127 could index below the
        // table.
        const std::uint8_t code = kCodeTable[static_cast<unsigned char>(seq[k])];
        codes[k] = code;
        if (code > largest) largest = code;
    }
    return seq.empty() ? -1 : largest;
}

int largestCode(std::string_view seq) {
    std::uint8_t largest = 0;
    for (const char c : seq) {
        const std::uint8_t code = kCodeTable[static_cast<unsigned char>(c)];
        if (code > largest) largest = code;
    }
    // The -1 tells an empty sequence from one such as "AA", whose largest code is 0.
    return seq.empty() ? -1 : largest;
}

}  // namespace varlo
