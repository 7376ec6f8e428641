#' A pair HMM in probabilities
#'
#' Builds the model that [alignPairs()], [simulatePairs()] and
#' [fitPairHMM()] work with: the three-state pair HMM of [calculatevarlo()],
#' given as the probabilities one thinks in and checked once, here.
#'
#' @section The model:
#' State M emits a pair of bases, one of `seq1` and one of `seq2`, from the
#' joint table `emission` (rows `seq1`, columns `seq2`); I emits a base of
#' `seq1` against a gap and D a base of `seq2` against a gap, both from
#' `background`. M goes to I with probability `deltaI` and to D with
#' `deltaD`; I stays in I with `epsilonI` and D in D with `epsilonD`; every
#' state ends the alignment with `tau`, and the rest goes to M. The first
#' pair of an alignment is a free M: it adds nothing to the score.
#'
#' Bytes other than A, C, G and T (N, IUPAC codes, gaps, any other byte;
#' lower case too where it is kept, see [alignPairs()]) are scored by
#' `other`: `"any"` scores such a byte as an unknown base, summing the
#' table over the four bases it could be (a pair of an unknown base with a
#' C has the probability of a C in that sequence; a gap against an unknown
#' base has probability 1), and `"refuse"` makes [alignPairs()] refuse a
#' sequence that holds one.
#'
#' @section Defaults:
#' The defaults (a table with 80% identical pairs spread evenly, a uniform
#' background, `deltaI = deltaD = 0.04`, `epsilonI = epsilonD = 0.5` and
#' `tau = 0.02`) were chosen by measurement. Homologous pairs of about 300
#' bases were drawn from 27 models (90%, 80% and 70% identity, gap openings
#' of 0.01, 0.03 and 0.05, gap extensions of 0.3, 0.5 and 0.7), 100 pairs
#' each, and aligned with each of 72 candidate models (identity 0.6 to 0.9,
#' gap opening 0.01 to 0.04, extension 0.3 to 0.7, `tau` 0.002 or 0.02).
#' A candidate scores the share of the true pairs of bases that its
#' alignments recover. The defaults recover 90.3% on average and at least
#' 75.5% on every one of the 27 models: among the candidates within 0.001
#' of the best mean, the best worst case. `tau` hardly matters to the path.
#' Where the divergence is known, a model fitted with [fitPairHMM()] does
#' better. The script is `bench/defaults.R` in the sources of the package.
#'
#' @param emission The joint probabilities of M: a 4 x 4 matrix over A, C,
#'   G and T (rows the base of `seq1`, columns that of `seq2`) that sums to
#'   1, or a single number, the probability that the two bases are
#'   identical, spread evenly over the four identical and the twelve other
#'   pairs.
#' @param background The probabilities of A, C, G and T against a gap, in
#'   that order (they sum to 1, and none is 0). They are also the null
#'   model of the log-odds scale.
#' @param deltaI,deltaD Probabilities of M to I and of M to D.
#' @param epsilonI,epsilonD Probabilities of I to I and of D to D.
#' @param tau Probability of ending the alignment, from any state; above 0.
#' @param other How bytes other than A, C, G and T are scored: `"any"` or
#'   `"refuse"` (see the section on the model).
#' @return An object of class `"pairHMM"`: a list with `emission`,
#'   `background`, `deltaI`, `deltaD`, `epsilonI`, `epsilonD`, `tau` and
#'   `other`, each readable as `model$deltaI` and so on.
#'   [coef()] gives the five transition probabilities, [update()] a model
#'   with some of them changed (and checked again), [simulate()] pairs drawn
#'   from it, and [varloArguments()] the arguments of [calculatevarlo()].
#' @seealso [alignPairs()] to align with it, [fitPairHMM()] to learn one.
#' @importFrom stats coef logLik simulate update
#' @export
#' @examples
#' model <- pairHMM()
#' model
#' model$deltaI
#' coef(model)
#'
#' # A model of more divergent sequences with longer gaps:
#' pairHMM(emission = 0.6, deltaI = 0.04, deltaD = 0.04, epsilonI = 0.7,
#'         epsilonD = 0.7)
#' update(model, tau = 0.001)
#'
#' # Every value is checked, and the error names the rule it breaks:
#' try(pairHMM(tau = log(0.1)))
#' try(pairHMM(deltaI = 0.6, deltaD = 0.6))
pairHMM <- function(emission = 0.8, background = rep(0.25, 4), deltaI = 0.04, deltaD = 0.04,
                    epsilonI = 0.5, epsilonD = 0.5, tau = 0.02, other = c("any", "refuse")) {
  call <- sys.call()
  fail <- function(...) stop(simpleError(paste0(...), call))
  for (name in c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau"))
    checkProbability(get(name), name, call)
  if (tau == 0) fail("`tau` must be above 0: every alignment ends")
  sums <- c("deltaI + deltaD + tau" = deltaI + deltaD + tau, "epsilonI + tau" = epsilonI + tau,
            "epsilonD + tau" = epsilonD + tau)
  over <- which(sums > 1)
  if (length(over))
    fail("`", names(sums)[over[1]], "` must not exceed 1: it is ", format(sums[[over[1]]]))

  bases <- c("A", "C", "G", "T")
  if (is.numeric(emission) && length(emission) == 1 && is.null(dim(emission))) {
    if (is.na(emission) || emission < 0 || emission > 1)
      fail("`emission` given as one number must be the probability of identical bases, ",
           "between 0 and 1")
    identity <- emission
    emission <- matrix((1 - identity) / 12, 4, 4)
    diag(emission) <- identity / 4
  }
  emission <- checkTable(emission, "emission", c(4, 4), fail)
  emission <- matrix(emission, 4, 4, dimnames = list(seq1 = bases, seq2 = bases))
  background <- checkTable(background, "background", 4, fail)
  if (any(background == 0))
    fail("`background` must have no probability of 0: it is the null model of the log-odds scale")
  names(background) <- bases
  other <- match.arg(other)
  structure(list(emission = emission, background = background, deltaI = deltaI, deltaD = deltaD,
                 epsilonI = epsilonI, epsilonD = epsilonD, tau = tau, other = other),
            class = "pairHMM")
}

# A table of probabilities of the given shape that sums to 1 within
# rounding; it is returned as plain doubles, scaled to sum to 1.
checkTable <- function(x, name, shape, fail) {
  size <- if (length(shape) == 2) "a 4 x 4 matrix" else "a vector of length 4"
  fits <- if (length(shape) == 2) is.matrix(x) && identical(dim(x), as.integer(shape))
          else is.null(dim(x)) && length(x) == shape
  if (!is.numeric(x) || !fits) fail("`", name, "` must be ", size, " of probabilities")
  if (anyNA(x) || any(x < 0) || any(x > 1))
    fail("`", name, "` must hold probabilities between 0 and 1")
  total <- sum(x)
  if (abs(total - 1) > 1e-6) fail("`", name, "` must sum to 1: it sums to ", format(total))
  as.vector(x) / total
}

#' @export
print.pairHMM <- function(x, digits = 3, ...) {
  cat("Pair HMM with states M, I and D\n")
  cat("Transitions:\n")
  print(coef(x), digits = digits)
  cat("M emits (rows seq1, columns seq2):\n")
  print(x$emission, digits = digits)
  cat("I and D emit (background):\n")
  print(x$background, digits = digits)
  cat("Bytes other than A, C, G and T:",
      if (x$other == "any") "scored as any base\n" else "refused\n")
  invisible(x)
}

#' @export
coef.pairHMM <- function(object, ...) {
  unlist(object[c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau")])
}

#' @export
update.pairHMM <- function(object, ...) {
  fields <- object[c("emission", "background", "deltaI", "deltaD", "epsilonI", "epsilonD", "tau",
                     "other")]
  do.call(pairHMM, utils::modifyList(fields, list(...)))
}

#' The arguments of calculatevarlo() for a pair HMM
#'
#' Turns a [pairHMM()] into the arguments that [calculatevarlo()] takes,
#' on the natural-log or the log-odds scale, so that the bare call scores
#' exactly as [alignPairs()] does.
#'
#' On the natural-log scale the tables hold the logs of the model's
#' probabilities, and a score is the log probability of the alignment. On
#' the log-odds scale each emission is divided by the background
#' probabilities of the bases it emits, so that a pair of bases no more
#' alike than chance scores about 0 and a base against a gap scores 0: a
#' score then stays near 0 whatever the lengths, far above the score floor
#' of [calculatevarlo()]. For an alignment that covers both sequences, the
#' two scales differ by the log background probabilities of every base but
#' those of the first pair, which adds no emission; the best alignment is
#' the same on both.
#'
#' The tables are 5 x 5 and of length 5: code 4 (any byte other than A, C,
#' G and T) is scored as the model's `other` says, as an unknown base.
#'
#' @param model A [pairHMM()].
#' @param seq1,seq2 Optionally, the two sequences, which are put first.
#' @param scale `"log"` (natural logs) or `"logodds"`.
#' @return A named list of the arguments of [calculatevarlo()] in its
#'   order: `seq1` and `seq2` if given, then `tau`, `emissionM`,
#'   `emissionI`, `emissionD`, `deltaI`, `deltaD`, `epsilonI` and
#'   `epsilonD`, ready for [do.call()].
#' @export
#' @examples
#' model <- pairHMM()
#' args <- varloArguments(model, "GATTACA", "GATACA")
#' res <- do.call(varlo::calculatevarlo, args)
#' res$V
#' alignPairs("GATTACA", "GATACA", model, scale = "log")$score
varloArguments <- function(model, seq1 = NULL, seq2 = NULL, scale = c("log", "logodds")) {
  checkModel(model, sys.call())
  scale <- match.arg(scale)
  p <- model$emission
  q <- model$background
  # Code 4 is a base of any of the four kinds: its probabilities are sums.
  joint <- rbind(cbind(p, rowSums(p)), c(colSums(p), 1))
  gap <- c(q, 1)
  if (scale == "log") {
    emissionM <- log(joint)
    emissionI <- log(gap)
  } else {
    emissionM <- log(joint) - outer(log(gap), log(gap), "+")
    emissionI <- rep(0, 5)
  }
  names <- c("A", "C", "G", "T", "other")
  dimnames(emissionM) <- list(names, names)
  names(emissionI) <- names
  args <- list(tau = model$tau, emissionM = emissionM, emissionI = emissionI,
               emissionD = emissionI, deltaI = model$deltaI, deltaD = model$deltaD,
               epsilonI = model$epsilonI, epsilonD = model$epsilonD)
  if (!is.null(seq1) || !is.null(seq2)) args <- c(list(seq1 = seq1, seq2 = seq2), args)
  args
}

# The check that every function taking a model shares.
checkModel <- function(model, call, name = "model") {
  if (!inherits(model, "pairHMM"))
    stop(simpleError(paste0("`", name, "` must be a pairHMM, as made by pairHMM()"), call))
}
