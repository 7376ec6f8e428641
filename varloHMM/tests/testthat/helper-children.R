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
