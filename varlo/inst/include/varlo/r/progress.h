// The poll of a call that reports its progress through an R function: it
// asks R for an interrupt or a time limit as pollR() does and, at most
// every 0.2 s, calls report with the share of the work done so far. For a
// package's .Call glue; no Rcpp.
#ifndef VARLO_R_PROGRESS_H
#define VARLO_R_PROGRESS_H

#include <atomic>
#include <chrono>
#include <cstdint>

#include "../control.h"
#include "poll.h"
#include "unwind.h"

namespace varlo {
namespace r {

// The cells counted into cells(), of `total`, are the work done. An error
// in report stops the work; watched() then turns the stop into that error,
// which resumes once the C++ frames are gone. Without a report function it
// is pollR().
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
