# Under the memory checkers a call is many times slower, and their threads
# take turns as they please.
slow <- nzchar(Sys.getenv("VARLO_MEMCHECK"))

# A pair of about a second of work, of any type; under valgrind, of as
# long a time.
longPair <- function() {
  lengths <- if (slow) c(20000, 5000) else c(100000, 30000)
  set.seed(3)
  lapply(lengths, function(n) as.raw(sample(0:3, n, TRUE)))
}

# The updates that progressr signals while f() runs, in order.
progressUpdates <- function(f) {
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  amounts <- numeric(0)
  value <- withCallingHandlers(f(), progression = function(p)
    if (identical(p$type, "update")) amounts <<- c(amounts, p$amount))
  list(value = value, amounts = amounts)
}

test_that("a single long pair reports its progress while it is aligned", {
  engine <- asNamespace("varloHMM")$engineAlign
  for (type in c("global", "local")) {
    s <- longPair()
    tables <- asNamespace("varloHMM")$engineTables(pairHMM(), type, eta = 0.001)
    shares <- numeric(0)
    res <- engine(s, 1L, s, 2L, tables, 2L, function(share) shares <<- c(shares, share))
    expect_identical(res, engine(s, 1L, s, 2L, tables, 2L))
    # Reports come from the run, before it returns, and only grow.
    if (!slow) expect_gte(length(shares), 1)
    expect_true(all(shares > 0 & shares <= 1))
    expect_false(is.unsorted(shares, strictly = TRUE))
  }
})

test_that("alignPairs() spreads its thousand steps over the chunks, by their cells", {
  s <- longPair()
  seqs <- vapply(s, function(x) paste(c("A", "C", "G", "T")[as.integer(x) + 1], collapse = ""), "")
  # One long pair and a short one, each its own chunk.
  got <- progressUpdates(function() alignPairs(seqs, c(seqs[2], "ACGT"), pairHMM(), threads = 2,
                                               chunkSize = 1))
  expect_identical(sum(got$amounts), 1000)
  expect_gte(length(got$amounts), 2)
  short <- simulatePairs(pairHMM(), 12)
  for (decode in c("viterbi", "posterior")) {
    got <- progressUpdates(function() alignPairs(short$seq1, short$seq2, pairHMM(), decode = decode,
                                                 threads = 1, chunkSize = 5))
    expect_identical(sum(got$amounts), 1000)
    expect_gte(length(got$amounts), 3)
  }
})

test_that("an error in the report ends the call with that error, and R goes on", {
  engine <- asNamespace("varloHMM")$engineAlign
  s <- longPair()
  tables <- asNamespace("varloHMM")$engineTables(pairHMM(), "global")
  for (threads in c(1L, 4L))
    expect_error(engine(s, 1L, s, 2L, tables, threads, function(share) stop("no room to report")),
                 "no room to report")
  expect_error(engine(s, 1L, s, 1L, tables, 1L, "report"), "report must be a function or NULL")
  short <- list(as.raw(c(0, 1, 2, 3)))
  expect_identical(engine(short, 1L, short, 1L, tables, 2L)$path, "MMMM")
})
