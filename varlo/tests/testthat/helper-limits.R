# The calls of varlo under real limits, each a script for a child R (see
# run_child()): memory limits, time limits, interrupts and restarts. The
# tests and tools/limits.R run the same cases.

# What every case's child starts with: a long pair's call, and report(),
# which prints one line for how an expression ended.
limits_prelude <- c(
  "suppressMessages(library(varlo))",
  "tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3)",
  "align <- function(a, b, M = tables$emissionM, I = tables$emissionI, D = tables$emissionD)",
  "  calculatevarlo(a, b, 0.1, M, I, D, 0.1, 0.1, 0.3, 0.3)",
  "report <- function(x) {",
  "  r <- tryCatch(x, error = function(e) e)",
  "  if (inherits(r, 'error')) cat('error', class(r)[1], conditionMessage(r), '\\n')",
  "  else if (is.null(r)) cat('NULL\\n')",
  "  else cat('result', length(r$path), 'columns', sum(r$path != 'D'), sum(r$path != 'I'), '\\n')",
  "}",
  "set.seed(1)",
  "dna <- function(n) paste(sample(c('A', 'C', 'G', 'T'), n, TRUE), collapse = '')",
  "# Gaps that cost next to nothing, so that even a very narrow pair's best path is full.",
  "odds <- emissionTables(match = 0.2, mismatch = 0.05 / 3, logOdds = TRUE)",
  "align_full <- function(a, b)",
  "  calculatevarlo(a, b, 1e-6, odds$emissionM, odds$emissionI, odds$emissionD, 0.1, 0.1,",
  "                 0.999998, 0.3)")

# Storage that cannot be had under the limit must be refused, and storage
# that can, given; nothing may be killed. Each ends with a small call, to
# show the child goes on.
memory_cases <- function() {
  # want: what the first line must match.
  case <- function(name, memory, want, ...)
    list(name = name, memory = memory, want = want,
         code = c(limits_prelude, ..., "report(align('ACGT', 'ACGT'))"))
  refused <- function(n, m) sprintf(
    "^error std::length_error the working storage of a %s x %s alignment needs .* of memory, but", n, m)
  list(
    case("a 4e8 x 3 pair in 1.1 GB", 1.1e9, refused("400000000", 3),
         "report(align(strrep('ACGT', 1e8), 'ACG'))"),
    case("a 4e8 x 3 pair in 1.4 GB", 1.4e9, refused("400000000", 3),
         "report(align(strrep('ACGT', 1e8), 'ACG'))"),
    case("a 5e7 x 3 pair in 450 MB", 4.5e8, refused("50000000", 3),
         "report(align_full(strrep('ACGT', 1.25e7), 'ACG'))"),
    case("a 1e6 x 20 pair in 450 MB", 4.5e8, "^result 20 columns 0 20 $",
         "report(align(strrep('ACGT', 2.5e5), dna(20)))"),
    case("emissionD = 1:1e9 in 2 GB", 2e9, refused(4, 4),
         "report(align('ACGT', 'ACGT', D = 1:1e9))"),
    case("emissionM = 1:4e8 in 1 GB", 1e9, "^error Rcpp::not_a_matrix Not a matrix. $",
         "report(align('ACGT', 'ACGT', M = 1:4e8))"))
}

# An interrupt sent to the child itself `after` seconds on, as Ctrl-C sends
# it, from a forked process of its own (a shell started by system() does not
# always deliver it).
interrupt_in <- function(after)
  sprintf(paste("local({ parent <- Sys.getpid(); invisible(parallel::mcparallel({ Sys.sleep(%s);",
                "tools::pskill(parent, tools::SIGINT) }, detached = TRUE)) })"), after)

# What runs until it is stopped: a long pair on some threads, or a loop of
# base R, whose handling of the same interrupt is what varlo's must be.
worker_code <- function(worker) {
  if (worker == "base R")
    return(c("work <- function() { while (TRUE) NULL }"))
  c(sprintf("options(varlo.threads = %s)", sub(" threads?", "", worker)),
    "long <- dna(100000)",
    "work <- function() align(long, long)")
}
workers <- c("base R", "1 thread", "4 threads")

# Each scenario sets up handlers and options, and sends one interrupt.
interrupt_scenarios <- list(
  "tryCatch(interrupt = ), with options(error) and options(interrupt) set" = c(
    "options(error = function() { cat('options(error) ran\\n'); q(status = 3) })",
    "options(interrupt = function() cat('options(interrupt) ran\\n'))",
    interrupt_in(0.5),
    "tryCatch(work(), interrupt = function(e) cat('caught', class(e)[1], '\\n'))",
    "cat('after\\n')"),
  "a calling handler inside tryCatch(interrupt = )" = c(
    interrupt_in(0.5),
    "tryCatch(withCallingHandlers(work(), interrupt = function(e) cat('calling handler\\n')),",
    "         interrupt = function(e) cat('caught\\n'))",
    "cat('after\\n')"),
  "no handler, options(interrupt) set" = c(
    "options(interrupt = function() cat('options(interrupt) ran\\n'))",
    interrupt_in(0.5),
    "invisible(work())",
    "cat('returned\\n')"),
  "no handler, options(error) quitting with status 3" = c(
    "options(error = function() { cat('options(error) ran\\n'); q(status = 3) })",
    interrupt_in(0.5),
    "invisible(work())",
    "cat('returned\\n')"))

# A time limit, or an interrupt that a handler resumes, on each thread count.
stop_cases <- function() {
  cases <- list()
  for (worker in workers[-1]) {
    setup <- c(limits_prelude, worker_code(worker))
    cases[[length(cases) + 1]] <- list(
      name = paste("setTimeLimit(elapsed = 0.3) under tryCatch(error = ), options(error) set,", worker),
      want = c("error reached elapsed time limit", "after"),
      code = c(setup,
               "options(error = function() { cat('options(error) ran\\n'); q(status = 3) })",
               "r <- tryCatch({ setTimeLimit(elapsed = 0.3, transient = TRUE); work() },",
               "              error = function(e) paste('error', conditionMessage(e)),",
               "              interrupt = function(e) 'interrupt')",
               "setTimeLimit()",
               "cat(r, '\\n')", "cat('after\\n')"))
    cases[[length(cases) + 1]] <- list(
      name = paste("R.utils::withTimeout(onTimeout = 'silent'),", worker),
      want = c("TRUE", "after"), needs = "R.utils",
      code = c(setup,
               "r <- R.utils::withTimeout(work(), timeout = 0.3, onTimeout = 'silent')",
               "cat(is.null(r), '\\n')", "cat('after\\n')"))
    cases[[length(cases) + 1]] <- list(
      name = paste("an interrupt resumed by a calling handler,", worker),
      want = c("NULL", "after"),
      code = c(setup, interrupt_in(0.5),
               "report(withCallingHandlers(work(), interrupt = function(e) invokeRestart('resume')))",
               "cat('after\\n')"))
  }
  cases
}

# Every case, for tools/limits.R; the scenarios once for each worker.
limit_cases <- function() {
  scenario_cases <- list()
  for (name in names(interrupt_scenarios)) for (worker in workers)
    scenario_cases[[length(scenario_cases) + 1]] <- list(
      name = paste0(name, ", ", worker),
      code = c(limits_prelude, worker_code(worker), interrupt_scenarios[[name]]))
  c(memory_cases(), stop_cases(), scenario_cases)
}
