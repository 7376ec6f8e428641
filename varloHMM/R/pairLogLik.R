#' The likelihood of pairs of sequences under a pair HMM
#'
#' `pairLogLik()` gives, for every pair, the natural log of the probability
#' that the model emits the two sequences, summed over every path that
#' emits them (the forward algorithm): under `"local"` and
#' `"global-local"`, over every placement of the core among the flanks too,
#' and for `"local"` the empty core. Unlike the score of one path in
#' [alignPairs()], it is a likelihood: sums of it over pairs compare models
#' fitted to the same pairs (as [logLik()] of a [fitPairHMM()] fit does),
#' and differences of it make likelihood-ratio tests.
#'
#' The sum is taken in probabilities, each anti-diagonal of the grid (each
#' row, for pairs of up to 4096 bases) scaled by a power of two with the
#' exponents summed aside. A scale follows the largest value, which for
#' pairs of very different lengths may lie thousands of binary orders from
#' the paths that count; so a backward pass bounds what values lost below
#' the smallest double could have cost, and a pair whose bound passes 1e-13
#' of its likelihood is summed again with an exponent for every value,
#' which no length or ratio of lengths underflows or overflows (some 10 to
#' 100 times slower a cell). It holds three anti-diagonals at a time, and
#' where one sequence is much the longer, only a window of rows along it a
#' few times the other's length, with the scale of each anti-diagonal (4
#' bytes a base): a pair of 1e7 x 150 bases holds some 40 MB. A pair of
#' 100000 x 100000 bases (log-likelihood about -171600) takes about
#' 16 s on one thread (half of it the bound). It agrees with a sum over every
#' path to a relative 1e-12 on the pairs we enumerated. Pairs are spread
#' over `threads` threads; the results do not depend on their number.
#'
#' @inheritParams alignPairs
#' @return A numeric vector, one natural-log likelihood per pair, named
#'   as the rows of [alignPairs()] where the sequences have names. A pair
#'   the model cannot emit (an emission probability of 0) gets `-Inf`.
#' @seealso [posteriorMatrix()] for the posterior probabilities of one pair,
#'   `alignPairs(decode = "posterior")` for the alignment they give.
#' @export
#' @examples
#' model <- pairHMM()
#' pairLogLik(c("GATTACA", "ACGTACGT"), c("GATACA", "ACGTTACGT"), model)
#'
#' # The likelihood over all paths is above that of the best path alone:
#' alignPairs("GATTACA", "GATACA", model)$logProb
#'
#' # Which of two models explains a set of pairs better:
#' set.seed(1)
#' pairs <- simulatePairs(pairHMM(emission = 0.7, tau = 0.01), 20)
#' c(defaults = sum(pairLogLik(pairs$seq1, pairs$seq2)),
#'   divergent = sum(pairLogLik(pairs$seq1, pairs$seq2, pairHMM(emission = 0.7))))
pairLogLik <- function(seq1, seq2, model = pairHMM(),
                       type = c("global", "local", "global-local"), threads = NULL,
                       foldCase = TRUE) {
  call <- sys.call()
  checkModel(model, call)
  type <- checkChoice(type, alignmentTypes, "type", call)
  threads <- if (is.null(threads)) defaultThreads(call) else checkThreads(threads, call)
  checkFlag(foldCase, "foldCase", call)
  pairs <- encodePairs(seq1, seq2, foldCase, model$other, call)
  tables <- engineTables(model, type, "log", flankParameter(model, type, pairs))
  ll <- engineLogLik(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables, threads)
  names(ll) <- pairs$rows
  ll
}
