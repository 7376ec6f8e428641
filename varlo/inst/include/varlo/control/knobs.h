// The knobs of a call: how each is read from its text, and the error that
// names it when the text is malformed, so that a typing error is refused
// and not ignored. Each package reads its knobs once per call, on the
// calling thread, and hands the workers what they say in a struct.
// Plain C++: the glue finds the texts.
#ifndef VARLO_KNOBS_H
#define VARLO_KNOBS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "control.h"

namespace varlo {

// Where a knob's value came from.
enum class KnobSource { Default, Environment, Option };

// A knob as a call read it: its name, its value as text, and the source.
struct KnobValue {
    std::string name, value;
    KnobSource source;
};

inline const char* sourceName(KnobSource source) {
    return source == KnobSource::Environment ? "environment"
           : source == KnobSource::Option    ? "option"
                                             : "default";
}

inline const char* kernelName(Kernel kernel) {
    return kernel == Kernel::Avx2 ? "avx2" : kernel == Kernel::Portable ? "portable" : "best";
}

// A whole number from 0 to largest written in decimal digits alone into
// value; false for any other text.
inline bool wholeFrom(const char* text, std::uint64_t largest, std::uint64_t& value) {
    value = 0;
    if (!*text) return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > largest / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    return value <= largest;
}

// A whole number from 1 to largest written in decimal digits alone, or 0.
inline std::uint64_t countFrom(const char* text, std::uint64_t largest) {
    std::uint64_t value = 0;
    return wholeFrom(text, largest, value) ? value : 0;
}

// "the environment variable NAME must be WHAT"
[[noreturn]] inline void refuseVariable(const char* name, const std::string& what) {
    throw std::invalid_argument(std::string("the environment variable ") + name + " must be " +
                                what);
}

// Unset, empty or "best": Best; "avx2" and "portable" name theirs.
inline Kernel kernelFrom(const char* name, const char* text) {
    if (!text || !*text || std::strcmp(text, "best") == 0) return Kernel::Best;
    if (std::strcmp(text, "avx2") == 0) return Kernel::Avx2;
    if (std::strcmp(text, "portable") == 0) return Kernel::Portable;
    refuseVariable(name, "\"best\", \"avx2\" or \"portable\"");
}

// ROWSxCOLS into the control's tile size; unset or empty leaves it.
inline void tilesFrom(const char* name, const char* text, Control& control) {
    if (!text || !*text) return;
    const char* x = std::strchr(text, 'x');
    const std::uint64_t largest = std::uint64_t{1} << 30;
    std::uint64_t rows = 0, cols = 0;
    if (x) {
        rows = countFrom(std::string(text, x).c_str(), largest);
        cols = countFrom(x + 1, largest);
    }
    if (rows == 0 || cols == 0)
        refuseVariable(name, "ROWSxCOLS, two whole numbers from 1 to " + std::to_string(largest));
    control.tileRows = static_cast<std::size_t>(rows);
    control.tileCols = static_cast<std::size_t>(cols);
}

}  // namespace varlo

#endif
