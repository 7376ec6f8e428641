# Alignments on BiocParallel's back-ends against the same calls in this
# process, the threads their workers align on, and the refusal of a
# malformed back-end.

skip_without_biocparallel <- function() {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("BiocParallel")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
}

# The back-ends to try: serial, sockets, and forks where there are forks.
back_ends <- function() {
  params <- list(BiocParallel::SerialParam(), BiocParallel::SnowParam(2))
  if (parallelly::supportsMulticore()) params <- c(params, list(BiocParallel::MulticoreParam(2)))
  params
}

# Socket workers find the package where this process does.
with_libs <- function(code)
  with_env(c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)), code)

test_that("every back-end gives the results of this process, bit for bit", {
  skip_without_biocparallel()
  list2env(shared_work(), environment())
  calls <- list(
    function(...) alignPairs(pairs$seq1, pairs$seq2, model, ...),
    function(...) alignPairs(c(ref = pairs$seq1[1]), reads, model, type = "global-local",
                             strand = "both", cigar = "=X", ...),
    # A list column of the posterior decode, and names on one side.
    function(...) alignPairs(stats::setNames(pairs$seq1, letters[1:9]),
                             c(pairs$seq2[1:8], pairs$seq2[1]), pairHMM(eta = 0.1),
                             type = "local", decode = "posterior", scale = "log", ...),
    function(...) alignPairs(c(long, "ACG", "TTA", "GATTACA"), c(long, "AC", "TTA", "GATACA"),
                             ...),
    function(...) alignPairs("GATTACA", "GATACA", ...),
    function(...) fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi", maxit = 3, ...))
  want <- lapply(calls, function(f) f(threads = 1))
  with_libs(for (param in back_ends()) for (k in seq_along(calls)) {
    info <- paste(class(param)[1], k)
    expect_identical(calls[[k]](BPPARAM = param), want[[k]], info = info)
    if (k < 4) expect_identical(calls[[k]](BPPARAM = param, chunkSize = 2), want[[k]],
                                info = info)
  })
})

test_that("a back-end's workers align on one thread, or on `threads`, whatever plan is set", {
  skip_without_biocparallel()
  skip_if_not(parallelly::supportsMulticore(), "no forked workers here")
  skip_if_not_installed("future")
  # The engine of this process, forked into the workers, writes down the
  # threads it is given; the workers of a multisession plan would load the
  # package afresh, and write nothing.
  threads_of <- logging_engine()
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  set.seed(2)
  pairs <- simulatePairs(pairHMM(), 6)
  param <- BiocParallel::MulticoreParam(2)
  expect_identical(threads_of(alignPairs(pairs$seq1, pairs$seq2, BPPARAM = param)), c(1, 1))
  expect_identical(threads_of(alignPairs(pairs$seq1, pairs$seq2, threads = 3, BPPARAM = param)),
                   c(3, 3))
  # Viterbi training leaves the workers their own default too, and puts
  # the back-end back as it found it.
  expect_identical(threads_of(fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi", maxit = 2,
                                         BPPARAM = param)), c(1, 1, 1, 1))
  expect_false(BiocParallel::bpisup(param))
  BiocParallel::bpstart(param)
  on.exit(BiocParallel::bpstop(param), add = TRUE)
  fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi", maxit = 1, BPPARAM = param)
  expect_true(BiocParallel::bpisup(param))
})

test_that("progress on a back-end adds up to the thousand steps of the call", {
  skip_without_biocparallel()
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  with_libs(for (param in back_ends()) {
    amounts <- numeric(0)
    withCallingHandlers(
      alignPairs(rep("ACGTACGT", 10), rep(c("ACG", "ACGTAC"), 5), chunkSize = 2,
                 BPPARAM = param),
      progression = function(p) if (identical(p$type, "update"))
        amounts <<- c(amounts, p$amount))
    expect_identical(sum(amounts), 1000, info = class(param)[1])
  })
})

test_that("a malformed back-end is refused, naming `BPPARAM`", {
  start <- "`BPPARAM` must be NULL or a BiocParallel back-end (a BiocParallelParam such as "
  cases <- list(list(value = 2, said = "2"),
                list(value = "SnowParam", said = "the string \"SnowParam\""),
                list(value = list(workers = 2), said = "a list"),
                list(value = function() NULL, said = "a closure"),
                list(value = structure(list(), class = "SnowParam"),
                     said = "an object of class SnowParam"))
  for (case in cases) {
    said <- paste0(start, "BiocParallel::SnowParam(2)): it is ", case$said)
    expect_error(alignPairs("ACGT", "ACG", BPPARAM = case$value), said, fixed = TRUE)
    expect_error(fitPairHMM("ACGT", "ACG", maxit = 1, BPPARAM = case$value), said,
                 fixed = TRUE)
  }
  err <- tryCatch(alignPairs("ACGT", "ACG", BPPARAM = 2), error = identity)
  expect_identical(conditionCall(err)[[1]], as.name("alignPairs"))
})
