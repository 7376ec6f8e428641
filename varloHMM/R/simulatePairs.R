#' Pairs of sequences drawn from a pair HMM
#'
#' Draws `n` pairs of homologous sequences from a [pairHMM()], with their
#' true paths, for the alignment `type` of [alignPairs()]. Begin moves as M
#' does: to M, I, D or straight to End with the model's probabilities;
#' then each state is followed by M, I, D or End (End with `tau` from every
#' state), each M emits a pair of bases from `emission`, and each I a base
#' of `seq1` and each D a base of `seq2` from `background`. The core has
#' `(1 - tau) / tau` columns on average.
#'
#' For `"local"` each sequence gets a prefix and a suffix flank, for
#' `"global-local"` only `seq1`: a flank has `k` bases with probability
#' `eta * (1 - eta)^k`, drawn from `background`, so `(1 - eta) / eta` on
#' average; the model must then have an `eta`. Only A, C, G and T are
#' drawn. [alignPairs()] takes no empty sequence, so a pair in which either
#' sequence is empty is drawn again: the pairs follow the model given that
#' both sequences have a base. For the lengths above, that changes little
#' unless `tau` or `deltaI` and `deltaD` are large: the core is empty with
#' probability `tau`.
#'
#' A draw whose expected size passes 2^29 bases in all is refused before
#' anything is drawn (choose a larger `tau` or `eta`, or fewer pairs); a
#' long draw can be interrupted.
#'
#' @param model A [pairHMM()].
#' @param n The number of pairs.
#' @param type `"global"` (the default), `"local"` or `"global-local"`.
#' @return A data frame with `n` rows: `seq1`, `seq2`, their true `path`
#'   (the core's columns, a string of `"M"`, `"I"` and `"D"`), and the
#'   core's span `start1`, `end1`, `start2` and `end2`, as [alignPairs()]
#'   gives them (an empty core has `start = end + 1`).
#' @seealso [fitPairHMM()], which learns a model back from such pairs;
#'   [simulate()] on a model does the same.
#' @export
#' @examples
#' set.seed(1)
#' model <- pairHMM(emission = 0.8, tau = 0.02)
#' pairs <- simulatePairs(model, 3)
#' pairs$path[1]
#'
#' # The true path against the one found:
#' found <- alignPairs(pairs$seq1, pairs$seq2, model)
#' mean(found$path == pairs$path)
#'
#' # Reads with flanks of 20 bases on average in the longer sequence:
#' reads <- simulatePairs(update(model, eta = 1 / 21), 3, type = "global-local")
#' reads[, c("start1", "end1")]
simulatePairs <- function(model, n, type = c("global", "local", "global-local")) {
  call <- sys.call()
  checkModel(model, call)
  n <- checkCount(n, "n", call, lower = 0)
  type <- checkChoice(type, alignmentTypes, "type", call)
  eta <- model$eta
  if (type != "global" && is.null(eta))
    refuse(call, "flanks of type \"", type, "\" need the model's `eta`, which is NULL: ",
           "give one, as in update(model, eta = 0.01)")
  flanks1 <- if (type == "global") 0 else 2
  flanks2 <- if (type == "local") 2 else 0
  flank <- if (type == "global") 0 else (1 - eta) / eta
  core <- (1 - model$tau) / model$tau
  expected <- n * (2 * core + (flanks1 + flanks2) * flank)
  if (expected > 2^29)
    refuse(call, "the draw would hold ", format(expected, digits = 3), " bases on average, ",
           "more than 2^29: choose a larger tau", if (type != "global") " or eta",
           ", or fewer pairs")

  pairs <- drawPairs(model, n, eta, flanks1, flanks2)
  # alignPairs() takes no empty sequence: such pairs are drawn again.
  empty <- which(!nzchar(pairs$seq1) | !nzchar(pairs$seq2))
  while (length(empty)) {
    pairs[empty, ] <- drawPairs(model, length(empty), eta, flanks1, flanks2)
    empty <- empty[!nzchar(pairs$seq1[empty]) | !nzchar(pairs$seq2[empty])]
  }
  pairs
}

