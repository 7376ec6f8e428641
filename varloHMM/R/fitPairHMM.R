#' Learn a pair HMM from pairs of sequences
#'
#' Viterbi training: aligns every pair with [alignPairs()], counts the
#' transitions and emissions along the best paths, re-estimates the model
#' from the counts with pseudocounts, and repeats until the total log
#' probability of the best paths stops improving.
#'
#' Each round aligns on the log-odds scale, so long pairs do not meet the
#' score floor, and measures the model by the natural-log probability of
#' the paths (`logProb` of [alignPairs()]). The first pair of each path is
#' a free M and is not counted; nor are bytes other than A, C, G and T, nor
#' pairs whose path the score floor decided (a warning says how many).
#' The background is estimated from all the bases of the pairs, not only
#' from those against a gap: estimated from the gaps of the best paths
#' alone, it drifts from round to round towards whichever bases the gaps
#' took, since the best paths then put more gaps on those bases.
#' `tau` is estimated as the number of pairs over the number of columns
#' of their alignments; the other transition probabilities share what is
#' left, `1 - tau`, in proportion to their counts.
#'
#' Pairs are aligned through [alignPairs()], so a future plan set by the
#' user spreads every round over its workers.
#'
#' Viterbi training counts only the best path of each pair, so it
#' underestimates what the best paths hide: gaps in divergent sequences,
#' and mismatches next to gaps. At about 80% identity it recovers the
#' model well; the figures at three divergences are in `bench/fit.R` and
#' its output in the sources of the package.
#'
#' @inheritParams alignPairs
#' @param start The [pairHMM()] to start from; its `other` is kept.
#' @param pseudocount Added to every count, so that no probability becomes
#'   0.
#' @param maxit The largest number of rounds.
#' @param tol The round stops when the total improves by no more than `tol`
#'   times its size.
#' @param ... Passed to [alignPairs()]: `foldCase` and `chunkSize`.
#' @return A [pairHMM()] of class `c("pairHMMfit", "pairHMM")`, the model
#'   with the best total, with three more elements: `trace`, the total log
#'   probability of the best paths under the model of each round (the
#'   first is that of `start`); `iterations`, the number of rounds; and
#'   `converged`, whether the total stopped improving within `maxit`
#'   rounds. [logLik()] gives the best total.
#' @export
#' @examples
#' set.seed(1)
#' truth <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5,
#'                  epsilonD = 0.5, tau = 0.01)
#' pairs <- simulatePairs(truth, 40)
#' fit <- fitPairHMM(pairs$seq1, pairs$seq2)
#' fit
#' rbind(truth = coef(truth), fitted = coef(fit))
#' fit$trace
fitPairHMM <- function(seq1, seq2, start = pairHMM(), pseudocount = 1, maxit = 50, tol = 1e-8,
                       ...) {
  call <- sys.call()
  checkModel(start, call, "start")
  checkNumber(pseudocount, "pseudocount", call, lower = 0)
  maxit <- checkCount(maxit, "maxit", call)
  checkNumber(tol, "tol", call, lower = 0)
  options <- list(...)
  unknown <- setdiff(names(options), c("foldCase", "chunkSize"))
  if (length(options) && (is.null(names(options)) || length(unknown)))
    stop(simpleError("`...` takes only foldCase and chunkSize, passed to alignPairs()", call))
  foldCase <- checkFlag(if (is.null(options$foldCase)) TRUE else options$foldCase, "foldCase", call)
  chunkSize <- if (!is.null(options$chunkSize)) checkCount(options$chunkSize, "chunkSize", call)
  pairs <- encodePairs(seq1, seq2, foldCase, start$other, call)

  model <- start
  trace <- numeric(0)
  best <- -Inf
  converged <- FALSE
  for (round in seq_len(maxit)) {
    res <- alignEncoded(pairs, model, "global", "logodds", "viterbi", NULL, chunkSize, call)
    total <- sum(res$logProb)
    trace <- c(trace, total)
    gain <- total - best
    if (round == 1 || isTRUE(gain > 0)) {
      best <- total
      fitted <- model
      aligned <- res
    }
    if (!isTRUE(gain > tol * abs(total))) {
      converged <- TRUE
      break
    }
    model <- reestimate(pairs, aligned, start$other, pseudocount)
  }
  fitted$trace <- trace
  fitted$iterations <- length(trace)
  fitted$converged <- converged
  fitted$pairs <- nrow(aligned)
  class(fitted) <- c("pairHMMfit", "pairHMM")
  fitted
}

# A model from the counts along the paths of a global alignment. Begin
# moves as M does, so a path's first column counts as a move from M.
reestimate <- function(pairs, aligned, other, pseudocount) {
  path <- aligned$path
  lens <- nchar(path)
  steps <- match(as.integer(charToRaw(paste(path, collapse = ""))), c(77L, 73L, 68L))
  # The base each column consumes; columns that consume none read any.
  code1 <- as.integer(unlist(pairs$seqs1[pairs$index1]))[pmax(cumsum(steps != 3L), 1L)]
  code2 <- as.integer(unlist(pairs$seqs2[pairs$index2]))[pmax(cumsum(steps != 2L), 1L)]
  first <- cumsum(lens) - lens + 1L
  from <- c(1L, steps[-length(steps)])
  from[first] <- 1L
  moves <- matrix(tabulate(from + 3L * (steps - 1L), 9), 3) + pseudocount
  tau <- (length(path) + pseudocount) / (sum(lens) + length(path) + 2 * pseudocount)
  share <- function(count, of) (1 - tau) * count / sum(of)
  isM <- steps == 1L & code1 < 4L & code2 < 4L
  emission <- matrix(tabulate(code1[isM] + 4L * code2[isM] + 1L, 16), 4) +
    pseudocount
  bases <- as.integer(c(unlist(pairs$seqs1[pairs$index1]), unlist(pairs$seqs2[pairs$index2])))
  background <- tabulate(bases[bases < 4L] + 1L, 4) + pseudocount
  pairHMM(emission = emission / sum(emission), background = background / sum(background),
          deltaI = share(moves[1, 2], moves[1, ]), deltaD = share(moves[1, 3], moves[1, ]),
          epsilonI = share(moves[2, 2], moves[2, 1:2]),
          epsilonD = share(moves[3, 3], moves[3, c(1, 3)]), tau = tau, other = other)
}

#' @export
print.pairHMMfit <- function(x, digits = 3, ...) {
  NextMethod()
  cat(sprintf("Viterbi training on %d pairs: %d rounds, %s; log probability of the best paths %s\n",
              x$pairs, x$iterations, if (x$converged) "converged" else "not converged",
              format(logLik(x), digits = 10)))
  invisible(x)
}

#' @export
logLik.pairHMMfit <- function(object, ...) {
  # 15 joint emissions, 3 background probabilities and 5 transitions.
  structure(max(object$trace), df = 23L, nobs = object$pairs, class = "logLik")
}
