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
  number <- function(x, name, least) {
    if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < least)
      stop(simpleError(paste0("`", name, "` must be a single number, at least ", least), call))
  }
  number(pseudocount, "pseudocount", 0)
  number(maxit, "maxit", 1)
  number(tol, "tol", 0)
  options <- list(...)
  unknown <- setdiff(names(options), c("foldCase", "chunkSize"))
  if (length(options) && (is.null(names(options)) || length(unknown)))
    stop(simpleError("`...` takes only foldCase and chunkSize, passed to alignPairs()", call))
  foldCase <- if (is.null(options$foldCase)) TRUE else options$foldCase
  pairs <- checkPairs(seq1, seq2, foldCase, start$other == "refuse", call)
  checkChunkSize(options$chunkSize, call)

  model <- start
  trace <- numeric(0)
  best <- -Inf
  converged <- FALSE
  for (round in seq_len(maxit)) {
    res <- alignChecked(pairs, model, "logodds", options$chunkSize)
    total <- sum(res$logProb[res$complete])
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
  floorWarning(aligned, call)
  fitted$trace <- trace
  fitted$iterations <- length(trace)
  fitted$converged <- converged
  fitted$pairs <- sum(aligned$complete)
  class(fitted) <- c("pairHMMfit", "pairHMM")
  fitted
}

# A model from the counts along the complete paths of an alignment.
reestimate <- function(pairs, aligned, other, pseudocount) {
  keep <- aligned$complete
  path <- aligned$path[keep]
  seq1 <- pairs$seq1[keep]
  seq2 <- pairs$seq2[keep]
  lens <- nchar(path)
  steps <- match(as.integer(charToRaw(paste(path, collapse = ""))), c(77L, 73L, 68L))
  code1 <- stepCodes(seq1, steps != 3L)
  code2 <- stepCodes(seq2, steps != 2L)
  first <- cumsum(lens) - lens + 1L
  later <- seq_along(steps)[-first]
  # Transitions: from the step before to each step but a pair's first.
  moves <- matrix(tabulate(steps[later - 1L] + 3L * (steps[later] - 1L), 9), 3) + pseudocount
  tau <- (length(path) + pseudocount) / (sum(lens) + 2 * pseudocount)
  share <- function(count, of) (1 - tau) * count / sum(of)
  isM <- steps == 1L & code1 < 4L & code2 < 4L
  isM[first] <- FALSE
  emission <- matrix(tabulate(code1[isM] + 4L * code2[isM] + 1L, 16), 4) + pseudocount
  bases <- c(code1[steps != 3L], code2[steps != 2L])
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
