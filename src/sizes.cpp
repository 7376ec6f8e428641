/*
 * Turns a storage request that is too large into a std::length_error naming the storage, the
 * pair's size and the bytes in readable units. The memory check compares against the machine's
 * total physical memory, not what is free.
 */
#include "sizes.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace varlo {

namespace {

std::string describeBytes(double bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB", "ZB"};
    int unit = 0;
    // Units are decimal: 1500000 is divided twice and prints as "1.5 MB". Index 7 is the last
    // name, so anything larger stays in ZB.
    while (bytes >= 1000 && unit < 7) {
        bytes /= 1000;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace

void refuseSize(const char* what, std::size_t n, std::size_t m, double bytes, const char* why) {
    throw std::length_error(std::string("the ") + what + " of a " + std::to_string(n) + " x " +
                            std::to_string(m) + " alignment needs " + describeBytes(bytes) +
                            " of memory, " + why);
}

void requirePhysicalMemory(const char* what, std::size_t n, std::size_t m, double bytes) {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 for a value it cannot tell; the request then passes unchecked.
    if (pages <= 0 || pageSize <= 0) return;
    const double physical = static_cast<double>(pages) * static_cast<double>(pageSize);
    if (bytes > physical) {
        const std::string why = "more than this machine has (" + describeBytes(physical) + ")";
        refuseSize(what, n, m, bytes, why.c_str());
    }
#else
    (void)what, (void)n, (void)m, (void)bytes;
#endif
}

}  // namespace varlo
