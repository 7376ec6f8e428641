// The poll that a long call makes of R, from the calling thread, for an
// interrupt or a time limit. R raises either as a condition; a handler of
// the user's must not run while the call's C++ frames and threads are
// alive, nor the options that R runs when no handler takes one (error,
// interrupt). So the poll stops the call at a pending interrupt without
// raising it, and takes a time limit's error under a handler of its own,
// innermost; the glue signals either, as itself, once the C++ frames are
// gone (signalPolled()). A call that reports its progress through an R
// function polls through Progress. For a package's .Call glue; no Rcpp.
#ifndef VARLO_R_POLL_H
#define VARLO_R_POLL_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "../control/control.h"
#include "unwind.h"

// R's interrupt flags and Rf_onintr(), as graphics devices use them.
#include <R_ext/GraphicsEngine.h>

namespace varlo {
namespace r {

namespace detail {

// R evaluates code of its own to set up and take down the handler, and may
// raise a pending interrupt there, where the user's handlers would see it
// first: interrupts are held for all of it but the check itself. A poll
// runs only where they were not held.
inline SEXP checkEvents(void*) {
    R_interrupts_suspended = FALSE;
    R_CheckUserInterrupt();
    R_interrupts_suspended = TRUE;
    return R_NilValue;
}

inline SEXP keepCondition(SEXP condition, void* slot) {
    R_interrupts_suspended = TRUE;
    static_cast<Slot*>(slot)->hold(condition);
    return R_NilValue;
}

// What an interrupt left in the slot, for a call stopped at a pending one:
// R makes the condition itself when the glue signals it.
inline SEXP interruptMark() { return R_BlankString; }

}  // namespace detail

// Control::interrupted for a call whose glue holds `polled`, a slot of its
// own: true once R has an interrupt pending (the slot then holds a mark) or
// raised an interrupt or an error, such as a time limit, while R checked
// its events (the slot then holds the condition). Other conditions are left
// to R where they are raised: none of them stops the call.
inline bool pollR(void* polled) {
    Slot& slot = *static_cast<Slot*>(polled);
    if (R_interrupts_suspended) return false;
    if (R_interrupts_pending) {
        slot.hold(detail::interruptMark());
        return true;
    }
    R_interrupts_suspended = TRUE;
    try {
        guarded([&] {
            SEXP classes = PROTECT(strings({"interrupt", "error"}));
            R_tryCatch(detail::checkEvents, nullptr, classes, detail::keepCondition, &slot,
                       nullptr, nullptr);
            UNPROTECT(1);
        });
    } catch (...) {
        R_interrupts_suspended = FALSE;
        throw;
    }
    R_interrupts_suspended = FALSE;
    if (slot.value == R_NilValue && R_interrupts_pending) slot.hold(detail::interruptMark());
    return slot.value != R_NilValue;
}

// Signals what pollR() took, with no C++ frame alive: an interrupt by R's
// own handling of one (handlers, the "resume" restart, options(interrupt),
// then options(error) and the jump to the top level), from which R may
// return; an error by base's stop(), from which it does not, with the call
// of the function that issued the .Call in place of its own, which names
// the poll's frames.
inline void signalPolled(SEXP condition) {
    if (condition == detail::interruptMark() || Rf_inherits(condition, "interrupt")) {
        Rf_onintr();
        return;
    }
    if (TYPEOF(condition) == VECSXP) {
        SEXP names = Rf_getAttrib(condition, R_NamesSymbol);
        for (R_xlen_t k = 0; k < Rf_xlength(names); ++k)
            if (std::strcmp(CHAR(STRING_ELT(names, k)), "call") == 0)
                SET_VECTOR_ELT(condition, k, callerCall());
    }
    signalCondition(condition);
}

// The poll of a call that reports its progress: it asks R for an interrupt
// or a time limit as pollR() does and, at most every 0.2 s, calls report
// with the share of the work done so far, the cells counted into cells() of
// `total`. An error in report stops the work; watched() then turns the
// stop into that error, which resumes once the C++ frames are gone. Without
// a report function it is pollR().
class Progress {
public:
    Progress(Slot& polled, SEXP report, double total)
        : polled_(polled), report_(report), total_(total) {}
    // For Control::interrupted, with this as its context.
    static bool ask(void* self) { return static_cast<Progress*>(self)->poll(); }
    std::atomic<std::uint64_t>* cells() { return report_ == R_NilValue ? nullptr : &done_; }

    template <class Work>
    void watched(Work&& work) {
        try {
            work();
        } catch (Interrupted&) {
            if (failed_) throw RJump{};
            throw;
        }
    }

private:
    bool poll() {
        if (pollR(&polled_)) return true;
        if (report_ == R_NilValue || total_ <= 0) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return false;
        const double done = static_cast<double>(done_.load(std::memory_order_relaxed)) / total_;
        const double share = done < 1 ? done : 1;
        if (share <= reported_) return false;
        next_ = now + std::chrono::milliseconds(200);
        reported_ = share;
        SEXP report = report_;
        try {
            guarded([report, share] {
                SEXP value = PROTECT(Rf_ScalarReal(share));
                SEXP call = PROTECT(Rf_lang2(report, value));
                Rf_eval(call, R_GlobalEnv);
                UNPROTECT(2);
            });
        } catch (RJump&) {
            failed_ = true;
            return true;
        }
        return false;
    }

    Slot& polled_;
    SEXP report_;
    double total_;
    std::atomic<std::uint64_t> done_{0};
    double reported_ = 0;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    bool failed_ = false;
};

}  // namespace r
}  // namespace varlo

#endif
