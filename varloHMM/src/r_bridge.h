// The R side of every routine: varlo's frame of a registered routine (R's
// jumps kept apart from C++ frames, the interrupt and time-limit poll, the
// progress reports), with varloHMM's words for how a call ends.
#ifndef VARLOHMM_R_BRIDGE_H
#define VARLOHMM_R_BRIDGE_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <exception>

#include <varlo/control/control.h>
#include <varlo/r/poll.h>
#include <varlo/r/routine.h>
#include <varlo/r/unwind.h>

#include "engine_runner.h"

namespace hmm {

using varlo::r::Frame;
using varlo::r::guarded;
using varlo::r::Progress;
using varlo::r::Slot;

// The error of a call whose interrupt a handler resumed, by its job.
extern const char* const kAlignmentResumed;
extern const char* const kLogLikResumed;
extern const char* const kCountsResumed;
extern const char* const kPosteriorResumed;

// The condition of a failure: its message as a simpleError without a call,
// as the R functions around the routines report it.
void conditionFor(std::exception_ptr failure, Slot& slot);

// A routine: body(frame) reads the arguments, does the work and builds the
// result into frame.slot, calling R only through guarded(); nothing of it
// escapes, and the call ends once its C++ objects are gone. `resumed` is
// the error of a call whose interrupt a handler resumed.
template <class Body>
SEXP routine(const char* resumed, Body&& body) {
    return varlo::r::callRoutine(
        body, [](varlo::r::Outcome&) {}, conditionFor, resumed,
        "varloHMM: an error occurred and could not be reported (out of memory)");
}

}  // namespace hmm

#endif
