# The gap parameters of a sample's true paths: the best any fit can do.
truePathGaps <- function(pairs, tau) {
  moves <- table(unlist(lapply(strsplit(pairs$path, ""), function(s)
    paste0(c("M", s[-length(s)]), s))))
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
})
