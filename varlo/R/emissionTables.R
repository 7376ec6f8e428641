#' Emission tables from probabilities
#'
#' Builds the three emission tables that [calculatevarlo()] takes, as natural
#' logs or as log-odds, from the probabilities one thinks in. The tables are
#' 5 x 5 and of length 5, so they cover code 4 as well: sequences with N or
#' any other byte can be aligned. Code 4 is one symbol for every byte but
#' upper-case A, C, G and T, so lower-case bases are scored as `other`, not
#' as the bases they stand for: fold them with `toupper()` first to score
#' them as bases.
#'
#' The probabilities are used as they are: they need not sum to 1, so that
#' unnormalised or already-adjusted values can be given. A probability of 0
#' gives a score of `-Inf`, which forbids that emission.
#'
#' With `logOdds = TRUE`, each score is the log probability of the emission
#' minus the log background probability of each of its bases, the background
#' being the gap emission (`gap` for A, C, G and T, `otherGap` for code 4):
#' `emissionM[a, b]` is `log(p(a, b)) - log(q(a)) - log(q(b))` and
#' `emissionI` and `emissionD` are 0. Scores then measure how much better a
#' pairing is than chance, and `V` grows with the length of a pair, up for
#' homologous pairs and down for unrelated ones. With the parameters of the
#' examples of [calculatevarlo()], on seeded simulated pairs, `V` was
#' +1081.2 at 2957 bases and +10888.1 at 29561 bases for pairs with 15%
#' substitutions and 3% gap columns, and -1401.3 at 3000 bases and -13576.8
#' at 30000 bases for random pairs (on natural-log tables: -7107.6,
#' -71023.8, -9716.3 and -86612.4). So a log-odds `V` is not near 0 for long
#' pairs, and may be far below -10000. It is not `V` that decides whether
#' the score floor wins but the gap between the paths that cover both
#' sequences and those that skip a prefix (see the section on the score
#' floor in [calculatevarlo()]): on log-odds tables every one of those paths
#' covered both sequences, while on natural-log tables the random pair of
#' 30000 bases met the floor.
#'
#' @param match Probability that M emits a pair of identical bases (A with
#'   A, C with C, G with G, T with T).
#' @param mismatch Probability that M emits a given pair of different bases,
#'   such as A with G.
#' @param gap Probability that I or D emits a given base (A, C, G or T)
#'   against a gap.
#' @param other Probability of an M pair in which either byte has code 4
#'   (any byte but upper-case A, C, G and T, lower case included).
#' @param otherGap Probability that I or D emits a byte of code 4 against a
#'   gap.
#' @param logOdds `FALSE` for natural logs of the probabilities, `TRUE` for
#'   log-odds against the background of `gap` and `otherGap` (which must then
#'   be above 0).
#' @return A list with `emissionM` (a 5 x 5 matrix, rows for `seq1` and
#'   columns for `seq2`), `emissionI` and `emissionD` (vectors of length 5),
#'   all natural logs or log-odds, named by base: `"A"`, `"C"`, `"G"`, `"T"`
#'   and `"other"`.
#' @seealso [calculatevarlo()], which takes the three tables.
#' @export
#' @examples
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
#' round(exp(tables$emissionM), 4)
#'
#' # Lower case is code 4, scored as "other": fold it to score it as bases.
#' args <- list(tau = 0.1, emissionM = tables$emissionM,
#'              emissionI = tables$emissionI, emissionD = tables$emissionD,
#'              deltaI = 0.1, deltaD = 0.1, epsilonI = 0.3, epsilonD = 0.3)
#' do.call(calculatevarlo, c(list("GATTNCA", "gattaca"), args))$V
#' do.call(calculatevarlo, c(list("GATTNCA", toupper("gattaca")), args))$V
#'
#' # Log-odds: the same probabilities against a background of 0.25 a base.
#' odds <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25,
#'                        logOdds = TRUE)
#' round(odds$emissionM, 3)
#' odds$emissionI
emissionTables <- function(match, mismatch, gap = 0.25, other = mismatch, otherGap = gap,
                           logOdds = FALSE) {
  call <- sys.call()
  checkProbability(match, "match", call)
  checkProbability(mismatch, "mismatch", call)
  checkProbability(gap, "gap", call)
  checkProbability(other, "other", call)
  checkProbability(otherGap, "otherGap", call)
  if (!isTRUE(logOdds) && !isFALSE(logOdds))
    stop(simpleError("`logOdds` must be TRUE or FALSE", call))
  if (logOdds && (gap == 0 || otherGap == 0))
    stop(simpleError("log-odds need a background above 0: `gap` and `otherGap` must be above 0",
                     call))

  bases <- c("A", "C", "G", "T", "other")
  emissionM <- matrix(log(mismatch), 5, 5, dimnames = list(bases, bases))
  diag(emissionM)[1:4] <- log(match)
  emissionM[5, ] <- emissionM[, 5] <- log(other)
  emissionI <- stats::setNames(c(rep(log(gap), 4), log(otherGap)), bases)
  if (logOdds) {
    emissionM <- sweep(emissionM - emissionI, 2, emissionI)
    emissionI[] <- 0
  }
  list(emissionM = emissionM, emissionI = emissionI, emissionD = emissionI)
}

checkProbability <- function(x, name, call) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x > 1)
    stop(simpleError(sprintf("`%s` must be a single probability between 0 and 1", name), call))
}
