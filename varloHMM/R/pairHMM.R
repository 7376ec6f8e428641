#' A pair HMM in probabilities
#'
#' Builds the model that [alignPairs()], [simulatePairs()] and
#' [fitPairHMM()] work with: the pair HMM of Durbin, Eddy, Krogh and
#' Mitchison (*Biological Sequence Analysis*, chapter 4), given as the
#' probabilities one thinks in and checked once, here.
#'
#' @section The model:
#' A silent Begin state starts the alignment of the core (the aligned parts
#' of the two sequences) and moves as M does: to M with
#' `1 - deltaI - deltaD - tau`, to I with `deltaI`, to D with `deltaD`, or
#' straight to End with `tau`. State M emits a pair of bases, one of `seq1`
#' and one of `seq2`, from the joint table `emission` (rows `seq1`, columns
#' `seq2`); I emits a base of `seq1` against a gap and D a base of `seq2`
#' against a gap, both from `background`. M goes to I with `deltaI` and to
#' D with `deltaD`; I stays in I with `epsilonI` and D in D with
#' `epsilonD`; every state goes to End with `tau`, and the rest goes to M.
#' I and D do not follow each other. So an alignment may start and end with
#' a gap, and every column of it is scored.
#'
#' Any of these probabilities may be 0 but `tau`, and a path that needs a
#' move of 0 has probability 0, and no best path takes it. The sums
#' `deltaI + deltaD + tau`, `epsilonI + tau` and `epsilonD + tau` may
#' reach 1: the move back to M is then 0 exactly, though the difference
#' rounds a little off 0 in doubles (`1 - 0.9 - 0.1` is `-2.8e-17`), so
#' `epsilonD = 0.9, tau = 0.1` is a model in which D never returns to M. A
#' sum above 1 by more than rounding (four times `.Machine$double.eps`) is
#' refused.
#'
#' For `type = "local"` in [alignPairs()] each sequence is split into a
#' prefix flank, the core and a suffix flank; for `"global-local"` only
#' `seq1` is, and `seq2` is in the core whole. Each flank emits its bases
#' from `background`, stays for another base with `1 - eta` and is left
#' with `eta`, so a flank of `k` bases has probability
#' `eta * (1 - eta)^k` times the background of its bases. For
#' `"global"` there are no flanks, and `eta` is not used.
#'
#' @section Codes:
#' A, C, G and T are the four bases; U is read as T. The IUPAC codes R, Y,
#' S, W, K, M, B, D, H, V and N each stand for the event "one of the bases
#' it names": a pair with such a code has the probability of the table
#' summed over those bases (N against a gap has probability 1). Lower case
#' is read as upper case unless `foldCase = FALSE` in [alignPairs()]. Any
#' other byte is refused, naming the sequence and the byte, unless
#' `other = "any"`, which reads every other ASCII byte (a gap, a dot, a
#' letter that is no code) as N. Bytes above 127 are always refused.
#'
#' @section Defaults:
#' The defaults of the table and the transitions (a table with 80%
#' identical pairs spread evenly, a uniform background,
#' `deltaI = deltaD = 0.04`, `epsilonI = epsilonD = 0.5` and `tau = 0.02`)
#' were chosen by measurement: homologous pairs of about 300 bases were
#' drawn from 27 models (90%, 80% and 70% identity, gap openings of 0.01,
#' 0.03 and 0.05, gap extensions of 0.3, 0.5 and 0.7), 100 from each, and
#' aligned (Viterbi, global) under each of 72 candidates. Under this model,
#' with its Begin state, the defaults recover 90.1% of the true pairs of
#' bases on average over the 27 models and at least 73.4% on each; the
#' best candidate on average (90% identity, gap opening 0.01 and extension
#' 0.3) recovers 90.2% and at least 73.4%, so the defaults are within 0.1
#' points of it on both counts, and were kept. Where the divergence is
#' unknown, learn the model with [fitPairHMM()].
#'
#' @param emission The joint probabilities of M: a 4 x 4 matrix over A, C,
#'   G and T (rows the base of `seq1`, columns that of `seq2`) that sums to
#'   1, or a single number, the probability that the two bases are
#'   identical, spread evenly over the four identical and the twelve other
#'   pairs.
#' @param background The probabilities of A, C, G and T against a gap and
#'   in the flanks, in that order (they sum to 1, and none is 0). They are
#'   also the null model of the log-odds scale.
#' @param deltaI,deltaD Probabilities of M (and Begin) to I and to D.
#' @param epsilonI,epsilonD Probabilities of I to I and of D to D.
#' @param tau Probability of ending the alignment, from any state; above 0.
#' @param eta The probability of leaving a flank, above 0 and at most 1, or
#'   `NULL` (the default): [alignPairs()] then takes `1 / (L + 1)`, where
#'   `L` is the mean length of the flanked sequences of the call, so that a
#'   flank is as long as a sequence on average.
#' @param other How bytes that are not nucleotide codes are read:
#'   `"refuse"` (the default) or `"any"` (as N); see the section on codes.
#' @return An object of class `"pairHMM"`: a list with `emission`,
#'   `background`, `deltaI`, `deltaD`, `epsilonI`, `epsilonD`, `tau`, `eta`
#'   and `other`, each readable as `model$deltaI` and so on.
#'   [coef()] gives the five transition probabilities, [update()] a model
#'   with some of them changed (and checked again), [simulate()] pairs drawn
#'   from it, and [varloArguments()] the arguments of varlo's bare call.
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
#' update(model, tau = 0.001, eta = 0.01)
#'
#' # D never returns to M: once a gap in seq1 opens, the alignment ends in it.
#' pairHMM(epsilonD = 0.9, tau = 0.1)
#'
#' # Every value is checked, and the error names the rule it breaks:
#' try(pairHMM(tau = log(0.1)))
#' try(pairHMM(deltaI = 0.6, deltaD = 0.6))
pairHMM <- function(emission = 0.8, background = rep(0.25, 4), deltaI = 0.04, deltaD = 0.04,
                    epsilonI = 0.5, epsilonD = 0.5, tau = 0.02, eta = NULL,
                    other = c("refuse", "any")) {
  call <- sys.call()
  for (name in c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau"))
    checkProbability(get(name), name, call)
  if (tau == 0) refuse(call, "`tau` must be above 0: every alignment ends")
  # The complements are checked as the engine computes them, so that a sum
  # that is 1 but for rounding (0.9 + 0.1 in doubles) leaves a move of 0.
  sums <- c("deltaI + deltaD + tau" = deltaI + deltaD + tau, "epsilonI + tau" = epsilonI + tau,
            "epsilonD + tau" = epsilonD + tau)
  rest <- c(1 - deltaI - deltaD - tau, 1 - epsilonI - tau, 1 - epsilonD - tau)
  over <- which(rest < -complementRounding)
  if (length(over))
    refuse(call, "`", names(sums)[over[1]], "` must not exceed 1: it is ",
           format(sums[[over[1]]], digits = 15))
  if (!is.null(eta)) {
    checkProbability(eta, "eta", call)
    if (eta == 0) refuse(call, "`eta` must be above 0: every flank ends")
  }
  other <- checkChoice(other, c("refuse", "any"), "other", call)

  bases <- c("A", "C", "G", "T")
  if (is.numeric(emission) && length(emission) == 1 && is.null(dim(emission))) {
    checkProbability(emission, "emission", call)
    identity <- emission
    emission <- matrix((1 - identity) / 12, 4, 4)
    diag(emission) <- identity / 4
  }
  emission <- checkTable(emission, "emission", c(4, 4), call)
  emission <- matrix(emission, 4, 4, dimnames = list(seq1 = bases, seq2 = bases))
  background <- checkTable(background, "background", 4, call)
  if (any(background == 0))
    refuse(call, "`background` must have no probability of 0: it is the null model of the ",
           "log-odds scale")
  names(background) <- bases
  structure(list(emission = emission, background = background, deltaI = deltaI, deltaD = deltaD,
                 epsilonI = epsilonI, epsilonD = epsilonD, tau = tau, eta = eta, other = other),
            class = "pairHMM")
}

#' @export
print.pairHMM <- function(x, digits = 3, ...) {
  digits <- checkNumber(digits, "digits", sys.call(), lower = 1, upper = 22, whole = TRUE)
  cat("Pair HMM with states M, I and D\n")
  cat("Transitions:\n")
  print(coef(x), digits = digits)
  cat("M emits (rows seq1, columns seq2):\n")
  print(x$emission, digits = digits)
  cat("I and D emit (background):\n")
  print(x$background, digits = digits)
  cat("Flanks (local types) left with eta:",
      if (is.null(x$eta)) "1 / (mean length + 1) of the sequences aligned\n"
      else paste0(format(x$eta, digits = digits), "\n"))
  cat("Bytes that are not nucleotide codes:",
      if (x$other == "any") "read as N\n" else "refused\n")
  invisible(x)
}

#' @export
coef.pairHMM <- function(object, ...) {
  unlist(object[c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau")])
}

#' @export
update.pairHMM <- function(object, ...) {
  fields <- object[c("emission", "background", "deltaI", "deltaD", "epsilonI", "epsilonD", "tau",
                     "eta", "other")]
  do.call(pairHMM, utils::modifyList(fields, list(...)))
}

#' The arguments of calculatevarlo() for a pair HMM
#'
#' Turns a [pairHMM()] into the arguments that varlo's bare call,
#' [calculatevarlo()], takes, on the natural-log or the log-odds scale.
#'
#' The bare call aligns under a simpler form of the model: every path
#' begins by pairing the first bases of both sequences, that first pair
#' adds nothing to the score, there are no flanks, and cells outside the
#' grid score -10000 in place of minus infinity. Prefix the same byte to
#' both sequences and its free first pair plays the part of Begin: for
#' short pairs it then gives the score of [alignPairs()] with
#' `type = "global"`, and its path less the first column.
#'
#' On the natural-log scale the tables hold the logs of the model's
#' probabilities, and a score is the log probability of the alignment. On
#' the log-odds scale each emission is divided by the background
#' probabilities of the bases it emits, so that a pair of bases no more
#' alike than chance scores about 0 and a base against a gap scores 0. For
#' an alignment that covers both sequences, the two scales differ by the
#' log background probabilities of every base but those of the first pair,
#' so an alignment best on one scale is best on the other too: the two find
#' equally good alignments, but where several tie, rounding may pick
#' different ones of them.
#'
#' The tables are 5 x 5 and of length 5: code 4 (any byte other than A, C,
#' G and T) is scored as an unknown base, the table summed over the four.
#'
#' @param model A [pairHMM()].
#' @param seq1,seq2 Optionally, the two sequences, which are put first:
#'   each a single string or a Biostrings `XString`, given together and
#'   checked as [alignPairs()] checks its sequences under `model`.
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
#' # With one byte put first, the bare call's free pair is the Begin state:
#' args <- varloArguments(model, "AGATTACA", "AGATACA")
#' do.call(varlo::calculatevarlo, args)$V
#' alignPairs("GATTACA", "GATACA", model, scale = "log")$score
varloArguments <- function(model, seq1 = NULL, seq2 = NULL, scale = c("log", "logodds")) {
  call <- sys.call()
  checkModel(model, call)
  scale <- checkChoice(scale, c("log", "logodds"), "scale", call)
  if (is.null(seq1) != is.null(seq2))
    refuse(call, "`seq1` and `seq2` must be given together: the bare call aligns the two")
  if (!is.null(seq1)) {
    checkSequence(seq1, "seq1", call, model$other)
    checkSequence(seq2, "seq2", call, model$other)
  }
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
