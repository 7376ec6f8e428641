// The lane fill of forward and backward for every machine.
#include "probs_lanes_impl.h"

namespace hmm {
namespace probs {
void fillProbLanesPortable(LaneProbJob& job) { fillProbLanes(job); }
}  // namespace probs
}  // namespace hmm
