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
#' The sum is taken in probabilities, each anti-diagonal of the grid
#' scaled by a power of two with the exponents summed aside, so it neither
#' underflows nor overflows at any length (it is exact to rounding at
#' 100000 x 100000 bases), and it holds a few rows of the grid at a time.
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
  threads <- if (is.null(threads)) parallelly::availableCores() else
    checkCount(threads, "threads", call)
  checkFlag(foldCase, "foldCase", call)
  pairs <- encodePairs(seq1, seq2, foldCase, model$other, call)
  tables <- engineTables(model, type, "log", flankParameter(model, type, pairs))
  ll <- engineLogLik(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables, threads)
  if (!is.null(pairs$names1) || !is.null(pairs$names2))
    names(ll) <- pairRowNames(pairs$names1, pairs$names2, length(ll))
  ll
}

#' Posterior probabilities of the states at every cell of one pair
#'
#' For one pair of sequences, the probability given the two sequences that
#' the model's path passes through each cell in each state (forward times
#' backward over the likelihood): `M[i + 1, j + 1]` that base `i` of `seq1`
#' is paired with base `j` of `seq2`, `I[i + 1, j + 1]` that base `i` of
#' `seq1` is against a gap after base `j` of `seq2`, `D[i + 1, j + 1]` that
#' base `j` of `seq2` is against a gap after base `i` of `seq1`. Row 1 and
#' column 1 stand for "before the first base".
#'
#' Each base of `seq1` is in at most one column, so each row of `M + I`
#' sums to at most 1, and to 1 under `"global"`; what is missing is the
#' probability that the base lies in a flank. The same holds for the
#' columns of `M + D` and `seq2`.
#'
#' The matrices hold 24 bytes a cell; the forward values are kept whole up
#' to 256 MB and otherwise at checkpoints, filled again block by block
#' during the backward pass.
#'
#' @inheritParams alignPairs
#' @param seq1,seq2 One sequence each: a string or a Biostrings `XString`.
#' @return A list: `M`, `I` and `D`, matrices of `nchar(seq1) + 1` rows and
#'   `nchar(seq2) + 1` columns; and `logLik`, as [pairLogLik()] gives it.
#' @seealso `alignPairs(decode = "posterior")`, the alignment of maximal
#'   expected accuracy from `M`, with the posterior of each of its columns.
#' @export
#' @examples
#' post <- posteriorMatrix("GATTACA", "GATACA")
#' round(post$M[-1, -1], 2)
#' # Each base of seq1 is paired or against a gap:
#' rowSums(post$M + post$I)[-1]
posteriorMatrix <- function(seq1, seq2, model = pairHMM(),
                            type = c("global", "local", "global-local"), foldCase = TRUE) {
  call <- sys.call()
  checkModel(model, call)
  type <- checkChoice(type, alignmentTypes, "type", call)
  checkFlag(foldCase, "foldCase", call)
  pairs <- encodePairs(seq1, seq2, foldCase, model$other, call)
  if (length(pairs$index1) != 1)
    refuse(call, "`seq1` and `seq2` must be one sequence each: they make ",
           length(pairs$index1), " pairs")
  tables <- engineTables(model, type, "log", flankParameter(model, type, pairs))
  res <- enginePosteriorGrid(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables)
  names <- list(seq1 = 0:length(pairs$seqs1[[1]]), seq2 = 0:length(pairs$seqs2[[1]]))
  for (s in c("M", "I", "D")) dimnames(res[[s]]) <- names
  res[c("M", "I", "D", "logLik")]
}
