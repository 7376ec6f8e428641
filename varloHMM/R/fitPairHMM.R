#' Learn a pair HMM from pairs of sequences
#'
#' Estimates the model's emission table, background and five transition
#' probabilities from pairs of homologous sequences, by expectation and
#' maximisation from `start`: each round counts the transitions and
#' emissions that the pairs call for under the model of the round, then
#' re-estimates the model from the counts (plus `pseudocount` each), until
#' the total improves by no more than `tol` times its size.
#'
#' @section Methods:
#' * `"baumwelch"` (the default) counts over every path of each pair,
#'   weighted by its posterior probability (forward and backward), so the
#'   counts are the expected counts given the pairs, and each round raises
#'   the likelihood of the pairs summed over all their alignments
#'   ([pairLogLik()]). On 400 pairs drawn from known models (about 300
#'   bases, 90%, 80% and 70% identity with gap openings of 0.01, 0.03 and
#'   0.05, extension 0.5, `tau = 1/300`, one draw each), every gap opening
#'   and extension came back within 2.8% of the truth and every pair
#'   probability within 0.0018; `tau`, which 400 pairs tell only through
#'   their 400 ends, within 8.5%. A round on those 400 pairs takes about
#'   0.07 to 0.13 s on one thread.
#' * `"viterbi"` counts along the best path of each pair only ([alignPairs()]
#'   on the log-odds scale), and raises the total log probability of the
#'   best paths. A round costs 0.6 to 0.7 of a Baum-Welch round,
#'   but the estimates are biased, the more so the more
#'   divergent the pairs: the best path hides short gaps, so on the same
#'   pairs gap opening came out 6%, 23% and 52% low at 90%, 80% and 70%
#'   identity, gap extension up to 25% high, and at 70% identity the share of identical pairs 0.672 in
#'   place of 0.7 (mismatches overestimated). Aligned under its fit, the
#'   pairs at 70% identity had 2.4 points fewer of their true pairs of bases
#'   found than under the defaults of [pairHMM()] (74.1% against 76.6%);
#'   the Baum-Welch fit found 76.9%, and its posterior decode 79.1%. Use
#'   Viterbi training where speed matters more than the estimates, or as a
#'   start.
#'
#' Counts: Begin moves as M does, so its first move counts as a move from
#' M; each pair ends once. `tau` is the number of ends over the number of
#' all moves, and the other transition probabilities share `1 - tau` in
#' proportion to their counts: that is the maximum of the likelihood given
#' the counts. The pseudocounts act as a prior: each round maximises the
#' total (the log-likelihood, or the log probability of the best paths)
#' plus `pseudocount` times the sum of the logs of the model's
#' probabilities (the eight transition probabilities, `tau` among them,
#' the 16 of the table and the 4 of the background), and that sum is what
#' `trace` holds, so the trace never falls. With `pseudocount = 0` it is
#' the total alone, and the fit is the maximum likelihood: a move or pair
#' of bases that no path of the pairs uses gets probability 0, which is a
#' model like any other (on identical pairs, `deltaI` and `deltaD` go to 0).
#' Where nothing is counted at all (no move from a state, no base against
#' a gap), the likelihood does not depend on the probabilities, and those
#' of the round's model are kept. A base of an ambiguity code (N, R, ...) is counted over the
#' bases it names, in proportion to the model's probabilities of them.
#' The background is counted from the bases against gaps and in the flanks,
#' the bases that the background emits; as the null model it has no 0, so
#' a base that no gap or flank emits keeps its background, and the others
#' share the rest.
#'
#' A pair that the model of a round cannot emit adds no counts, and makes
#' the total `-Inf`. The rounds go on: with a pseudocount above 0 the next
#' model gives every pair a chance. With `pseudocount = 0` nothing may; a
#' total of `-Inf` is never taken for convergence, and the rounds stop,
#' with a warning and `converged = FALSE`, once the model no longer
#' changes. For `"local"` and
#' `"global-local"` the flank parameter `eta` is not estimated: it is the
#' start's, or 1 / (mean length + 1) as in [alignPairs()].
#'
#' @inheritParams alignPairs
#' @param start The [pairHMM()] to start from; its `eta` and `other` are
#'   kept.
#' @param method `"baumwelch"` (the default) or `"viterbi"`; see the
#'   section on methods.
#' @param pseudocount Added to every count, so that no probability becomes
#'   0; at least 0. With 0 the fit is the maximum likelihood, which may hold
#'   probabilities of 0 (see the section on methods).
#' @param maxit The largest number of rounds.
#' @param tol The rounds stop when the total improves by no more than `tol`
#'   times its size.
#' @param BPPARAM `NULL` (the default), or a BiocParallel back-end (a
#'   `BiocParallelParam`) whose workers align the pairs of each round of
#'   Viterbi training, as in [alignPairs()], in place of a future plan if
#'   one is set; a back-end that is not started is started once for the
#'   whole fit. Baum-Welch rounds, like [pairLogLik()], run in this process
#'   whatever the back-end or plan.
#' @return A [pairHMM()] of class `c("pairHMMfit", "pairHMM")`, the model of
#'   the round with the best total, with seven more elements: `method`;
#'   `type`; `trace`, the total of each round under the model of that
#'   round, the first being that of `start` (the forward log-likelihood for
#'   Baum-Welch, the log probability of the best paths for Viterbi
#'   training, each plus the pseudocounts' term; see the section on
#'   methods); `iterations`, the number of rounds; `converged`, whether the
#'   total stopped improving within `maxit` rounds; `pairs`, the number of
#'   pairs; and `logLik`, the forward log-likelihood of the pairs under the
#'   fitted model, summed. [logLik()] gives `logLik`, with 23 degrees of
#'   freedom (15 for the emission table, 3 for the background, 5 transition
#'   probabilities).
#' @seealso [pairLogLik()] to compare models on the same pairs.
#' @export
#' @examples
#' set.seed(1)
#' truth <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5,
#'                  epsilonD = 0.5, tau = 0.01)
#' pairs <- simulatePairs(truth, 40)
#' fit <- fitPairHMM(pairs$seq1, pairs$seq2, threads = 1)
#' fit
#' rbind(truth = coef(truth), fitted = coef(fit))
#' fit$trace
#' # The likelihood over all alignments ranks the two:
#' c(truth = sum(pairLogLik(pairs$seq1, pairs$seq2, truth, threads = 1)), fit = logLik(fit))
fitPairHMM <- function(seq1, seq2, start = pairHMM(), method = c("baumwelch", "viterbi"),
                       type = c("global", "local", "global-local"), pseudocount = 1,
                       maxit = 100, tol = 1e-8, threads = NULL, foldCase = TRUE,
                       BPPARAM = NULL) {
  call <- sys.call()
  checkModel(start, call, "start")
  method <- checkChoice(method, c("baumwelch", "viterbi"), "method", call)
  type <- checkChoice(type, alignmentTypes, "type", call)
  checkNumber(pseudocount, "pseudocount", call, lower = 0)
  maxit <- checkCount(maxit, "maxit", call)
  checkNumber(tol, "tol", call, lower = 0)
  # Viterbi training on a future plan leaves the workers their own default.
  given <- if (!is.null(threads)) checkThreads(threads, call)
  threads <- if (is.null(given)) defaultThreads(call) else given
  checkFlag(foldCase, "foldCase", call)
  checkBPPARAM(BPPARAM, call)
  if (method == "baumwelch") BPPARAM <- NULL
  # Every round's alignments go to the back-end: its workers are started
  # once for all of them, not once a round.
  if (!is.null(BPPARAM) && !BiocParallel::bpisup(BPPARAM)) {
    BiocParallel::bpstart(BPPARAM)
    on.exit(BiocParallel::bpstop(BPPARAM), add = TRUE)
  }
  pairs <- encodePairs(seq1, seq2, foldCase, start$other, call)
  eta <- flankParameter(start, type, pairs)
  bases <- baseCounts(pairs, type)

  model <- start
  trace <- numeric(0)
  converged <- FALSE
  for (round in seq_len(maxit)) {
    counts <- if (method == "baumwelch") expectedCounts(pairs, model, type, eta, threads)
              else pathCounts(pairs, model, type, given, BPPARAM)
    # Counts or a total that are no numbers would make a model of NaN, or
    # a trace that stops as if converged.
    if (!all(is.finite(c(counts$trans, counts$M, counts$I, counts$D))))
      refuse(call, "the counts of round ", round, " are not all finite numbers")
    total <- counts$total + logPrior(model, pseudocount)
    if (is.nan(total)) refuse(call, "the total of round ", round, " is NaN")
    trace <- c(trace, total)
    if (round == 1 || total > best) {
      best <- total
      fitted <- model
      fittedLogLik <- counts$total
    }
    # A total of -Inf (a pair the model cannot emit) says nothing of
    # convergence: the rounds go on while the model changes.
    if (round > 1 && is.finite(total) && is.finite(trace[round - 1]) &&
        total - trace[round - 1] <= tol * abs(total)) {
      converged <- TRUE
      break
    }
    updated <- maximise(counts, bases, model, pseudocount)
    if (!is.finite(total) && sameModel(updated, model)) break
    model <- updated
  }
  if (!is.finite(best))
    warning(simpleWarning(paste0(
      "some pairs have probability 0 under every model the rounds reached; ",
      "a `pseudocount` above 0 gives every move and emission a chance"), call))
  tables <- engineTables(fitted, type, "log", eta)
  fitted$method <- method
  fitted$type <- type
  fitted$trace <- trace
  fitted$iterations <- length(trace)
  fitted$converged <- converged
  fitted$pairs <- length(pairs$index1)
  fitted$logLik <- if (method == "baumwelch") fittedLogLik else
    sum(engineLogLik(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables, threads))
  class(fitted) <- c("pairHMMfit", "pairHMM")
  fitted
}

