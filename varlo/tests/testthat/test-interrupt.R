# A user interrupt (SIGINT, as Ctrl-C sends) stops a long call, which then
# leaves R as any interrupted call does; the session goes on.
test_that("an interrupt stops a long call on one thread or several, and R goes on", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if(identical(Sys.getenv("VARLO_MEMCHECK"), "tsan"), "no child R under tsan")
  session <- callr::r_session$new()
  on.exit(session$kill())
  session$run(function() {
    library(varlo)
    set.seed(1)
    random_dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
    # A second or more of work a call, and calls one after the other: the
    # interrupt lands inside one, however fast the machine.
    long <<- random_dna(100000)
    align <<- function(a, b) {
      emissionM <- matrix(log(0.05 / 3), 4, 4)
      diag(emissionM) <- log(0.2)
      gap <- rep(log(0.25), 4)
      calculatevarlo(a, b, 0.1, emissionM, gap, gap, 0.1, 0.1, 0.3, 0.3)
    }
    invisible()
  })
  for (threads in c(1, 4)) {
    session$call(function(threads) {
      options(varlo.threads = threads)
      tryCatch(list(result = for (k in 1:50) align(long, long)),
               interrupt = function(e) list(interrupted = TRUE))
    }, list(threads = threads))
    # Under way: past the conversions, inside the fill.
    Sys.sleep(1)
    session$interrupt()
    expect_identical(session$poll_process(60000), "ready")
    out <- session$read()
    expect_null(out$error)
    expect_identical(out$result, list(interrupted = TRUE), label = paste(threads, "threads"))
    # The session is alive and aligns again.
    expect_identical(session$run(function() align("GACGT", "ACGT")$path),
                     c("M", "I", "M", "M", "M"))
  }
})
