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
  # Where most cores are empty, a redraw in which every pair is empty
  # again has no runs at all.
  set.seed(1)
  often <- pairHMM(deltaI = 0, deltaD = 0, epsilonI = 0, epsilonD = 0, tau = 0.9)
  expect_identical(varloHMM:::drawPairs(often, 3, NULL, 0, 0)$path, c("", "", ""))
  pairs <- simulatePairs(often, 20)
  expect_true(all(grepl("^M+$", pairs$path)))
  expect_true(all(nzchar(pairs$seq1)))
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