# The pseudocount times the sum of the log probabilities of the model that
# the pseudocounts are added to: with it, the total is what each round's
# re-estimation maximises, so the trace cannot fall. With no pseudocount the
# term is 0, though the model may hold probabilities of 0.
logPrior <- function(model, pseudocount = 1) {
  if (pseudocount == 0) return(0)
  pseudocount * sum(log(moveProbabilities(model)), log(model$emission), log(model$background))
}

# Whether two models have the same probabilities.
sameModel <- function(a, b) {
  identical(c(coef(a), a$emission, a$background), c(coef(b), b$emission, b$background))
}

# The codes of all the bases of the pairs, seq1's and seq2's (15 each), and
# whether each side has flanks under the type.
baseCounts <- function(pairs, type) {
  tally <- function(seqs, index) {
    per <- vapply(seqs, function(s) tabulate(as.integer(s) + 1L, 15L), numeric(15))
    as.vector(per %*% tabulate(index, length(seqs)))
  }
  list(x = tally(pairs$seqs1, pairs$index1), y = tally(pairs$seqs2, pairs$index2),
       flankX = type != "global", flankY = type == "local")
}

# Expected counts given the pairs under the model, from forward-backward:
# transitions (MM, MI, MD, IM, II, DM, DD), ends, emissions by code, and
# the total forward log-likelihood. Pairs the model cannot emit add no
# counts.
expectedCounts <- function(pairs, model, type, eta, threads) {
  tables <- engineTables(model, type, "log", eta)
  res <- engineCounts(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2, tables, threads)
  # The counts are sums of products of the forward and the backward, and
  # rounding can leave a count that is 0 a little below it.
  list(trans = pmax(res$trans, 0), ends = sum(is.finite(res$logLik)), M = pmax(res$M, 0),
       I = pmax(res$I, 0), D = pmax(res$D, 0), total = sum(res$logLik))
}

