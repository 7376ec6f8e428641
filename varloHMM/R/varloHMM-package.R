#' varloHMM: pair hidden Markov models for aligning nucleotide sequences
#'
#' * [pairHMM()] holds a model in probabilities, [alignPairs()] aligns many
#'   pairs under it (global, local or global-local, on threads and on any
#'   future plan), [simulatePairs()] draws pairs from it and [fitPairHMM()]
#'   learns one from pairs; [pairLogLik()] and [posteriorMatrix()] give the
#'   likelihood of pairs and the posterior of every cell. The vignette
#'   "Aligning real sequences" shows them on real sequences.
#' * [alignedSequences()], [asPairwiseAlignments()] and `plot()` show the
#'   alignments of a result as rows of letters, as Biostrings' objects and
#'   on the grid of the two sequences; for reads on a reference,
#'   [writeAlignments()] writes them as SAM or BAM and [asGAlignments()]
#'   gives GenomicAlignments' object.
#' * [varloArguments()] gives the arguments of varlo's bare call,
#'   [varlo::calculatevarlo()], for a model.
#'
#' @section Reading the numbers:
#' Three numbers come out, all natural logs. The figures below are for
#' one pair each under the defaults of [pairHMM()], homologous pairs drawn
#' from those defaults (about 270, 2800 and 9300 bases a sequence) and
#' random pairs of 300, 3000 and 10000 bases.
#' * `score` in [alignPairs()] is the score of the one path found, on the
#'   scale asked. With `scale = "log"` it is the log of the joint
#'   probability of the path and the two sequences, flanks included. It is
#'   always negative and falls with the length, for related and unrelated
#'   pairs alike (about -1.3 nats a base of the two sequences for the
#'   homologous pairs, -1.5 for the random ones, under `"global"`), so it
#'   compares paths of one pair, not pairs. With `scale = "logodds"` (the
#'   default) the log background probability of every base of both
#'   sequences is taken off: the score is the log of how much better the
#'   path explains the pair than the two sequences drawn apart from the
#'   background. It is not near 0 for long pairs: under `"global"` it grows
#'   with the length for homologous pairs (+36, +828 and +2418) and falls
#'   for random ones (-122, -969 and -3072), so it ranks pairs of like
#'   lengths. Under `"local"` the random pairs score only -18, -23 and -27:
#'   their four flanks cost about `4 * log(eta)` and a core of about 20
#'   bases wins a little back.
#' * `logProb` is the natural-log probability of the path found, the same
#'   on both scales: it is the score on `"log"`, and on `"logodds"` the
#'   score plus the background sums, which agreed with the `"log"` score to
#'   a relative 5e-15 on 2000 homologous pairs of about 150 bases. The two
#'   scales find equally good paths, not always the same ones: on those
#'   pairs the paths differed in 1533, all ties, whose `logProb` differed
#'   by at most 2e-12 nats.
#' * [pairLogLik()] (and [logLik()] of a fit) is the log-likelihood of the
#'   pair, its probability summed over every path (and for the local types
#'   over every placement of the core among the flanks), so it is above
#'   the `logProb` of any one path: by 22, 165 and 610 nats for the
#'   homologous pairs, 46, 459 and 1453 for the random ones under
#'   `"global"`. This, not the score of the best path, is what compares
#'   models on the same pairs: sums of it over pairs give likelihood-ratio
#'   tests and AIC.
#'
#' @section Which decoding, which fit:
#' * `decode = "viterbi"` (the default) gives the single most probable
#'   path, fast (0.65 ns a cell on one thread under `"global"`, 1.0 under
#'   `"local"`) and for pairs of
#'   any length. `decode = "posterior"` gives the path of maximal expected
#'   accuracy and the posterior of each of its columns: on 400 simulated
#'   pairs of about 300 bases, under the model that Baum-Welch fitted to
#'   them, it found 0.16 points more of the true pairs of bases than the
#'   Viterbi path at 90% identity (bootstrap 95% interval 0.09 to 0.23),
#'   0.90 more at 80% (0.73 to 1.08) and 2.12 more at 70% (1.79 to 2.48),
#'   at 15 to 30 times the cost, for pairs of up to 40 million cells. Use it
#'   where the aligned pairs themselves matter, and where the confidence of
#'   each column is wanted; Viterbi for speed, long pairs, or where the
#'   most probable path is what is asked.
#' * `fitPairHMM(method = "baumwelch")` (the default) counts over all
#'   paths: on 400 pairs drawn from known models at 90%, 80% and 70%
#'   identity it recovered every gap opening and extension within 2.8%,
#'   every pair probability within 0.0018, and `tau` within 8.5%, at 0.07
#'   to 0.13 s a round on one thread. `method = "viterbi"` counts along the
#'   best paths only, in 0.6 to 0.7 of the time, but is
#'   biased: on the same pairs it read gap opening 6%, 23% and 52% low and
#'   gap extension up to 25% high, and at 70% identity its fit aligned the
#'   pairs worse than the defaults (74.1% of the true pairs found against
#'   76.6%). Use it for speed, or as a start.
#'
#' @keywords internal
#' @importFrom parallelly availableCores
#' @useDynLib varloHMM, .registration = TRUE
"_PACKAGE"
