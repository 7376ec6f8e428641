#' varlo: Viterbi alignment of two nucleotide sequences under a pair HMM
#'
#' varlo aligns two nucleotide sequences under a three-state pair hidden
#' Markov model and returns the log score of the best (Viterbi) alignment
#' with its state path. The one function is [calculatevarlo()].
#'
#' The recursion runs in compiled code that keeps two rows of scores and half
#' a byte of traceback per cell, and uses exactly the IEEE 754 operations of
#' the model in the model's order, so the score is bit for bit what a plain
#' implementation gives. The call keeps no state between calls.
#'
#' @keywords internal
#' @useDynLib varlo, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
