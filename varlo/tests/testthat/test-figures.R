# The figures that the help states, checked where they are cheap to compute.

example_model <- function(seq1, seq2, tables, tau = 0.1)
  calculatevarlo(seq1, seq2, tau, tables$emissionM, tables$emissionI, tables$emissionD,
                 0.1, 0.1, 0.3, 0.3)
covered <- function(path) c(sum(path != "D"), sum(path != "I"))

test_that("the bare call checks no ranges: a log in place of tau gives NaN on an ordinary path", {
  emissionM <- matrix(log(0.05 / 3), 4, 4)
  diag(emissionM) <- log(0.2)
  gap <- rep(log(0.25), 4)
  tables <- list(emissionM = emissionM, emissionI = gap, emissionD = gap)
  slip <- example_model("GACGT", "ACGT", tables, tau = log(0.1))
  right <- example_model("GACGT", "ACGT", tables)
  expect_identical(slip$V, NaN)
  expect_identical(slip$path, right$path)
  expect_identical(covered(slip$path), c(5L, 4L))
})

test_that("the score floor decides where the help says it does", {
  bases <- c("A", "C", "G", "T")
  natural <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
  logOdds <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25, logOdds = TRUE)
  # A 300-base read against the 6000 random bases it starts: the best path
  # skips 5958 of them and covers 42 in 300 columns.
  set.seed(1)
  long <- paste(sample(bases, 6000, TRUE), collapse = "")
  res <- example_model(long, substr(long, 1, 300), natural)
  expect_identical(round(res$V, 1), -10770.7)
  expect_identical(length(res$path), 300L)
  expect_identical(covered(res$path), c(42L, 300L))
  # On log-odds tables the same kind of read meets the floor from 8950
  # bases, and not at 8850.
  set.seed(3)
  target <- sample(bases, 60000, TRUE)
  read <- paste(target[1:300], collapse = "")
  full <- function(length) {
    path <- example_model(paste(target[seq_len(length)], collapse = ""), read, logOdds)$path
    identical(covered(path), c(length, 300L))
  }
  expect_true(full(8850L))
  expect_false(full(8950L))
})
