# The gap parameters of a sample's true paths: the best any fit can do.
truePathGaps <- function(pairs, tau) {
  moves <- table(factor(unlist(lapply(strsplit(pairs$path, ""), function(s)
    paste0(c("M", s[-length(s)]), s))), c("MM", "MI", "MD", "IM", "II", "DM", "DD")))
  fromM <- sum(moves[c("MM", "MI", "MD")])
  c(deltaI = (1 - tau) * moves[["MI"]] / fromM, deltaD = (1 - tau) * moves[["MD"]] / fromM,
    epsilonI = (1 - tau) * moves[["II"]] / (moves[["II"]] + moves[["IM"]]),
    epsilonD = (1 - tau) * moves[["DD"]] / (moves[["DD"]] + moves[["DM"]]))
}
gaps <- c("deltaI", "deltaD", "epsilonI", "epsilonD")

test_that("Baum-Welch recovers a known model, and its trace never falls", {
  # 200 pairs of about 200 bases at 80% identity: about 900 gaps of each
  # kind, so the sample's own gap openings are some 7% from the truth's.
  # Expected counts see every path, so the fit comes within 3% of what the
  # true paths give, and within 12% of the truth; the background, from the
  # 3600 bases against gaps, within 0.025.
  truth <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5,
                   tau = 1 / 200)
  set.seed(1)
  pairs <- simulatePairs(truth, 200)
  fit <- fitPairHMM(pairs$seq1, pairs$seq2, threads = 2)
  expect_s3_class(fit, c("pairHMMfit", "pairHMM"))
  expect_lt(max(abs(coef(fit)[gaps] / truePathGaps(pairs, fit$tau) - 1)), 0.03)
  expect_lt(max(abs(coef(fit)[gaps] / coef(truth)[gaps] - 1)), 0.12)
  expect_lt(max(abs(fit$emission - truth$emission)), 0.006)
  expect_lt(max(abs(fit$background - truth$background)), 0.025)
  expect_true(fit$converged)
  expect_identical(fit$iterations, length(fit$trace))
  expect_true(all(diff(fit$trace) >= 0))
  # The seven elements the help lists, beyond those of a model.
  expect_setequal(setdiff(names(fit), names(truth)),
                  c("method", "type", "trace", "iterations", "converged", "pairs", "logLik"))
  # logLik() is the forward log-likelihood of the fit, which beats the
  # truth's on the pairs it was fitted to.
  ll <- logLik(fit)
  expect_equal(as.numeric(ll), sum(pairLogLik(pairs$seq1, pairs$seq2, fit)), tolerance = 1e-12)
  expect_identical(attr(ll, "df"), 23L)
  expect_identical(attr(ll, "nobs"), 200L)
  expect_gt(as.numeric(ll), sum(pairLogLik(pairs$seq1, pairs$seq2, truth)))
  expect_output(print(fit), "Baum-Welch (global) on 200 pairs: ", fixed = TRUE)

  # Viterbi training on the same pairs: the best paths hide short gaps, so
  # gap opening comes out low, and the likelihood of its fit is lower.
  viterbi <- fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi", threads = 2)
  expect_lt(max(coef(viterbi)[c("deltaI", "deltaD")]), 0.9 * 0.03)
  expect_lt(as.numeric(logLik(viterbi)), as.numeric(ll))
  expect_equal(as.numeric(logLik(viterbi)), sum(pairLogLik(pairs$seq1, pairs$seq2, viterbi)),
               tolerance = 1e-12)
  expect_equal(max(viterbi$trace) - varloHMM:::logPrior(viterbi),
               sum(alignPairs(pairs$seq1, pairs$seq2, viterbi)$logProb), tolerance = 1e-12)
  expect_output(print(viterbi), "Viterbi training (global) on 200 pairs", fixed = TRUE)
})

test_that("Baum-Welch recovers the model from local pairs, flanks and all", {
  # Flank bases count for the background, which here is far from uniform.
  truth <- pairHMM(emission = 0.8, background = c(0.1, 0.4, 0.3, 0.2), deltaI = 0.04,
                   deltaD = 0.02, epsilonI = 0.6, epsilonD = 0.4, tau = 1 / 150, eta = 1 / 40)
  set.seed(2)
  pairs <- simulatePairs(truth, 150, type = "local")
  fit <- fitPairHMM(pairs$seq1, pairs$seq2, start = update(pairHMM(), eta = 1 / 40),
                    type = "local", threads = 2)
  expect_lt(max(abs(coef(fit)[gaps] / truePathGaps(pairs, fit$tau) - 1)), 0.05)
  expect_lt(max(abs(coef(fit)[gaps] / coef(truth)[gaps] - 1)), 0.12)
  expect_lt(max(abs(fit$emission - truth$emission)), 0.008)
  expect_lt(max(abs(fit$background - truth$background)), 0.01)
  expect_true(all(diff(fit$trace) >= 0))
  expect_identical(fit$eta, 1 / 40)
})

