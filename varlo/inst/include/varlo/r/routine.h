// The frame of a registered routine: its protected slots and continuation
// tokens, made before any C++ object of the call exists; the body run so
// that nothing escapes it; and the way the call ends once every C++ object
// of it is gone, with its result, R's unwind, the interrupt the poll took,
// or the condition of a failure. For a package's .Call glue; no Rcpp.
#ifndef VARLO_R_ROUTINE_H
#define VARLO_R_ROUTINE_H

#include <exception>

#include "../control/control.h"
#include "poll.h"
#include "unwind.h"

namespace varlo {
namespace r {

// What a routine ends with. The result or the condition is in the frame's
// slot, what the poll took in its other one.
struct Outcome {
    enum Kind { Done, Interrupt, Polled, Unwind, Signal, Unreportable } kind = Unreportable;
};

struct Frame {
    Slot slot, polled;
    Tokens tokens;
};

// Builds the R condition of a C++ failure into the slot, calling R only
// through guarded().
using ConditionFor = void (*)(std::exception_ptr failure, Slot& slot);

// Runs body, which may throw anything, then leave(out), once every C++ object
// of body is gone (a failure's condition is built after it). An interrupt
// the poll took ends as Polled; varlo::Interrupted without one, as an
// interrupt R has pending.
template <class Body, class Leave>
Outcome runGuarded(Body&& body, Leave&& leave, Frame& frame, ConditionFor conditionFor) noexcept {
    Outcome out;
    std::exception_ptr failure;
    try {
        body();
        out.kind = Outcome::Done;
    } catch (RJump&) {
        out.kind = Outcome::Unwind;
    } catch (Interrupted&) {
        out.kind = frame.polled.value != R_NilValue ? Outcome::Polled : Outcome::Interrupt;
    } catch (...) {
        failure = std::current_exception();
    }
    leave(out);
    if (!failure || out.kind == Outcome::Unwind) return out;
    try {
        conditionFor(failure, frame.slot);
        out.kind = Outcome::Signal;
    } catch (RJump&) {
        out.kind = Outcome::Unwind;
    } catch (...) {
        out.kind = Outcome::Unreportable;
    }
    return out;
}

// The routine: body(frame) and leave run in runGuarded(), where every C++
// object of the call lives; how they end decides how the call ends. Where
// resumed is set, it is the error of a call whose interrupt R's handling
// returned from (a "resume" restart); otherwise such a call's value is
// NULL. unreportable is the error of a failure whose condition could not
// be made.
template <class Body, class Leave>
SEXP callRoutine(Body&& body, Leave&& leave, ConditionFor conditionFor, const char* resumed,
                 const char* unreportable) {
    Frame frame;
    PROTECT_WITH_INDEX(R_NilValue, &frame.slot.index);
    PROTECT_WITH_INDEX(R_NilValue, &frame.polled.index);
    frame.tokens.token[0] = PROTECT(R_MakeUnwindCont());
    frame.tokens.token[1] = PROTECT(R_MakeUnwindCont());
    Tokens* const outer = callTokens;
    callTokens = &frame.tokens;
    const Outcome out = runGuarded([&] { body(frame); }, leave, frame, conditionFor);
    callTokens = outer;
    // A jump restores the protection stack as it was where it lands.
    if (out.kind == Outcome::Unwind) R_ContinueUnwind(frame.tokens.jumped);
    if (out.kind == Outcome::Polled) signalPolled(frame.polled.value);
    if (out.kind == Outcome::Signal) signalCondition(frame.slot.value);
    UNPROTECT(4);
    if (out.kind == Outcome::Done) return frame.slot.value;
    if (out.kind == Outcome::Unreportable) Rf_error("%s", unreportable);
    if (out.kind == Outcome::Interrupt) Rf_onintr();
    // R returned from an interrupt's handling.
    if (resumed) Rf_errorcall(R_NilValue, "%s", resumed);
    return R_NilValue;
}

}  // namespace r
}  // namespace varlo

#endif
