# alignPairs() on a future plan: 20000 homologous pairs of about 150 bases
# in the calling process on 1 and 2 threads, and on plan(multicore) and
# plan(multisession) with 2 workers of 1 thread each, where it must give
# the same result and raise no warning. Times are the best of several runs;
# the figures are written to bench/toolkit.md.
# Run from a clone: Rscript bench/toolkit.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
root <- varlo_root()
varlo_setup(varlo_test_needs, root)
library(varloHMM)

set.seed(11)
model <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5)
pairs <- homologousPairs(model, 20000, 150)
seq1 <- pairs$seq1
seq2 <- pairs$seq2
best <- function(f, runs) min(replicate(runs, system.time(f())[["elapsed"]]))
collect <- function(expr) {
  found <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = found)
}

reference <- alignPairs(seq1, seq2, model, threads = 1)
t1 <- best(function() alignPairs(seq1, seq2, model, threads = 1), 5)
t2 <- best(function() alignPairs(seq1, seq2, model, threads = 2), 5)
onPlan <- function(plan) {
  future::plan(plan, workers = 2)
  on.exit(future::plan(future::sequential))
  first <- collect(alignPairs(seq1, seq2, model))
  stopifnot(identical(first$value, reference))
  c(seconds = best(function() alignPairs(seq1, seq2, model), 5),
    warnings = length(first$warnings))
}
multicore <- onPlan(future::multicore)
multisession <- onPlan(future::multisession)

lines <- c(
  sprintf("pairs: %d, mean lengths %.1f and %.1f bases, %.3g cells", length(seq1),
          mean(nchar(seq1)), mean(nchar(seq2)), sum(as.numeric(nchar(seq1)) * nchar(seq2))),
  sprintf("calling process, 1 thread:            %.3f s", t1),
  sprintf("calling process, 2 threads:           %.3f s  (%.2fx 1 thread)", t2, t1 / t2),
  sprintf("multicore, 2 workers of 1 thread:     %.3f s  (%.2fx 1 thread), %d warnings",
          multicore[["seconds"]], t1 / multicore[["seconds"]], multicore[["warnings"]]),
  sprintf("multisession, 2 workers of 1 thread:  %.3f s  (%.2fx 1 thread), %d warnings",
          multisession[["seconds"]], t1 / multisession[["seconds"]], multisession[["warnings"]]),
  "results on both plans identical to the calling process's")
writeLines(lines)
writeLines(c("# alignPairs() in the calling process and on future plans", "",
             sprintf("`Rscript bench/toolkit.R`, %s, best of 5 runs on a shared machine:",
                     format(Sys.Date())), "", "```", lines, "```"),
           file.path(root, "bench", "toolkit.md"))