# Counts along the best path of each pair, and the total log probability
# of the best paths.
pathCounts <- function(pairs, model, type, threads, BPPARAM = NULL) {
  res <- alignEncoded(pairs, model, type, "logodds", "viterbi", threads, BPPARAM = BPPARAM)
  total <- sum(res$logProb)
  # A pair the model cannot emit has no best path, and adds no counts.
  keep <- is.finite(res$logProb)
  res <- lapply(res[c("path", "start1", "end1", "start2", "end2")], `[`, keep)
  pairs$index1 <- pairs$index1[keep]
  pairs$index2 <- pairs$index2[keep]
  path <- res$path
  lens <- nchar(path)
  steps <- match(strsplit(paste(path, collapse = ""), "")[[1]], c("M", "I", "D"))
  core <- function(seqs, index, from, to)
    unlist(Map(function(s, a, b) as.integer(s)[seq_len(b - a + 1L) + a - 1L],
               seqs[index], from, to), use.names = FALSE)
  x <- core(pairs$seqs1, pairs$index1, res$start1, res$end1)
  y <- core(pairs$seqs2, pairs$index2, res$start2, res$end2)
  # The code each step reads, for the steps that read one: a path that opens
  # with a gap has read no base of the other sequence yet, and index 0 would
  # drop the step.
  code1 <- c(NA_integer_, x)[cumsum(steps != 3L) + 1L]
  code2 <- c(NA_integer_, y)[cumsum(steps != 2L) + 1L]
  # Each step is reached from the step before it, a pair's first from Begin (as M).
  before <- if (length(steps)) c(1L, steps[-length(steps)]) else integer(0)
  before[cumsum(lens)[lens > 0] - lens[lens > 0] + 1L] <- 1L
  moves <- matrix(tabulate(before + 3L * (steps - 1L), 9L), 3)
  isM <- steps == 1L
  list(trans = c(moves[1, 1], moves[1, 2], moves[1, 3], moves[2, 1], moves[2, 2],
                 moves[3, 1], moves[3, 3]),
       ends = length(path),
       M = matrix(tabulate(code1[isM] + 15L * code2[isM] + 1L, 225L), 15),
       I = tabulate(code1[steps == 2L] + 1L, 15L), D = tabulate(code2[steps == 3L] + 1L, 15L),
       total = total)
}

