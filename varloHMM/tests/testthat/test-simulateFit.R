test_that("simulated pairs follow their paths from a free first M", {
  set.seed(9)
  model <- pairHMM(emission = 0.7, deltaI = 0.1, deltaD = 0.05, epsilonI = 0.6, tau = 0.02)
  pairs <- simulatePairs(model, 300)
  expect_identical(names(pairs), c("seq1", "seq2", "path"))
  expect_true(all(startsWith(pairs$path, "M")))
  expect_false(any(grepl("ID|DI", pairs$path)))
  expect_false(any(grepl("[^ACGT]", c(pairs$seq1, pairs$seq2))))
  steps <- strsplit(paste(pairs$path, collapse = ""), "")[[1]]
  expect_identical(sum(steps != "D"), sum(nchar(pairs$seq1)))
  expect_identical(sum(steps != "I"), sum(nchar(pairs$seq2)))
  # Pairs line up with their own paths, base by base.
  rows <- alignedSequences(pairs$seq1[1], pairs$seq2[1], pairs$path[1])
  expect_identical(nchar(rows[["seq1"]]), nchar(pairs$path[1]))
  # Lengths are 1 plus a geometric number of mean (1 - tau) / tau.
  expect_equal(mean(nchar(pairs$path)), 1 + 0.98 / 0.02, tolerance = 0.15)
  expect_identical(nrow(simulatePairs(model, 0)), 0L)
  set.seed(2)
  a <- simulate(model, nsim = 3)
  expect_identical(simulate(model, nsim = 3, seed = 2), a)
  expect_error(simulatePairs(model, 1.5), "`n` must be a single whole number, 0 or more")
  expect_error(simulatePairs("model", 1), "`model` must be a pairHMM")
})

test_that("Viterbi training recovers a known model", {
  # 200 pairs of about 200 bases at 80% identity, half the size of the
  # moderate case of bench/fit.R so that the memory checkers get through
  # it. The best paths hide short gaps, so the gap openings come out 20% to
  # 28% low: the tolerance is 30% for the gap parameters, 0.02 for the pair
  # probabilities and 0.01 for the background.
  truth <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5,
                   tau = 1 / 200)
  set.seed(1)
  pairs <- simulatePairs(truth, 200)
  fit <- fitPairHMM(pairs$seq1, pairs$seq2)
  expect_s3_class(fit, c("pairHMMfit", "pairHMM"))
  gaps <- c("deltaI", "deltaD", "epsilonI", "epsilonD")
  expect_lt(max(abs(coef(fit)[gaps] / coef(truth)[gaps] - 1)), 0.3)
  expect_lt(max(abs(fit$emission - truth$emission)), 0.02)
  expect_lt(max(abs(fit$background - truth$background)), 0.01)
  expect_true(fit$converged)
  expect_identical(fit$iterations, length(fit$trace))
  # Each round but the last improves on the one before, and the fit is
  # the model of the best round.
  expect_true(all(diff(fit$trace)[-length(fit$trace) + 1] > 0))
  expect_identical(as.numeric(logLik(fit)), max(fit$trace))
  expect_identical(sum(alignPairs(pairs$seq1, pairs$seq2, fit)$logProb), max(fit$trace))
  expect_output(print(fit), "Viterbi training on 200 pairs")
  # A coarse tolerance stops on a round that still gained a little: that
  # round's model is the fit.
  coarse <- fitPairHMM(pairs$seq1, pairs$seq2, tol = 1e-3)
  expect_gt(diff(utils::tail(coarse$trace, 2)), 0)
  expect_identical(sum(alignPairs(pairs$seq1, pairs$seq2, coarse)$logProb), max(coarse$trace))
})

test_that("fitPairHMM() checks its arguments", {
  expect_error(fitPairHMM("ACGT", "ACGT", start = 1), "`start` must be a pairHMM")
  expect_error(fitPairHMM("ACGT", "ACGT", maxit = 0), "`maxit` must be a single number, at least 1")
  expect_error(fitPairHMM("ACGT", "ACGT", pseudocount = -1), "`pseudocount` must be")
  expect_error(fitPairHMM("ACGT", "ACGT", scale = "log"),
               "`...` takes only foldCase and chunkSize, passed to alignPairs()", fixed = TRUE)
  expect_error(fitPairHMM(c("ACGT", NA), "ACGT"), "`seq1[2]` is NA", fixed = TRUE)
  expect_error(fitPairHMM("ACGT", "ACGT", chunkSize = 0.5), "`chunkSize` must be a single whole")
  one <- fitPairHMM("ACGTACGT", "ACGTACGT", maxit = 1)
  expect_false(one$converged)
  expect_identical(one$iterations, 1L)
})

test_that("training takes best paths that open with a gap", {
  set.seed(6)
  pairs <- simulatePairs(pairHMM(emission = 0.9, tau = 0.02), 40)
  # Bases before seq1 that seq2 lacks: paths start with I, the first one too.
  lead <- setdiff(c("A", "C", "G", "T"), substr(pairs$seq2[1], 1, 1))[1]
  seq1 <- paste0(strrep(lead, 8), pairs$seq1)
  expect_true(startsWith(alignPairs(seq1[1], pairs$seq2[1])$path, "I"))
  expect_silent(fit <- fitPairHMM(seq1, pairs$seq2, maxit = 2))
  expect_s3_class(fit, "pairHMMfit")
})
