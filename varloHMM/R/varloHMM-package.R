#' varloHMM: pair hidden Markov models for aligning nucleotide sequences
#'
#' * [pairHMM()] holds a model in probabilities, [alignPairs()] aligns many
#'   pairs under it (on any future plan), [simulatePairs()] draws pairs from
#'   it and [fitPairHMM()] learns one from pairs; the vignette "Aligning real
#'   sequences" shows them on real sequences.
#' * [varloArguments()] gives the arguments of varlo's bare call,
#'   [varlo::calculatevarlo()], for a model.
#'
#' @keywords internal
#' @importFrom varlo calculatevarlo alignedSequences plotPath
#' @importFrom parallelly availableCores
#' @useDynLib varloHMM, .registration = TRUE
"_PACKAGE"
