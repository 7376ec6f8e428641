# Calls varlo's routine many times with random objects in every argument
# slot, on threads, with interrupts at random times, in a child R process
# under a memory limit, and checks that every call returns a well-formed
# result, signals an R error or is interrupted, that the child survives,
# and that memory does not grow across thousands of failing calls.
# Run from a clone: Rscript tools/fuzz.R [calls] [seed]
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
args <- commandArgs(TRUE)
calls <- if (length(args) >= 1) as.integer(args[1]) else 5000L
seed <- if (length(args) >= 2) as.integer(args[2]) else 1L
if (is.na(calls) || calls < 1 || is.na(seed)) stop("usage: Rscript tools/fuzz.R [calls] [seed]")
root <- varlo_root()
varlo_setup(varlo_test_needs, root)
source(file.path(root, "varlo", "tests", "testthat", "helper-tools.R"))
# The child runs under a real memory limit where the machine allows one.
limit <- 2e9

work <- tempfile("varlo-fuzz-")
dir.create(work)
progress <- file.path(work, "progress")
result <- file.path(work, "result.rds")
cat(sprintf("fuzz: %d calls (each through the routine and through calculatevarlo), seed %d\n",
            calls, seed))
# R reports an unbalanced protection stack on the child's standard error.
errors <- file.path(work, "stderr")
child <- c(file.path(R.home("bin"), "Rscript"), "--vanilla",
           file.path(root, "tools", "fuzz-child.R"), calls, seed, progress, result)
limiter <- memory_limiter(limit)
if (!is.null(limiter)) {
  cat(sprintf("fuzz: the child runs under a memory limit of %.1f GB (%s)\n", limit / 1e9,
              limiter$kind))
  child <- c(limiter$command, limiter$args, child)
} else {
  cat("fuzz: no memory limit can be set here; the child runs without one\n")
}
status <- system2(child[1], shQuote(child[-1]), stderr = errors)
if (!is.null(limiter)) limiter$undo()
imbalances <- sum(grepl("stack imbalance", readLines(errors, warn = FALSE)))
if (!identical(status, 0L) || !file.exists(result)) {
  last <- if (file.exists(progress)) readLines(progress) else "0"
  writeLines(tail(readLines(errors, warn = FALSE), 20))
  cat(sprintf("fuzz: the child R process ended with status %s after call %s or later (seed %d)\n",
              status, last, seed))
  quit(status = 1)
}
r <- readRDS(result)
cat(sprintf(paste("fuzz: %d results, %d R errors, %d interrupted, %d resumed to NULL,",
                  "%d refused beyond the memory limit, %d others, 0 crashes, %d stack imbalances\n"),
            r$outcome[["results"]], r$outcome[["errors"]], r$outcome[["interrupted"]],
            r$outcome[["resumed"]], r$outcome[["refused"]], r$outcome[["other"]], imbalances))
cat(sprintf(paste("fuzz: %d tiled calls with an interrupt at a random time: %d interrupted,",
                  "%d resumed to NULL, %d completed as alone, %d with another result\n"),
            sum(r$stopped), r$stopped[["interrupted"]], r$stopped[["resumed"]],
            r$stopped[["completed"]], r$stopped[["wrong"]]))
growth <- r$after - r$before
cat(sprintf("fuzz: 10000 failing calls: Ncells %.0f -> %.0f, Vcells %.0f -> %.0f, resident %.1f MB -> %.1f MB\n",
            r$before[["Ncells"]], r$after[["Ncells"]], r$before[["Vcells"]], r$after[["Vcells"]],
            r$before[["RSS"]] / 1e6, r$after[["RSS"]] / 1e6))
cat(sprintf("fuzz: %d calls again under gctorture, %d with another outcome\n",
            r$collected[["calls"]], r$collected[["differ"]]))
# A few hundred cells of slack for R's own bookkeeping; a leak of one cell
# or one byte a call would show as 10000 of them.
ok <- r$outcome[["other"]] == 0 && r$stopped[["wrong"]] == 0 && imbalances == 0 && r$collected[["differ"]] == 0 &&
  growth[["Ncells"]] < 1000 &&
  growth[["Vcells"]] < 1000 && growth[["RSS"]] < 4e6
if (!ok) cat("fuzz: FAILED\n")
quit(status = if (ok) 0 else 1)
