# Time limits and a resumed interrupt, met inside each routine of the
# engine, in a child R: a time limit is an R error that tryCatch(error = )
# takes, R.utils::withTimeout() gives up on the call and the script goes
# on, and an interrupt that a calling handler resumes ends the call with an
# error, not with a garbled or missing result.

# Calls that each run for seconds, on two threads where they take threads.
limit_routines <- list(
  viterbi = "alignPairs(dna(1e5), dna(1e5), threads = 2)$score",
  decode = paste("alignPairs(replicate(8, dna(4000)), replicate(8, dna(4000)),",
                 "decode = 'posterior', threads = 2)$score"),
  loglik = "pairLogLik(dna(60000), dna(60000), threads = 2)",
  posterior = "posteriorMatrix(dna(5000), dna(5000))$logLik",
  counts = "fitPairHMM(c(dna(30000), dna(30000)), c(dna(30000), dna(30000)), threads = 2)")

limit_stops <- list(
  "setTimeLimit(elapsed)" = list(
    want = c("error reached elapsed time limit", "after"),
    code = c("r <- tryCatch({ setTimeLimit(elapsed = 0.3, transient = TRUE); work() },",
             "              error = function(e) paste('error', conditionMessage(e)),",
             "              interrupt = function(e) 'interrupt')",
             "setTimeLimit()", "cat(r, '\\n')", "cat('after\\n')")),
  "R.utils::withTimeout" = list(
    want = c("TRUE", "after"), needs = "R.utils",
    code = c("r <- R.utils::withTimeout(work(), timeout = 0.3, onTimeout = 'silent')",
             "cat(is.null(r), '\\n')", "cat('after\\n')")),
  "a resumed interrupt" = list(
    want = c("resumed", "after"),
    code = c(interrupt_in(0.5),
             "r <- tryCatch(withCallingHandlers(work(), interrupt = function(e) invokeRestart('resume')),",
             "              error = function(e) conditionMessage(e))",
             "cat(if (grepl(' was interrupted and the interrupt resumed before it ended, so it has no result$', r)) 'resumed' else r, '\\n')",
             "cat('after\\n')")))

test_that("a time limit or a resumed interrupt inside any routine ends it as R code ends", {
  skip_without_child_r()
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  for (routine in names(limit_routines)) for (stop in names(limit_stops)) {
    case <- limit_stops[[stop]]
    if (!is.null(case$needs) && !requireNamespace(case$needs, quietly = TRUE)) next
    out <- run_child(c("suppressMessages(library(varloHMM))", "set.seed(1)",
                       "dna <- function(n) paste(sample(c('A', 'C', 'G', 'T'), n, TRUE), collapse = '')",
                       sprintf("work <- function() %s", limit_routines[[routine]]), case$code))
    info <- paste(c(paste0(routine, ", ", stop), out$stdout, out$stderr), collapse = "\n")
    expect_identical(out$status, 0L, info = info)
    expect_identical(trimws(out$stdout), case$want, info = info)
  }
})

test_that("the error of a resumed interrupt names the routine's job", {
  skip_without_child_r()
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  out <- run_child(c("suppressMessages(library(varloHMM))", "set.seed(1)",
                     "long <- paste(sample(c('A', 'C', 'G', 'T'), 60000, TRUE), collapse = '')",
                     interrupt_in(0.5),
                     "withCallingHandlers(tryCatch(pairLogLik(long, long), error = function(e) cat(conditionMessage(e), '\\n')),",
                     "                   interrupt = function(e) invokeRestart('resume'))"))
  expect_identical(out$stdout, paste("the log-likelihood was interrupted and the interrupt resumed",
                                     "before it ended, so it has no result "))
})
