#' varlo: Viterbi alignment of two nucleotide sequences under a pair HMM
#'
#' varlo aligns two nucleotide sequences under a three-state pair hidden
#' Markov model and returns the log score of the best (Viterbi) alignment
#' with its state path. The companion package varloHMM builds on it: a
#' pair HMM with a Begin state, global, local and global-local alignment
#' of many pairs, simulation and fitting.
#'
#' * [calculatevarlo()] aligns two sequences.
#' * [emissionTables()] builds its emission tables from probabilities.
#' * [alignedSequences()] writes an alignment out as two gapped strings, and
#'   [plotPath()] draws its path on the grid of the two sequences.
#'
#' The recursion runs in compiled code that keeps a few rows of scores and
#' half a byte of traceback per cell, or, for pairs beyond about four
#' million cells, the borders of tiles and the pointers of the tiles the
#' path crosses (see Speed in [calculatevarlo()]). It uses exactly the IEEE
#' 754 operations of the model in the model's order, so the score is bit
#' for bit what a plain implementation gives. A call keeps no state, so many pairs
#' are aligned with `lapply()` or the parallel package.
#'
#' @keywords internal
#' @useDynLib varlo, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
