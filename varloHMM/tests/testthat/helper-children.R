# Tests that start a child R: not on CRAN, not on Windows, and not under
# ThreadSanitizer, whose runtime the shell that starts R cannot run under.
skip_without_child_r <- function() {
  testthat::skip_on_cran()
  testthat::skip_on_os("windows")
  testthat::skip_if_not_installed("callr")
  testthat::skip_if(identical(Sys.getenv("VARLO_MEMCHECK"), "tsan"), "no child R under tsan")
}

# Runs code (lines of R) in a new Rscript that sees this session's
# libraries. Returns the exit status and the lines of standard output and
# of standard error.
run_child <- function(code, timeout = 120, env = character()) {
  file <- tempfile(fileext = ".R")
  on.exit(unlink(file))
  writeLines(code, file)
  env <- c("current", callr::rcmd_safe_env(),
           R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep), env)
  out <- callr::run(file.path(R.home("bin"), "Rscript"), c("--vanilla", file),
                    error_on_status = FALSE, timeout = timeout, env = env)
  lines <- function(text) if (nzchar(text)) strsplit(text, "\n", fixed = TRUE)[[1]] else character()
  list(status = out$status, stdout = lines(out$stdout), stderr = lines(out$stderr))
}

# An interrupt sent to the child itself `after` seconds on, as Ctrl-C sends
# it, from a forked process of its own.
interrupt_in <- function(after)
  sprintf(paste("local({ parent <- Sys.getpid(); invisible(parallel::mcparallel({ Sys.sleep(%s);",
                "tools::pskill(parent, tools::SIGINT) }, detached = TRUE)) })"), after)

# Calls f with args in a callr session, interrupts it a second on (under
# way, inside the fill), and returns what the call gave once the session is
# ready again.
interrupted <- function(session, f, args = list()) {
  session$call(f, args)
  Sys.sleep(1)
  session$interrupt()
  testthat::expect_identical(session$poll_process(60000), "ready")
  out <- session$read()
  testthat::expect_null(out$error)
  out$result
}

# A callr session with varloHMM loaded and `long`, n random bases (seed 1):
# seconds of work, whatever the machine. The caller kills it.
long_session <- function(n) {
  session <- callr::r_session$new()
  session$run(function(n) {
    library(varloHMM)
    set.seed(1)
    long <<- paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
    invisible()
  }, list(n = n))
  session
}

# Replaces the engine of this process, until the calling test ends, with
# one that writes down the threads it is given, as forked workers inherit
# it; returns threads_of(code), the sorted counts written while code ran.
logging_engine <- function(envir = parent.frame()) {
  log <- tempfile()
  engine <- varloHMM:::engineAlign
  utils::assignInNamespace("engineAlign", function(seqs1, index1, seqs2, index2, tables,
                                                   threads = 1L, report = NULL) {
    cat(threads, "\n", file = log, append = TRUE)
    engine(seqs1, index1, seqs2, index2, tables, threads, report)
  }, "varloHMM")
  restore <- function() {
    utils::assignInNamespace("engineAlign", engine, "varloHMM")
    unlink(log)
  }
  do.call(on.exit, list(bquote(.(restore)()), add = TRUE), envir = envir)
  function(code) {
    unlink(log)
    force(code)
    sort(scan(log, quiet = TRUE))
  }
}

# Work to share among workers: a model, 9 simulated pairs, reads with
# repeated names, and `long`, a pair of far more work than the rest, so
# that shares cut by work alone would be empty.
shared_work <- function() {
  model <- pairHMM(emission = 0.8, background = c(0.22, 0.31, 0.27, 0.2), deltaI = 0.031,
                   deltaD = 0.027, epsilonI = 0.43, epsilonD = 0.61, tau = 0.013)
  set.seed(9)
  list(model = model, pairs = simulatePairs(model, 9),
       reads = c(a = "ACGTTGCA", b = "TTGCA", c = "TTGCA", d = "GGGGG"),
       long = paste(rep("ACGTTGCAAT", 60), collapse = ""))
}
