// The routine engineInfo(): the fill each part of the engine runs under the
// knobs of this session, and each knob's value and source.
#include <string>
#include <vector>

#include <varlo/simd/dispatch.h>

#include "engine_knobs.h"
#include "r_probs.h"

namespace hmm {

namespace {

using varlo::simd::Isa;

// The variant that varlo's dispatch picks, for the fills that go through it.
const char* isaName(Isa isa) {
    return isa == Isa::Avx512 ? "avx512" : isa == Isa::Avx2 ? "avx2" : "portable";
}

SEXP strings(const std::vector<std::string>& values) {
    SEXP v = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(values.size())));
    for (std::size_t k = 0; k < values.size(); ++k)
        SET_STRING_ELT(v, static_cast<R_xlen_t>(k), Rf_mkCharCE(values[k].c_str(), CE_UTF8));
    UNPROTECT(1);
    return v;
}

void buildInfo(varlo::Kernel kernel, const std::vector<varlo::KnobValue>& read, Slot& slot) {
    SEXP result = namedList({"kernel", "fills", "knobs"}, slot);
    SET_VECTOR_ELT(result, 0, Rf_mkString(varlo::kernelName(kernel)));
    const char* isa = isaName(varlo::simd::isaFor(kernel));
    SEXP fills = strings({isa, isa, isa, isa});
    SET_VECTOR_ELT(result, 1, fills);
    Rf_setAttrib(fills, R_NamesSymbol,
                 strings({"viterbiLanes", "probabilityLanes", "diagonals", "longGlobal"}));
    std::vector<std::string> name, value, source;
    for (const varlo::KnobValue& k : read) {
        name.push_back(k.name);
        value.push_back(k.value);
        source.push_back(varlo::sourceName(k.source));
    }
    SEXP knobs = Rf_allocVector(VECSXP, 3);
    SET_VECTOR_ELT(result, 2, knobs);
    SET_VECTOR_ELT(knobs, 0, strings(name));
    SET_VECTOR_ELT(knobs, 1, strings(value));
    SET_VECTOR_ELT(knobs, 2, strings(source));
    Rf_setAttrib(knobs, R_NamesSymbol, strings({"name", "value", "source"}));
}

}  // namespace
}  // namespace hmm

extern "C" SEXP _varloHMM_engineInfo() {
    using namespace hmm;
    return routine(nullptr, [&](Frame& frame) {
        std::vector<varlo::KnobValue> read;
        const Knobs knobs = requestedKnobs(1, &read);
        guarded([&] { buildInfo(knobs.control.kernel, read, frame.slot); });
    });
}
