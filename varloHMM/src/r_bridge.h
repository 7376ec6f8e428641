// The R side of every routine: running R code so that an R error never jumps
// over C++ frames, asking R for interrupts, and ending a call with its
// result or its error once every C++ object of it is gone.
#ifndef VARLOHMM_R_BRIDGE_H
#define VARLOHMM_R_BRIDGE_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <varlo/control.h>

#include "runner.h"

namespace hmm {

// An R error caught by withR(), to be resumed from the call's token once the
// C++ frames are gone.
struct RUnwind {};

struct Jump {
    std::jmp_buf buffer;
};
void jumpBack(void* jump, Rboolean jumping);

// Runs f, which calls into R and throws nothing, under R's unwind
// protection: an R error in it becomes RUnwind here. f keeps no object with
// a destructor alive across its calls into R.
template <class F>
void withR(SEXP token, F&& f) {
    using Body = std::remove_reference_t<F>;
    Jump jump;
    if (setjmp(jump.buffer)) throw RUnwind{};
    R_UnwindProtect(
        [](void* body) -> SEXP {
            (*static_cast<Body*>(body))();
            return R_NilValue;
        },
        static_cast<void*>(&f), jumpBack, &jump, token);
}

// Whether the user asked for an interrupt; asked on the calling thread only.
// The one place a routine learns of interrupts.
bool interruptPending(void*);

// The poll of a routine that reports its progress: it asks for interrupts
// as interruptPending() does and, at most every 0.2 s, calls the R function
// report with the share of the work done so far (the cells counted into
// cells(), of `total`). An error in report stops the work; watched() then
// turns the stop into that error, which resumes once the C++ frames are
// gone. Without a report function it is interruptPending().
class Progress {
public:
    Progress(SEXP token, SEXP report, double total) : token_(token), report_(report), total_(total) {}
    Poll poll() { return Poll{ask, this}; }
    std::atomic<std::uint64_t>* cells() { return report_ == R_NilValue ? nullptr : &done_; }

    template <class Work>
    void watched(Work&& work) {
        try {
            work();
        } catch (varlo::Interrupted&) {
            if (failed_) throw RUnwind{};
            throw;
        }
    }

private:
    static bool ask(void* self);

    SEXP token_, report_;
    double total_;
    std::atomic<std::uint64_t> done_{0};
    double reported_ = 0;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now();
    bool failed_ = false;
};

// How a call's C++ part ended, and the message of a failure.
struct Outcome {
    enum Kind { Done, Interrupt, Unwind, Failure } kind = Failure;
    char message[1024] = "";
};

// Runs body (which may throw anything) and records how it ended.
template <class Body>
void runBody(Body&& body, Outcome& out) noexcept {
    auto fail = [&](const char* what) {
        std::size_t k = 0;
        for (; what[k] && k + 1 < sizeof out.message; ++k) out.message[k] = what[k];
        out.message[k] = '\0';
        out.kind = Outcome::Failure;
    };
    try {
        body();
        out.kind = Outcome::Done;
    } catch (RUnwind&) {
        out.kind = Outcome::Unwind;
    } catch (varlo::Interrupted&) {
        out.kind = Outcome::Interrupt;
    } catch (std::bad_alloc&) {
        fail("the working storage of the call could not be allocated");
    } catch (std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("an unknown failure");
    }
}

// Ends the routine: returns the result, resumes R's unwind, delivers the
// interrupt or signals the error. protectedCount are the objects the routine
// protected, the token among them.
SEXP finishCall(const Outcome& out, SEXP result, SEXP token, int protectedCount);

}  // namespace hmm

#endif