test_that("fitPairHMM() checks its arguments and counts its pairs", {
  cases <- list(
    list(quote(fitPairHMM("ACGT", "ACGT", start = 1)), "`start` must be a pairHMM"),
    list(quote(fitPairHMM("ACGT", "ACGT", maxit = 0)), "`maxit` must be a single whole number"),
    list(quote(fitPairHMM("ACGT", "ACGT", pseudocount = -1)), "`pseudocount` must be a single"),
    list(quote(fitPairHMM("ACGT", "ACGT", method = "em")), "`method` must be one of"),
    list(quote(fitPairHMM("ACGT", "ACGT", type = "semi")), "`type` must be one of"),
    list(quote(fitPairHMM(c("ACGT", NA), "ACGT")), "`seq1[2]` is NA"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  for (method in c("baumwelch", "viterbi")) {
    one <- fitPairHMM("ACGTACGT", "ACGTTACGT", method = method, maxit = 1, threads = 1)
    expect_false(one$converged)
    expect_identical(one$iterations, 1L)
    expect_output(print(one), " on 1 pair: 1 round, not converged", fixed = TRUE)
  }
})

test_that("Viterbi training takes best paths that open with a gap", {
  set.seed(6)
  pairs <- simulatePairs(pairHMM(emission = 0.9, tau = 0.02), 40)
  # Bases before seq1 that seq2 lacks: paths start with I, the first one too.
  lead <- setdiff(c("A", "C", "G", "T"), substr(pairs$seq2[1], 1, 1))[1]
  seq1 <- paste0(strrep(lead, 8), pairs$seq1)
  expect_true(startsWith(alignPairs(seq1[1], pairs$seq2[1])$path, "I"))
  expect_silent(fit <- fitPairHMM(seq1, pairs$seq2, method = "viterbi", maxit = 2, threads = 1))
  expect_s3_class(fit, "pairHMMfit")
  # The second round's model is the counts of the first round's paths, each
  # column read off by hand, plus 1.
  expect_gt(fit$trace[2], fit$trace[1])
  best <- alignPairs(seq1, pairs$seq2, pairHMM(), threads = 1)
  bases <- c("A", "C", "G", "T")
  pairsOfBases <- unlist(Map(function(x, y, path) {
    x <- strsplit(x, "")[[1]]
    y <- strsplit(y, "")[[1]]
    steps <- strsplit(path, "")[[1]]
    i <- cumsum(steps != "D")
    j <- cumsum(steps != "I")
    isM <- steps == "M"
    paste(x[i[isM]], y[j[isM]])
  }, seq1, pairs$seq2, best$path))
  counts <- table(factor(pairsOfBases, paste(rep(bases, 4), rep(bases, each = 4))))
  expect_equal(unname(fit$emission), matrix((counts + 1) / sum(counts + 1), 4), tolerance = 1e-12)
})

test_that("with pseudocount 0, identical pairs give no gaps, and the fit still aligns them", {
  # Bases A, C and G only. The truth, by hand: no gaps; 20 ends in 20 * 51
  # moves; M pairs each base with itself, as often as it occurs. T is never
  # emitted, and keeps the background of the start.
  set.seed(5)
  s <- vapply(1:20, function(i) paste(sample(c("A", "C", "G"), 50, TRUE), collapse = ""), "")
  freq <- table(factor(strsplit(paste(s, collapse = ""), "")[[1]], c("A", "C", "G", "T"))) / 1000
  for (method in c("baumwelch", "viterbi")) {
    fit <- fitPairHMM(s, s, method = method, pseudocount = 0, threads = 1)
    expect_true(fit$converged)
    expect_true(all(is.finite(fit$trace)))
    expect_true(all(diff(fit$trace) >= 0))
    expect_lt(max(fit$deltaI, fit$deltaD), 1e-12)
    expect_true(all(coef(fit) >= 0 & coef(fit) <= 1))
    expect_equal(fit$tau, 1 / 51, tolerance = 1e-12)
    expect_equal(unname(fit$emission), diag(as.vector(freq)), tolerance = 1e-12)
    expect_equal(fit$background[["T"]], 0.25, tolerance = 1e-14)
    # The fit is a model as pairHMM() makes it, and aligns the pairs.
    again <- do.call(pairHMM, unclass(fit)[names(pairHMM())])
    expect_identical(coef(again), coef(fit))
    aligned <- alignPairs(s, s, fit, threads = 1)
    expect_identical(aligned$path, strrep("M", nchar(s)))
    expect_true(all(is.finite(aligned$score)))
    expect_true(all(is.finite(pairLogLik(s, s, fit, threads = 1))))
  }
})

test_that("with pseudocount 0, Viterbi training reaches a move of 0 by itself", {
  # Each best path is 40 M then 3 I, the alignment ending in I. The truth,
  # by hand: 20 ends in 880 moves; of the 820 from M (Begin among them) 20
  # go to I; every move from I stays in I, and epsilonI + tau is 1, but for
  # rounding.
  set.seed(2)
  s <- vapply(1:20, function(i) paste(sample(c("A", "C", "G", "T"), 40, TRUE), collapse = ""), "")
  x <- paste0(s, "GGG")
  fit <- fitPairHMM(x, s, method = "viterbi", pseudocount = 0, threads = 1)
  expect_true(fit$converged)
  tau <- 20 / 880
  expect_equal(coef(fit)[c("deltaI", "deltaD", "epsilonI", "tau")],
               c(deltaI = (1 - tau) * 20 / 820, deltaD = 0, epsilonI = 1 - tau, tau = tau),
               tolerance = 1e-12)
  expect_identical(exp(varloHMM:::engineTables(fit)$trans)[["IM"]], 0)
  expect_identical(alignPairs(x, s, fit, threads = 1)$path, rep(paste0(strrep("M", 40), "III"), 20))
  expect_true(all(is.finite(pairLogLik(x, s, fit, threads = 1))))
})

test_that("with pseudocount 0, Baum-Welch recovers a model with a move of 0", {
  # No D at all: the fit takes deltaD to 0 and finds the rest as with
  # pseudocounts; its trace never falls.
  truth <- pairHMM(emission = 0.8, deltaI = 0.04, deltaD = 0, epsilonI = 0.5, tau = 1 / 200)
  set.seed(7)
  pairs <- simulatePairs(truth, 200)
  expect_false(any(grepl("D", pairs$path)))
  fit <- fitPairHMM(pairs$seq1, pairs$seq2, pseudocount = 0, threads = 2)
  expect_true(fit$converged)
  expect_true(all(diff(fit$trace) >= 0))
  expect_lt(fit$deltaD, 1e-6)
  sample <- truePathGaps(pairs, fit$tau)
  expect_lt(max(abs(coef(fit)[c("deltaI", "epsilonI")] / sample[c("deltaI", "epsilonI")] - 1)),
            0.03)
  expect_lt(max(abs(fit$emission - truth$emission)), 0.006)
  expect_equal(fit$tau, 1 / 200, tolerance = 0.1)
})

test_that("pairs the start cannot emit add no counts, and end no fit as converged", {
  # Under a start with no gaps, the first pair, of unequal lengths, has
  # probability 0. With pseudocounts the rounds give every move a chance;
  # the first round is then the other pairs' alone.
  x <- c("ACGTAC", "ACGT", "GGTAC", "TTGCA")
  y <- c("ACGTA", "ACGT", "GGTAC", "TAGCA")
  start <- pairHMM(deltaI = 0, deltaD = 0)
  for (method in c("baumwelch", "viterbi")) {
    fit <- fitPairHMM(x, y, start, method, maxit = 2, threads = 1)
    rest <- fitPairHMM(x[-1], y[-1], start, method, maxit = 2, threads = 1)
    expect_identical(fit$trace[1], -Inf)
    expect_true(is.finite(fit$trace[2]))
    expect_equal(coef(fit), coef(rest), tolerance = 1e-12)
    expect_equal(fit$emission, rest$emission, tolerance = 1e-12)
    expect_true(fitPairHMM(x, y, start, method, threads = 1)$converged)
    # Without, nothing gives the first pair a chance: the rounds stop where
    # the model stops changing, not converged.
    expect_warning(stuck <- fitPairHMM(x, y, start, method, pseudocount = 0, threads = 1),
                   "some pairs have probability 0 under every model the rounds reached",
                   fixed = TRUE)
    expect_false(stuck$converged)
    expect_true(all(stuck$trace == -Inf))
    expect_identical(coef(stuck), coef(start))
  }
  # A start that ends every alignment at once emits no pair at all.
  nothing <- pairHMM(deltaI = 0, deltaD = 0, epsilonI = 0, epsilonD = 0, tau = 1)
  expect_warning(stuck <- fitPairHMM(x, y, nothing, pseudocount = 0, threads = 1),
                 "some pairs have probability 0")
  expect_identical(coef(stuck), coef(nothing))
  expect_true(fitPairHMM(x, y, nothing, threads = 1)$converged)
})

test_that("a round whose counts are no numbers stops the fit, never as converged", {
  # A flank base of probability 1e-71 and gaps of 1e-12, on a local pair:
  # the fit ends with an error naming the round, or with a model whose
  # trace and estimates are numbers.
  start <- pairHMM(emission = diag(4) / 4, background = c(0.3, 0.3, 1e-71, 0.4), deltaI = 1e-12,
                   deltaD = 1e-12, eta = 1 / 21)
  x <- "GCTATTTTTTGATGTGAGAA"
  fit <- tryCatch(fitPairHMM(x, x, start, type = "local", pseudocount = 0, threads = 1),
                  error = identity)
  if (inherits(fit, "error")) {
    expect_match(conditionMessage(fit), "^the counts of round [0-9]+ are not all finite numbers$")
  } else {
    expect_true(all(is.finite(fit$trace)))
    expect_true(all(coef(fit) >= 0 & coef(fit) <= 1))
  }
})
