#include "r_bridge.h"

#include <R_ext/Utils.h>

// R's delivery of a pending interrupt, as its graphics devices declare it.
extern "C" void Rf_onintr(void);

namespace hmm {

void jumpBack(void* jump, Rboolean jumping) {
    if (jumping) std::longjmp(static_cast<Jump*>(jump)->buffer, 1);
}

namespace {
void checkInterrupt(void*) { R_CheckUserInterrupt(); }
}  // namespace

// R's jump for the interrupt ends here rather than across the engine's
// frames; the interrupt is delivered once they are gone.
bool interruptPending(void*) { return !R_ToplevelExec(checkInterrupt, nullptr); }

bool Progress::ask(void* self) {
    Progress& p = *static_cast<Progress*>(self);
    if (interruptPending(nullptr)) return true;
    if (p.report_ == R_NilValue || p.total_ <= 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < p.next_) return false;
    const double done = static_cast<double>(p.done_.load(std::memory_order_relaxed)) / p.total_;
    const double share = done < 1 ? done : 1;
    if (share <= p.reported_) return false;
    p.next_ = now + std::chrono::milliseconds(200);
    p.reported_ = share;
    try {
        withR(p.token_, [&] {
            SEXP value = PROTECT(Rf_ScalarReal(share));
            SEXP call = PROTECT(Rf_lang2(p.report_, value));
            Rf_eval(call, R_GlobalEnv);
            UNPROTECT(2);
        });
    } catch (RUnwind&) {
        p.failed_ = true;
        return true;
    }
    return false;
}

SEXP finishCall(const Outcome& out, SEXP result, SEXP token, int protectedCount) {
    switch (out.kind) {
    case Outcome::Done:
        UNPROTECT(protectedCount);
        return result;
    case Outcome::Unwind:
        // The jump restores the protection stack as it was where it lands.
        R_ContinueUnwind(token);
        break;
    case Outcome::Interrupt:
        UNPROTECT(protectedCount);
        Rf_onintr();
        break;
    case Outcome::Failure:
        UNPROTECT(protectedCount);
        Rf_errorcall(R_NilValue, "%s", out.message);
    }
    return R_NilValue;
}

}  // namespace hmm
