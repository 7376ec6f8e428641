# varlo under real limits, each call in a child R (see helper-limits.R):
# storage that does not fit under a memory limit is refused before it is
# made, and never killed; time limits, interrupts and restarts keep R's own
# handling, on one thread and on several.
skip_limits <- function() {
  skip_on_cran()
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not_installed("callr")
  # The sanitizers map terabytes of shadow memory, which no limit allows.
  skip_if(Sys.getenv("VARLO_MEMCHECK") %in% c("asan", "tsan"))
}

test_that("under a memory limit, what cannot fit is refused in words and what can is given", {
  skip_limits()
  for (case in memory_cases()) {
    out <- run_child(case$code, memory = case$memory)
    info <- paste0(case$name, " [", out$kind, "]: ", paste(c(out$stdout, out$stderr), collapse = "\n"))
    expect_identical(out$status, 0L, info = info)
    expect_match(out$stdout[1], case$want, info = info)
    expect_identical(out$stdout[2], "result 4 columns 4 4 ", info = info)
    # Nothing of the call is made before the check: the group's free memory
    # is what the child had before it, less the 400 MB string it made.
    if (case$name == "a 4e8 x 3 pair in 1.4 GB" && out$kind != "prlimit --as") {
      most <- as.numeric(sub(".* can take at most ([0-9.]+) MB .*", "\\1", out$stdout[1]))
      expect_gt(most, 600, label = info)
    }
  }
})

test_that("time limits and a resumed interrupt end a long call as they end R code", {
  skip_limits()
  for (case in stop_cases()) {
    if (!is.null(case$needs) && !requireNamespace(case$needs, quietly = TRUE)) next
    out <- run_child(case$code, timeout = 120)
    info <- paste(c(case$name, out$stdout, out$stderr), collapse = "\n")
    expect_identical(out$status, 0L, info = info)
    expect_identical(trimws(out$stdout), case$want, info = info)
  }
})

test_that("an interrupt of a long call meets the handlers and options that a loop of R meets", {
  skip_limits()
  for (name in names(interrupt_scenarios)) {
    outcome <- lapply(setNames(nm = workers), function(worker) {
      out <- run_child(c(limits_prelude, worker_code(worker), interrupt_scenarios[[name]]),
                       timeout = 120)
      list(status = out$status, stdout = out$stdout)
    })
    for (worker in workers[-1])
      expect_identical(outcome[[worker]], outcome[["base R"]], label = paste0(name, ", ", worker))
  }
})