# The model of the counts: each count plus the pseudocount, code counts
# spread over the bases each code names in proportion to the model's
# probabilities of them. Where nothing is counted (no move from a state, no
# base of a kind), the likelihood does not depend on the probabilities, and
# the model's are kept, which no round can make worse.
maximise <- function(counts, bases, model, pseudocount) {
  S <- codeBases
  joint <- crossprod(S, model$emission %*% S)
  spreadM <- model$emission * (S %*% ifelse(counts$M > 0 & joint > 0, counts$M / joint, 0) %*%
                                 t(S))
  flankX <- if (bases$flankX) pmax(bases$x - rowSums(counts$M) - counts$I, 0) else 0
  flankY <- if (bases$flankY) pmax(bases$y - colSums(counts$M) - counts$D, 0) else 0
  gapCodes <- counts$I + counts$D + flankX + flankY
  q <- as.vector(model$background %*% S)
  spreadQ <- model$background * as.vector(S %*% ifelse(gapCodes > 0, gapCodes / q, 0))
  emission <- spreadM + pseudocount
  emission <- if (sum(emission) > 0) emission / sum(emission) else model$emission
  # The background is the null model of the log-odds scale and has no 0: a
  # base that no gap or flank emits keeps its probability, and the others
  # share the rest.
  background <- spreadQ + pseudocount
  kept <- background == 0
  background <- if (all(kept)) model$background else
    ifelse(kept, model$background, background / sum(background) * (1 - sum(model$background[kept])))
  t <- counts$trans + pseudocount
  ends <- counts$ends + pseudocount
  moves <- ends + sum(t)
  tau <- if (moves > 0) ends / moves else model$tau
  # Each state's moves other than End share 1 - tau; a model with tau = 1
  # has no other moves to share.
  old <- (moveProbabilities(model) / (1 - model$tau))[c("MM", "MI", "MD", "IM", "II", "DM", "DD")]
  old[model$tau == 1] <- 0
  share <- function(k, from) if (sum(t[from]) > 0) t[k] / sum(t[from]) else old[[k]]
  pairHMM(emission = emission, background = background,
          deltaI = (1 - tau) * share(2, 1:3), deltaD = (1 - tau) * share(3, 1:3),
          epsilonI = (1 - tau) * share(5, 4:5), epsilonD = (1 - tau) * share(7, 6:7),
          tau = tau, eta = model$eta, other = model$other)
}

#' @export
print.pairHMMfit <- function(x, digits = 3, ...) {
  NextMethod()
  what <- if (x$method == "baumwelch") "Baum-Welch" else "Viterbi training"
  cat(sprintf("%s (%s) on %d %s: %d %s, %s\n", what, x$type, x$pairs,
              if (x$pairs == 1) "pair" else "pairs", x$iterations,
              if (x$iterations == 1) "round" else "rounds",
              if (x$converged) "converged" else "not converged"))
  cat("Forward log-likelihood:", format(x$logLik, digits = 10), "\n")
  invisible(x)
}

#' @export
logLik.pairHMMfit <- function(object, ...) {
  # 15 joint emissions, 3 background probabilities and 5 transitions.
  structure(object$logLik, df = 23L, nobs = object$pairs, class = "logLik")
}
