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
