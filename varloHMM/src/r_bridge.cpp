/*
 * Words the errors of resumed interrupts, and turns a caught C++ failure into an R condition kept
 * in the caller's slot.
 */
#include "r_bridge.h"

#include <new>
#include <stdexcept>

namespace hmm {

#define HMM_RESUMED(job) \
    job " was interrupted and the interrupt resumed before it ended, so it has no result"
const char* const kAlignmentResumed = HMM_RESUMED("the alignment");
const char* const kLogLikResumed = HMM_RESUMED("the log-likelihood");
const char* const kCountsResumed = HMM_RESUMED("the fit");
const char* const kPosteriorResumed = HMM_RESUMED("the posterior matrix");
#undef HMM_RESUMED

void conditionFor(std::exception_ptr failure, Slot& slot) {
    // The message is copied out of the failure before R is called.
    char message[1024];
    auto copy = [&](const char* what) {
        std::size_t k = 0;
        // Copies at most 1023 bytes, so a longer message is cut and the terminator still fits.
        for (; what[k] && k + 1 < sizeof message; ++k) message[k] = what[k];
        message[k] = '\0';
    };
    try {
        // Rethrowing recovers the type; bad_alloc derives from std::exception, so its handler must
        // come first.
        std::rethrow_exception(failure);
    } catch (std::bad_alloc&) {
        copy("the working storage of the call could not be allocated");
    } catch (std::exception& e) {
        copy(e.what());
    } catch (...) {
        copy("an unknown failure");
    }
    guarded([&] {
        SEXP text = PROTECT(Rf_mkString(message));
        SEXP build = PROTECT(Rf_lang2(varlo::r::baseFunction("simpleError"), text));
        // Evaluating the call creates the condition, which goes to the slot before UNPROTECT
        // releases its parts.
        slot.hold(Rf_eval(build, R_BaseEnv));
        UNPROTECT(2);
    });
}

}  // namespace hmm
