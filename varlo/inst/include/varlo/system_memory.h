// How much memory this process can take now, from what the system reports:
// the memory available, the free part of the control group's limit, and the
// free part of the address-space limit. Storage that would exceed it is
// refused before it is touched, since with overcommitted memory a large
// allocation can succeed and the process be killed later, on first touch.
#ifndef VARLO_SYSTEM_MEMORY_H
#define VARLO_SYSTEM_MEMORY_H

#include <string>

namespace varlo {

// Each figure in bytes; infinity where the system sets no such bound or
// does not say.
struct MemoryFigures {
    double available;  // the system's available memory (MemAvailable)
    double group;      // the control group's limit less its usage (cgroup v1 or v2)
    double address;    // RLIMIT_AS less what the process has mapped
    bool availableIsTotal;  // set where the system reports only its total memory
};

MemoryFigures currentMemory();

// Set when VARLO_MEMORY_FIGURES lowers the system's figures (for tests):
// then every size is checked, not only large ones.
bool memoryFiguresGiven();

// Only this share of the smallest figure is taken, leaving room for R and
// for whatever else the process and the system allocate meanwhile.
constexpr double kMemoryShare = 0.9;

// Empty when bytes fit in the figures; otherwise the reason, for a message
// that goes on "needs <bytes> of memory, ".
std::string memoryShortfall(double bytes, const MemoryFigures& figures);

std::string describeBytes(double bytes);

}  // namespace varlo

#endif
