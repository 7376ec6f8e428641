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
