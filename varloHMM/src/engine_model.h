// The model as the kernels read it, and the pairs and results of a call.
// Plain C++: no R types cross this interface.
#ifndef VARLOHMM_MODEL_H
#define VARLOHMM_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <varlo/control/control.h>

namespace hmm {

// Codes 0..14: A, C, G, T, then the IUPAC ambiguity codes.
constexpr int kCodes = 15;

enum class Type { Global = 0, Local = 1, GlobalLocal = 2 };

// The model of one call, in one of two scales: log scores, which the Viterbi
// fills and the score of a path read, or their exp, which the forward
// passes read. eM[c1 * kCodes + c2] pairs code c1 of seq1 with c2 of seq2.
// Begin moves as M does. No log score is NaN or +Inf (checked where the
// tables come in), so no sum in a fill is NaN and every comparison has its
// plain meaning.
struct Model {
    double eM[kCodes * kCodes];
    double eI[kCodes], eD[kCodes], fX[kCodes], fY[kCodes];
    // The moves by the state they leave, as Counts holds them.
    double MM, MI, MD, IM, II, DM, DD, End;
    // Leaving a flank, and staying in it for one more base; not read for
    // the global type.
    double exit, loop;
    Type type;
    // Which fills the forward passes run: the glue reads it once a call.
    varlo::Kernel kernel = varlo::Kernel::Best;
    // Reads with qualities: a base of seq2 of code c in quality class q is
    // scored by its scored code s = c + kCodes * q, as readM[c1 * width() + s],
    // readD[s] and readY[s] in place of eM, eD and fY. Empty without them;
    // only the Viterbi fills read them.
    int classes = 0;
    std::vector<double> readM, readD, readY;
    std::size_t width() const { return static_cast<std::size_t>(kCodes) * classes; }
};

struct Sequence {
    const std::uint8_t* codes;
    std::size_t length;
    // Where the reads come with qualities (seq2 only), the scored code of
    // each base (see Model::classes).
    const std::uint8_t* scored = nullptr;
};

// What scores the bases of seq2: its codes in eM, eD and fY, or its scored
// codes in the tables of the quality classes.
struct ReadScores {
    const std::uint8_t* codes;
    const double *eM, *eD, *fY;
    std::size_t width;
};
inline ReadScores readScores(const Model& md, Sequence y) {
    if (!y.scored) return ReadScores{y.codes, md.eM, md.eD, md.fY, kCodes};
    return ReadScores{y.scored, md.readM.data(), md.readD.data(), md.readY.data(), md.width()};
}

// The pairs of a call: pair k aligns seqs1[index1[k]] with seqs2[index2[k]]
// (0-based here), so that a sequence recycled against many is held once.
struct PairSet {
    std::vector<Sequence> seqs1, seqs2;
    std::vector<std::size_t> index1, index2;
    // The codes of sequences that came as text, or as scored codes, which
    // seqs1 and seqs2 point into.
    std::vector<std::uint8_t> text1, text2;
    std::size_t size() const { return index1.size(); }
    const Sequence& first(std::size_t k) const { return seqs1[index1[k]]; }
    const Sequence& second(std::size_t k) const { return seqs2[index2[k]]; }
};

// One pair's best path. The core spans start1..end1 of seq1 and
// start2..end2 of seq2 (1-based; an empty span has start = end + 1).
struct PathResult {
    double score = 0;
    std::string path;
    std::size_t start1 = 0, end1 = 0, start2 = 0, end2 = 0;
    std::size_t matches = 0, mismatches = 0, gapsI = 0, gapsD = 0;
};

// Sets the matches (M of equal codes), mismatches, gapsI and gapsD of out,
// which has those members, from a path over the core that starts at
// (start1, start2), 1-based.
template <class Counts>
void countColumns(const std::uint8_t* x, const std::uint8_t* y, std::size_t start1,
                  std::size_t start2, const std::string& path, Counts& out) {
    std::size_t i = start1 - 1, j = start2 - 1;
    out.matches = out.mismatches = out.gapsI = out.gapsD = 0;
    for (const char c : path) {
        if (c == 'M') {
            if (x[i] == y[j])
                ++out.matches;
            else
                ++out.mismatches;
            ++i;
            ++j;
        } else if (c == 'I') {
            ++out.gapsI;
            ++i;
        } else {
            ++out.gapsD;
            ++j;
        }
    }
}

}  // namespace hmm

#endif
