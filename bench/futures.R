# Many short pairs on future plans: 200,000 simulated pairs of about 150
# bases through alignPairs() in the calling process on one thread, and on
# plans of 2 and 4 multisession workers and of 4 cluster workers
# (parallelly::makeClusterPSOCK() on this machine), each worker on its
# default threads. Each plan's workers are started and loaded before the
# runs; every run is checked identical() to the one-thread call. Reports
# the best and the median of the runs, the speed-up over one thread, the
# CPU time of the calling process during a call, the threads a worker
# takes by default, and the load of the machine before and after.
# Run from a clone: Rscript bench/futures.R [pairs] [runs] [--out=FILE]
# (VARLO_LIBRARY, as tools/test.R takes it, runs the packages installed
# there; the figures go to bench/futures.md unless --out says otherwise).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_library_or_setup(c(varlo_needs, "future"), root)
library(varloHMM)
args <- commandArgs(TRUE)
out <- sub("^--out=", "", grep("^--out=", args, value = TRUE))
if (length(out) == 0) out <- file.path(root, "bench", "futures.md")
args <- grep("^--", args, value = TRUE, invert = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 200000L
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L

set.seed(1)
pairs <- simulatePairs(pairHMM(tau = 1 / 150), n)
bases <- mean(nchar(pairs$seq1) + nchar(pairs$seq2)) / 2
load <- function() paste(sprintf("%.1f", parallelly::cpuLoad()), collapse = ", ")
loadBefore <- load()

# Elapsed seconds of each run, and the CPU seconds of this process in it.
timed <- function(f) {
  times <- replicate(runs, {
    gc()
    start <- proc.time()
    res <- f()
    spent <- proc.time() - start
    stopifnot(identical(res, want))
    c(elapsed = spent[["elapsed"]], cpu = spent[["user.self"]] + spent[["sys.self"]])
  })
  c(best = min(times["elapsed", ]), median = stats::median(times["elapsed", ]),
    cpu = stats::median(times["cpu", ]))
}
align <- function(...) alignPairs(pairs$seq1, pairs$seq2, ...)
want <- align(threads = 1)
rows <- list(c(plan = "none: the calling process, `threads = 1`", workers = "-",
               defaults = "-", timed(function() align(threads = 1))))
onPlan <- function(label, count, ...) {
  future::plan(...)
  on.exit(future::plan(future::sequential))
  # The workers are up and have loaded the package before any run.
  defaults <- future::value(lapply(seq_len(count), function(k)
    future::future({
      Sys.sleep(0.5)
      varloHMM::engineInfo()$threads
    })))
  c(plan = label, workers = count, defaults = paste(unique(unlist(defaults)), collapse = ", "),
    timed(function() align()))
}
rows <- c(rows, list(
  onPlan("`multisession`", 2, future::multisession, workers = 2),
  onPlan("`multisession`", 4, future::multisession, workers = 4)))
cluster <- parallelly::makeClusterPSOCK(4, rscript_libs = .libPaths())
rows <- c(rows, list(onPlan("`cluster`, `makeClusterPSOCK(4)`", 4, future::cluster,
                            workers = cluster)))
parallel::stopCluster(cluster)
loadAfter <- load()

one <- as.numeric(rows[[1]][["best"]])
lines <- c(
  "# Many short pairs on future plans",
  "",
  sprintf(paste("%s simulated pairs of %.0f bases on average through `alignPairs()`, seconds",
                "over %d runs, each identical() to the call on one thread:"),
          format(n, big.mark = ","), bases, runs),
  "",
  "| plan | workers | threads a worker takes by default | best | median | one thread / best | CPU of the calling process (median) |",
  "| --- | --- | --- | --- | --- | --- | --- |",
  vapply(rows, function(r) sprintf("| %s | %s | %s | %.3f | %.3f | %.2f | %.3f |", r[["plan"]],
                                   r[["workers"]], r[["defaults"]], as.numeric(r[["best"]]),
                                   as.numeric(r[["median"]]), one / as.numeric(r[["best"]]),
                                   as.numeric(r[["cpu"]])), ""),
  "",
  sprintf(paste("Measured %s on %d cores available, a machine shared with other work: load",
                "averages (1, 5, 15 min) %s before and %s after (`Rscript bench/futures.R`)."),
          format(Sys.Date()), parallelly::availableCores(), loadBefore, loadAfter))
writeLines(lines, out)
writeLines(lines)
