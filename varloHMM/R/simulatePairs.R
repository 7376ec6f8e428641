#' Pairs of sequences drawn from a pair HMM
#'
#' Draws `n` pairs of homologous sequences from a [pairHMM()] together
#' with their true paths, as the recursion of [calculatevarlo()] scores
#' them: the first pair is a free M; then each state is followed by M, I,
#' D or the end with the model's transition probabilities (the end with
#' probability `tau` from any state), and each M emits a pair of bases from
#' `emission`, each I a base of `seq1` and each D a base of `seq2` from
#' `background`. The length of an alignment is therefore 1 plus a geometric
#' number with mean `(1 - tau) / tau`. Only A, C, G and T are drawn.
#'
#' @param model A [pairHMM()].
#' @param n The number of pairs.
#' @return A data frame with `n` rows: `seq1`, `seq2` and their true
#'   `path`, a string of `"M"`, `"I"` and `"D"`.
#' @seealso [fitPairHMM()], which learns a model back from such pairs;
#'   [simulate()] on a model does the same.
#' @export
#' @examples
#' set.seed(1)
#' model <- pairHMM(emission = 0.8, tau = 0.02)
#' pairs <- simulatePairs(model, 3)
#' pairs$path[1]
#' writeLines(varlo::alignedSequences(pairs$seq1[1], pairs$seq2[1], pairs$path[1]))
#'
#' # The true path against the one found:
#' found <- alignPairs(pairs$seq1, pairs$seq2, model)
#' mean(found$path == pairs$path)
simulatePairs <- function(model, n) {
  call <- sys.call()
  checkModel(model, call)
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n != round(n))
    stop(simpleError("`n` must be a single whole number, 0 or more", call))
  # Row from, column to: M, I, D, end.
  move <- with(model, rbind(c(1 - deltaI - deltaD - tau, deltaI, deltaD, tau),
                            c(1 - epsilonI - tau, epsilonI, 0, tau),
                            c(1 - epsilonD - tau, 0, epsilonD, tau)))
  cumulative <- t(apply(move, 1, cumsum))
  paths <- vector("list", n)
  for (k in seq_len(n)) {
    state <- 1L
    path <- integer(64)
    length <- 0L
    repeat {
      length <- length + 1L
      if (length > length(path)) path <- c(path, integer(length(path)))
      path[length] <- state
      state <- sum(stats::runif(1) >= cumulative[state, ]) + 1L
      if (state == 4L) break
    }
    paths[[k]] <- path[seq_len(length)]
  }
  steps <- unlist(paths, use.names = FALSE)
  pair <- rep.int(seq_len(n), lengths(paths))
  bases <- charToRaw("ACGT")
  base1 <- base2 <- raw(length(steps))
  isM <- steps == 1L
  drawn <- sample.int(16L, sum(isM), replace = TRUE, prob = as.vector(model$emission))
  base1[isM] <- bases[(drawn - 1L) %% 4L + 1L]
  base2[isM] <- bases[(drawn - 1L) %/% 4L + 1L]
  base1[steps == 2L] <- sample(bases, sum(steps == 2L), replace = TRUE, prob = model$background)
  base2[steps == 3L] <- sample(bases, sum(steps == 3L), replace = TRUE, prob = model$background)
  collect <- function(bytes, keep)
    vapply(split(bytes[keep], factor(pair[keep], levels = seq_len(n))), rawToChar, "",
           USE.NAMES = FALSE)
  letters <- as.raw(c(77L, 73L, 68L))[steps]
  data.frame(seq1 = collect(base1, steps != 3L), seq2 = collect(base2, steps != 2L),
             path = collect(letters, rep(TRUE, length(steps))), stringsAsFactors = FALSE)
}

#' @rdname simulatePairs
#' @param object A [pairHMM()].
#' @param nsim The number of pairs.
#' @param seed `NULL`, or a number given to [set.seed()] before the draw.
#' @param ... Not used.
#' @export
simulate.pairHMM <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.null(seed)) set.seed(seed)
  simulatePairs(object, nsim)
}
