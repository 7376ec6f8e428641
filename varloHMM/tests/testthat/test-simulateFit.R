test_that("simulated pairs follow their paths and the model's probabilities, for every type", {
  set.seed(9)
  model <- pairHMM(emission = 0.7, deltaI = 0.1, deltaD = 0.05, epsilonI = 0.6, tau = 0.02,
                   eta = 0.05)
  m <- 4000
  for (type in c("global", "local", "global-local")) {
    pairs <- simulatePairs(model, m, type = type)
    expect_identical(names(pairs), c("seq1", "seq2", "path", "start1", "end1", "start2", "end2"))
    expect_false(any(grepl("ID|DI", pairs$path)))
    expect_false(any(grepl("[^ACGT]", c(pairs$seq1, pairs$seq2))))
    # Each core consumes exactly its span.
    steps <- strsplit(pairs$path, "")
    expect_identical(pairs$end1 - pairs$start1 + 1L, vapply(steps, function(s) sum(s != "D"), 1L))
    expect_identical(pairs$end2 - pairs$start2 + 1L, vapply(steps, function(s) sum(s != "I"), 1L))
    expect_true(all(nzchar(pairs$seq1) & nzchar(pairs$seq2)))
    # The draw before empty sequences are drawn again follows the model:
    # Begin moves as M does, and the core has (1 - tau) / tau columns on average.
    pairs <- varloHMM:::drawPairs(model, m, 0.05, if (type == "global") 0 else 2,
                                  if (type == "local") 2 else 0)
    steps <- strsplit(pairs$path, "")
    first <- vapply(steps, `[`, "", 1)
    expect_equal(mean(first == "I", na.rm = TRUE), 0.1, tolerance = 0.15)
    expect_equal(mean(first == "D", na.rm = TRUE), 0.05, tolerance = 0.2)
    expect_equal(mean(nchar(pairs$path)), 0.98 / 0.02, tolerance = 0.05)
    # Flanks of (1 - eta) / eta bases on average where the type has them.
    before1 <- mean(pairs$start1 - 1)
    after2 <- mean(nchar(pairs$seq2) - pairs$end2)
    expect_equal(before1, if (type == "global") 0 else 19, tolerance = 0.06)
    expect_equal(after2, if (type == "local") 19 else 0, tolerance = 0.06)
  }
  expect_identical(nrow(simulatePairs(model, 0)), 0L)
  set.seed(2)
  a <- simulate(model, nsim = 3, type = "local")
  expect_identical(simulate(model, nsim = 3, seed = 2, type = "local"), a)
})

test_that("M emits the table; a global core is empty with probability tau, and drawn again", {
  set.seed(3)
  model <- pairHMM(emission = 0.7, tau = 0.1)
  faithful <- varloHMM:::drawPairs(model, 20000, NULL, 0, 0)
  expect_equal(mean(faithful$path == ""), 0.1, tolerance = 0.05)
  only <- faithful[grepl("^M+$", faithful$path), ]
  same <- strsplit(paste(only$seq1, collapse = ""), "")[[1]] ==
    strsplit(paste(only$seq2, collapse = ""), "")[[1]]
  expect_equal(mean(same), 0.7, tolerance = 0.01)
  pairs <- simulatePairs(model, 2000)
  expect_true(all(nzchar(pairs$seq1) & nzchar(pairs$seq2)))
})

test_that("draws too large for memory, or of flanks without eta, are refused before they start", {
  cases <- list(
    list(pairHMM(tau = 1e-12), 1, "global", "the draw would hold 2e+12 bases on average, more than 2^29: choose a larger tau, or fewer pairs"),
    list(pairHMM(), 2^31, "global", "`n` must be a single whole number from 0 to 2147483647: it is 2147483648"),
    list(pairHMM(), 1e8, "global", "the draw would hold 9.8e+09 bases"),
    list(pairHMM(eta = 1e-9), 1, "local", "choose a larger tau or eta, or fewer pairs"),
    list(pairHMM(), 1.5, "global", "`n` must be a single whole number from 0 to 2147483647: it is 1.5"),
    list(pairHMM(), 1, "local", "flanks of type \"local\" need the model's `eta`, which is NULL"),
    list("model", 1, "global", "`model` must be a pairHMM"))
  for (case in cases)
    expect_error(simulatePairs(case[[1]], case[[2]], type = case[[3]]), case[[4]], fixed = TRUE)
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
  expect_error(fitPairHMM("ACGT", "ACGT", maxit = 0),
               "`maxit` must be a single whole number from 1 to 2147483647: it is 0", fixed = TRUE)
  expect_error(fitPairHMM("ACGT", "ACGT", maxit = Inf), "`maxit` must be a single whole number")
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
