#' Emission tables from probabilities
#'
#' Builds the three emission tables that [calculatevarlo()] takes, as natural
#' logs, from the probabilities one thinks in. The tables are 5 x 5 and of
#' length 5, so they cover code 4 as well: sequences with N, lower case or
#' any other byte just work.
#'
#' The probabilities are used as they are: they need not sum to 1, so that
#' unnormalised or already-adjusted values can be given. A probability of 0
#' gives a score of `-Inf`, which forbids that emission.
#'
#' @param match Probability that M emits a pair of identical bases (A with
#'   A, C with C, G with G, T with T).
#' @param mismatch Probability that M emits a given pair of different bases,
#'   such as A with G.
#' @param gap Probability that I or D emits a given base (A, C, G or T)
#'   against a gap.
#' @param other Probability of an M pair in which either byte has code 4
#'   (any byte but upper-case A, C, G and T).
#' @param otherGap Probability that I or D emits a byte of code 4 against a
#'   gap.
#' @return A list with `emissionM` (a 5 x 5 matrix, rows for `seq1` and
#'   columns for `seq2`), `emissionI` and `emissionD` (vectors of length 5),
#'   all natural logs, named by base: `"A"`, `"C"`, `"G"`, `"T"` and
#'   `"other"`.
#' @seealso [calculatevarlo()], which takes the three tables.
#' @export
#' @examples
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
#' round(exp(tables$emissionM), 4)
#'
#' res <- calculatevarlo("GATTNCA", "gattaca", tau = 0.1,
#'                       emissionM = tables$emissionM,
#'                       emissionI = tables$emissionI,
#'                       emissionD = tables$emissionD,
#'                       deltaI = 0.1, deltaD = 0.1, epsilonI = 0.3, epsilonD = 0.3)
#' res$V
emissionTables <- function(match, mismatch, gap = 0.25, other = mismatch, otherGap = gap) {
  call <- sys.call()
  checkProbability(match, "match", call)
  checkProbability(mismatch, "mismatch", call)
  checkProbability(gap, "gap", call)
  checkProbability(other, "other", call)
  checkProbability(otherGap, "otherGap", call)

  bases <- c("A", "C", "G", "T", "other")
  emissionM <- matrix(log(mismatch), 5, 5, dimnames = list(bases, bases))
  diag(emissionM)[1:4] <- log(match)
  emissionM[5, ] <- emissionM[, 5] <- log(other)
  emissionI <- stats::setNames(c(rep(log(gap), 4), log(otherGap)), bases)
  list(emissionM = emissionM, emissionI = emissionI, emissionD = emissionI)
}

checkProbability <- function(x, name, call) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x > 1)
    stop(simpleError(sprintf("`%s` must be a single probability between 0 and 1", name), call))
}