# n pairs drawn from the model, with flanks of the given numbers on each
# sequence.
drawPairs <- function(model, n, eta, flanks1, flanks2) {
  runs <- drawRuns(model, n)
  steps <- rep.int(runs$state, runs$length)
  pair <- rep.int(runs$pair, runs$length)
  bases <- charToRaw("ACGT")
  base1 <- base2 <- raw(length(steps))
  isM <- steps == 1L
  drawn <- sample.int(16L, sum(isM), replace = TRUE, prob = as.vector(model$emission))
  base1[isM] <- bases[(drawn - 1L) %% 4L + 1L]
  base2[isM] <- bases[(drawn - 1L) %/% 4L + 1L]
  base1[steps == 2L] <- sample(bases, sum(steps == 2L), replace = TRUE, prob = model$background)
  base2[steps == 3L] <- sample(bases, sum(steps == 3L), replace = TRUE, prob = model$background)
  flankOf <- function(count) {
    if (count == 0)
      return(list(before = integer(n), after = integer(n), bases = list(raw(0), raw(0))))
    before <- stats::rgeom(n, eta)
    after <- stats::rgeom(n, eta)
    list(before = before, after = after,
         bases = lapply(list(before, after), function(k)
           sample(bases, sum(k), replace = TRUE, prob = model$background)))
  }
  f1 <- flankOf(flanks1)
  f2 <- flankOf(flanks2)
  core1 <- tabulate(pair[steps != 3L], n)
  core2 <- tabulate(pair[steps != 2L], n)
  data.frame(seq1 = joinPieces(f1, base1[steps != 3L], pair[steps != 3L], n),
             seq2 = joinPieces(f2, base2[steps != 2L], pair[steps != 2L], n),
             path = joinPieces(NULL, as.raw(c(77L, 73L, 68L))[steps], pair, n),
             start1 = f1$before + 1L, end1 = f1$before + core1,
             start2 = f2$before + 1L, end2 = f2$before + core2, stringsAsFactors = FALSE)
}

# The runs of states of n paths: one run per pair and round, for all pairs
# still going, so the draw loops over runs and not over columns.
drawRuns <- function(model, n) {
  p <- unname(moveProbabilities(model))
  # From M, I and D (rows): stay, then leave to M, I, D and End.
  stay <- p[c(1, 4, 6)]
  leave <- rbind(c(0, p[2], p[3], p[8]), c(p[5], 0, 0, p[8]), c(p[7], 0, 0, p[8]))
  leave <- leave / rowSums(leave)
  begin <- p[c(1, 2, 3, 8)]
  if (n == 0) return(list(pair = integer(0), state = integer(0), length = integer(0)))
  nextState <- function(p) {
    u <- stats::runif(nrow(p))
    1L + rowSums(u >= t(apply(p, 1, cumsum))[, -4, drop = FALSE])
  }
  state <- nextState(matrix(begin, n, 4, byrow = TRUE))
  active <- which(state != 4L)
  state <- state[active]
  rounds <- list()
  while (length(active)) {
    length <- 1L + stats::rgeom(length(active), 1 - stay[state])
    rounds[[length(rounds) + 1L]] <- list(pair = active, state = state, length = length)
    state <- nextState(leave[state, , drop = FALSE])
    going <- state != 4L
    active <- active[going]
    state <- state[going]
  }
  # A draw in which every pair went from Begin straight to End has no runs.
  pair <- as.integer(unlist(lapply(rounds, `[[`, "pair")))
  order <- order(pair, method = "radix")
  list(pair = pair[order], state = as.integer(unlist(lapply(rounds, `[[`, "state")))[order],
       length = as.integer(unlist(lapply(rounds, `[[`, "length")))[order])
}

# One string per pair: its prefix flank, its bytes of the core, its suffix
# flank, cut from one long string.
joinPieces <- function(flanks, bytes, pair, n) {
  core <- tabulate(pair, n)
  if (is.null(flanks)) {
    all <- bytes
    sizes <- core
  } else {
    owner <- c(rep.int(seq_len(n), flanks$before), pair, rep.int(seq_len(n), flanks$after))
    part <- rep(1:3, c(sum(flanks$before), length(pair), sum(flanks$after)))
    all <- c(flanks$bases[[1]], bytes, flanks$bases[[2]])[order(owner, part, method = "radix")]
    sizes <- flanks$before + core + flanks$after
  }
  if (n == 0) return(character(0))
  ends <- cumsum(sizes)
  substring(rawToChar(all), ends - sizes + 1L, ends)
}

#' @rdname simulatePairs
#' @param object A [pairHMM()].
#' @param nsim The number of pairs.
#' @param seed `NULL`, or a number given to [set.seed()] before the draw.
#' @param ... Passed to `simulatePairs()`: `type`.
#' @export
simulate.pairHMM <- function(object, nsim = 1, seed = NULL, ...) {
  if (!is.null(seed)) set.seed(seed)
  simulatePairs(object, nsim, ...)
}
