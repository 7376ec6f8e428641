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
#' @section The posterior decode:
#' `alignPairs(decode = "posterior")` decodes from these probabilities the
#' path of maximal expected accuracy: among the paths of the model, the one
#' whose pairs of bases have the largest sum of `M` (gaps add nothing). It
#' maximises the expected number of true pairs of bases found, so it finds
#' more of them than the single most probable path (`decode = "viterbi"`):
#' on 400 simulated pairs of about 300 bases under the Baum-Welch fit of
#' [fitPairHMM()], 0.16 points more at 90% identity, 0.90 at 80% and 2.12
#' at 70% (98.72%, 92.41% and 79.06% of the true pairs). Any pair of bases
#' with a posterior above 0 adds to the sum, so under `"local"` the core
#' reaches as far as bases can pair, and is empty only where no pair can
#' be emitted. Its result has two more columns: `confidence`, the posterior
#' of each column of the path (of `M`, `I` or `D` at its cell), and
#' `meanConfidence`, their mean. It costs 15 to 30 times the Viterbi path
#' and holds 25 bytes a cell of the pair, so it takes pairs of at most 40
#' million cells (about 6300 x 6300 bases); use Viterbi for speed, for
#' longer pairs, or where
#' the most probable path itself is wanted.
#'
#' The matrices hold 24 bytes a cell; the forward values are kept whole up
#' to 256 MB and otherwise at checkpoints, filled again block by block
#' during the backward pass. As for [pairLogLik()], a pair whose scaled
#' passes cannot bound their loss below the smallest double to 1e-13 (such
#' as 300 against 3000 bases) is done again with an exponent for every
#' value, about ten times slower a cell.
#'
#' @section Long pairs:
#' For long pairs the grids are large though nearly all their cells are
#' near 0. With a `threshold`, only the cells whose posterior is at least
#' it are kept, as the backward pass reaches them: the call then holds the
#' passes' own storage (as above) and 24 bytes for each cell kept, at most
#' twice over while they are gathered, not the grids. Each row of `M + I`
#' and each column of `M + D` sum to at most 1, so a threshold `t` keeps
#' at most `1 / t` cells of `M` and `I` in a row and of `D` in a column
#' (to rounding).
#' The values kept are those of the dense grids at the same cells, bit for
#' bit.
#'
#' @inheritParams alignPairs
#' @param seq1,seq2 One sequence each: a string or a Biostrings `XString`.
#' @param threshold `NULL` for the whole grids; or a number above 0 and at
#'   most 1: only the cells whose posterior is at least it are returned.
#' @param format `"dense"` (the default without a `threshold`): the whole
#'   grids as matrices. `"cells"` (the default with one): the cells kept,
#'   as a data frame. `"sparse"`: the cells kept as sparse matrices of the
#'   Matrix package (which must be installed), the other cells 0.
#' @return A list. For `"dense"`: `M`, `I` and `D`, matrices of
#'   `nchar(seq1) + 1` rows and `nchar(seq2) + 1` columns; and `logLik`, as
#'   [pairLogLik()] gives it. For `"sparse"`, the same with `M`, `I` and `D`
#'   as `dgCMatrix`. For `"cells"`: `cells`, a data frame with a row for
#'   each cell kept, its `i` and `j` (the row and column names of the dense
#'   grids: 0 stands for "before the first base"), its `state` (a factor of
#'   levels `M`, `I`, `D`) and its `posterior`, ordered by state, then `j`,
#'   then `i`; and `logLik`.
#' @seealso `alignPairs(decode = "posterior")`, the alignment of maximal
#'   expected accuracy from `M`, with the posterior of each of its columns.
#' @export
#' @examples
#' post <- posteriorMatrix("GATTACA", "GATACA")
#' round(post$M[-1, -1], 2)
#' # Each base of seq1 is paired or against a gap:
#' rowSums(post$M + post$I)[-1]
#' # Only the cells of posterior at least 0.1:
#' posteriorMatrix("GATTACA", "GATACA", threshold = 0.1)$cells
posteriorMatrix <- function(seq1, seq2, model = pairHMM(),
                            type = c("global", "local", "global-local"), foldCase = TRUE,
                            threshold = NULL,
                            format = if (is.null(threshold)) "dense" else "cells") {
  call <- sys.call()
  checkModel(model, call)
  type <- checkChoice(type, alignmentTypes, "type", call)
  checkFlag(foldCase, "foldCase", call)
  format <- checkChoice(format, c("dense", "cells", "sparse"), "format", call)
  checkThreshold(threshold, format, call)
  pairs <- encodePairs(seq1, seq2, foldCase, model$other, call)
  if (length(pairs$index1) != 1)
    refuse(call, "`seq1` and `seq2` must be one sequence each: they make ",
           length(pairs$index1), " pairs")
  tables <- engineTables(model, type, "log", flankParameter(model, type, pairs))
  res <- enginePosteriorGrid(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables,
                             if (format != "dense") as.double(threshold))
  names <- list(seq1 = 0:length(pairs$seqs1[[1]]), seq2 = 0:length(pairs$seqs2[[1]]))
  states <- c("M", "I", "D")
  if (format == "cells") {
    cells <- data.frame(i = res$i, j = res$j,
                        state = factor(states[res$state + 1L], levels = states),
                        posterior = res$posterior)
    return(list(cells = cells, logLik = res$logLik))
  }
  for (s in states) {
    res[[s]] <- if (format == "dense") {
      dimnames(res[[s]]) <- names
      res[[s]]
    } else {
      keep <- res$state == match(s, states) - 1L
      Matrix::sparseMatrix(i = res$i[keep] + 1L, j = res$j[keep] + 1L,
                           x = res$posterior[keep], dims = lengths(names), dimnames = names)
    }
  }
  res[c(states, "logLik")]
}
