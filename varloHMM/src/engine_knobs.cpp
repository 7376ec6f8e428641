#include "engine_knobs.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <varlo/memory/storage.h>

namespace hmm {

namespace {

// The text of an environment variable, recorded as read; empty counts as unset.
const char* variable(const char* name, const std::string& fallback,
                     std::vector<varlo::KnobValue>* read) {
    const char* text = std::getenv(name);
    const bool given = text && *text;
    if (read)
        read->push_back({name, given ? std::string(text) : fallback,
                         given ? varlo::KnobSource::Environment : varlo::KnobSource::Default});
    return given ? text : nullptr;
}

}  // namespace

Knobs requestedKnobs(unsigned threads, std::vector<varlo::KnobValue>* read) {
    Knobs knobs;
    knobs.control.threads = threads;
    knobs.control.kernel =
        varlo::kernelFrom("VARLOHMM_KERNEL", variable("VARLOHMM_KERNEL", "best", read));
    varlo::tilesFrom("VARLOHMM_TILE", variable("VARLOHMM_TILE", "by each pair's size", read), knobs.control);
    const std::uint64_t largest = std::uint64_t{1} << 62;
    if (const char* store =
            variable("VARLOHMM_STORE", std::to_string(kStoreBytes), read)) {
        std::uint64_t bytes = 0;
        if (!varlo::wholeFrom(store, largest, bytes))
            varlo::refuseVariable("VARLOHMM_STORE",
                                  "a whole number of bytes from 0 to " + std::to_string(largest));
        knobs.storeBytes = static_cast<std::size_t>(bytes);
    }
    // The storage rule's figures, refused here when malformed rather than at
    // the first plan that reads them.
    variable("VARLO_MEMORY_FIGURES", "the system's figures", read);
    varlo::memoryFiguresGiven();
    return knobs;
}

}  // namespace hmm
