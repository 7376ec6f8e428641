# What reporting progress costs the engine: the same calls with and without
# a report function, which makes the engine count the cells it fills and
# the calling thread pass the share done to R five times a second.
# - 2000 pairs of about 300 bases (lane batches), global and local, on 1
#   and 8 threads;
# - one 20000 x 20000 global pair (varlo's tiles), on 1 and 8 threads.
# Runs alternate between the two, and each figure is the best of 9.
# The figures are written to bench/progress.md.
# Run from a clone: Rscript bench/progress.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_setup(varlo_needs, root)
library(varloHMM)
engine <- asNamespace("varloHMM")$engineAlign
tables <- asNamespace("varloHMM")$engineTables
set.seed(1)
model <- pairHMM(tau = 1 / 300)
short <- simulatePairs(model, 2000)
codes <- asNamespace("varloHMM")$encodePairs(short$seq1, short$seq2, TRUE, "refuse", NULL)
x <- sample(0:3, 20000, TRUE)
y <- x
y[runif(20000) < 0.1] <- sample(0:3, 1)
long <- list(as.raw(x), as.raw(y))

cases <- list(
  list(what = "2000 pairs of ~300, global", type = "global", seqs = codes, long = FALSE),
  list(what = "2000 pairs of ~300, local", type = "local", seqs = codes, long = FALSE),
  list(what = "one 20000 x 20000, global", type = "global", long = TRUE))
reports <- 0
report <- function(share) reports <<- reports + 1
run <- function(case, threads, withReport) {
  tb <- tables(model, case$type, eta = 1 / 301)
  r <- if (withReport) report
  if (case$long) engine(long, 1L, long, 2L, tb, threads, r)
  else engine(case$seqs$seqs1, case$seqs$index1, case$seqs$seqs2, case$seqs$index2, tb, threads, r)
}
lines <- c("case                          threads   without (s)   with (s)   change",
           "------------------------------------------------------------------------")
for (case in cases) for (threads in c(1L, 8L)) {
  times <- matrix(NA, 9, 2)
  for (k in 1:9) for (w in 1:2)
    times[k, w] <- system.time(run(case, threads, w == 2))[["elapsed"]]
  best <- apply(times, 2, min)
  lines <- c(lines, sprintf("%-30s %4d %13.3f %10.3f %+7.1f%%", case$what, threads, best[1],
                            best[2], 100 * (best[2] / best[1] - 1)))
}
lines <- c(lines, "", sprintf("reports made in all the runs with one: %d", reports))
writeLines(lines)
writeLines(c("# The cost of progress reports", "", "`Rscript bench/progress.R`, best of 9 alternating runs:",
             "", "```", lines, "```"), file.path(root, "bench", "progress.md"))
