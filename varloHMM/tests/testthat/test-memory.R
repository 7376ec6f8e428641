# The storage rule: every routine plans its storage before it allocates
# any, against the memory this process can take (VARLO_MEMORY_FIGURES
# lowers the figures: available, the control group's free part and the
# address space's), refuses what does not fit in words, and leaves the
# session able to go on.

refused <- function(what, n, m) paste0(
  "^the ", what, " of a ", n, " x ", m, " alignment needs [0-9.]+ [kMG]?B of memory, but this ",
  "process can take at most 900.0 MB now \\(90% of the 1.0 GB left under the memory limit ",
  "of this process's control group\\)$")

test_that("storage beyond the memory left is refused before it is made, and the next call works", {
  set.seed(1)
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  cases <- list(
    list(call = quote(posteriorMatrix(dna(20000), dna(20000))),
         want = refused("storage of the posterior matrices", 20000, 20000)),
    list(call = quote(alignPairs(replicate(8, dna(6000)), replicate(8, dna(6000)),
                                 decode = "posterior", threads = 8)),
         want = refused("working storage", 6000, 6000)),
    list(call = quote(fitPairHMM(c(dna(40000), dna(40000)), c(dna(40000), dna(40000)),
                                 threads = 2)),
         want = refused("working storage", 40000, 40000)),
    # The exponent of each diagonal: 400 MB a worker.
    list(call = quote(pairLogLik(strrep("ACGT", 2.5e7), c(dna(100), dna(150), dna(120)),
                                 threads = 3)),
         want = refused("working storage", "100000000", 150)),
    # Short pairs in lane batches, and every Viterbi path with its result.
    list(call = quote(fitPairHMM(replicate(128, dna(4000)), replicate(128, dna(4000)),
                                 threads = 16)),
         want = refused("working storage", 4000, 4000)),
    list(call = quote(alignPairs(strrep("ACGT", 1.25e7), replicate(10, dna(4000)), type = "local")),
         want = refused("results", "50000000", 4000)))
  for (case in cases) {
    err <- with_env(c(VARLO_MEMORY_FIGURES = "inf,1e9,inf"),
                    tryCatch(eval(case$call), error = identity))
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case$want, label = deparse(case$call)[1])
    expect_identical(with_env(c(VARLO_MEMORY_FIGURES = "inf,1e9,inf"),
                              pairLogLik("ACGT", "ACGT", threads = 1)),
                     pairLogLik("ACGT", "ACGT", threads = 1))
  }
})

test_that("storage within the memory left is given, with the results of any figures", {
  set.seed(2)
  pairs <- simulatePairs(pairHMM(), 20)
  calls <- list(
    function() pairLogLik(pairs$seq1, pairs$seq2, threads = 4),
    function() alignPairs(pairs$seq1, pairs$seq2, decode = "posterior", threads = 4),
    function() posteriorMatrix(pairs$seq1[1], pairs$seq2[1]),
    function() fitPairHMM(pairs$seq1, pairs$seq2, threads = 4, maxit = 2),
    function() alignPairs(pairs$seq1, pairs$seq2, threads = 4))
  for (call in calls)
    expect_identical(with_env(c(VARLO_MEMORY_FIGURES = "inf,2e8,inf"), call()), call())
  # A pair far longer on one side holds a window along it: the exponents
  # of its diagonals, 8 MB, and little more. Under valgrind, a tenth of it
  # in a tenth of the memory.
  slow <- nzchar(Sys.getenv("VARLO_MEMCHECK"))
  bases <- if (slow) 2e5 else 2e6
  long <- paste(sample(c("A", "C", "G", "T"), bases, TRUE), collapse = "")
  read <- substr(long, bases / 2, bases / 2 + 149)
  lopsided <- list(function() pairLogLik(long, read, type = "global-local", threads = 1),
                   function() pairLogLik(read, long, type = "local", threads = 1))
  figures <- if (slow) "inf,3e6,inf" else "inf,3e7,inf"
  for (call in lopsided)
    expect_identical(with_env(c(VARLO_MEMORY_FIGURES = figures), call()), call())
})

test_that("a posterior matrix beyond an address-space limit set with ulimit -v is refused in words", {
  skip_without_child_r()
  skip_on_os(c("mac", "solaris"))
  skip_if(!nzchar(Sys.which("bash")))
  # The sanitizers map terabytes of shadow memory, which no such limit allows.
  skip_if(Sys.getenv("VARLO_MEMCHECK") %in% c("asan", "tsan"))
  code <- c("suppressMessages(library(varloHMM))",
            "long <- strrep('ACGT', 5000)",
            "err <- tryCatch(posteriorMatrix(long, long), error = identity)",
            "cat(conditionMessage(err), sep = '\\n')",
            "cat(pairLogLik('ACGT', 'ACGT', threads = 1) < 0, '\\n')")
  file <- tempfile(fileext = ".R")
  on.exit(unlink(file))
  writeLines(code, file)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  libs <- paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- suppressWarnings(system2("bash", c("-c", shQuote(paste(
    "ulimit -v 3000000 &&", libs, rscript, "--vanilla", shQuote(file)))), stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  expect_match(out[1], paste0("^the storage of the posterior matrices of a 20000 x 20000 alignment ",
                              "needs .* address-space limit\\)$"))
  expect_identical(out[2], "TRUE ")
})
