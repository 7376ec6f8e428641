# A global pair alone in its call, of n x n bases (the second a mutated
# copy of the first), at sizes around where the Viterbi scheduler sends
# such a pair to varlo's stripes instead of a lane batch: the median time
# of alignPairs(), of pairLogLik() and of varlo's calculatevarlo() on the
# same cells, on one thread; then alignPairs() of k such pairs at once, a
# batch of k pairs of eight lanes. Run with the library to measure first in
# R_LIBS, pinned to one core:
#   R_LIBS=<lib>:<deps> taskset -c 3 Rscript bench/lone.R [sizes...]
# With "lopsided N M TYPE", one pairLogLik() of a pair of N x M bases (the
# shorter a window of the longer), for the peak memory of the process:
#   /usr/bin/time -v Rscript bench/lone.R lopsided 1e7 150 global-local
suppressPackageStartupMessages(library(varloHMM))
args <- commandArgs(TRUE)
if (length(args) && args[1] == "lopsided") {
  n <- as.numeric(args[2])
  m <- as.numeric(args[3])
  set.seed(1)
  long <- paste(sample(c("A", "C", "G", "T"), max(n, m), TRUE), collapse = "")
  short <- substr(long, max(n, m) / 2, max(n, m) / 2 + min(n, m) - 1)
  x <- if (n >= m) long else short
  y <- if (n >= m) short else long
  time <- system.time(ll <- pairLogLik(x, y, pairHMM(), args[4], threads = 1))[["elapsed"]]
  cat(sprintf("pairLogLik() of %g x %g, %s: %.1f in %.1f s\n", n, m, args[4], ll, time))
  quit(save = "no")
}
sizes <- if (length(args)) as.integer(args) else c(100, 200, 300, 400, 600, 1000, 2000)
bases <- c("A", "C", "G", "T")
set.seed(7)
model <- pairHMM()
vargs <- varloArguments(model, scale = "logodds")
# The median over 5 rounds of the mean time of `reps` calls.
median_time <- function(f, reps) {
  f()
  median(vapply(1:5, function(r) system.time(for (k in seq_len(reps)) f())[["elapsed"]] / reps, 0))
}
cat(sprintf("%6s %12s %12s %12s %8s %8s\n", "n", "alignPairs", "pairLogLik", "varlo", "align/v", "ll/v"))
for (n in sizes) {
  x <- sample(bases, n, TRUE)
  y <- x
  hit <- runif(n) < 0.15
  y[hit] <- sample(bases, sum(hit), TRUE)
  x <- paste(x, collapse = "")
  y <- paste(y, collapse = "")
  reps <- max(3L, min(500L, as.integer(2e7 / (n * n))))
  a <- median_time(function() alignPairs(x, y, model, "global", threads = 1), reps)
  l <- median_time(function() pairLogLik(x, y, model, "global", threads = 1), reps)
  v <- median_time(function() do.call(varlo::calculatevarlo, c(list(x, y), vargs)), reps)
  cat(sprintf("%6d %10.2fms %10.2fms %10.2fms %8.2f %8.2f\n", n, 1e3 * a, 1e3 * l, 1e3 * v,
              a / v, l / v))
}
cat(sprintf("\n%6s %12s %12s %12s %12s %12s %12s\n", "n", "1 pair", "2 pairs", "3 pairs", "4 pairs", "5 pairs", "6 pairs"))
for (n in sizes) {
  x <- replicate(6, paste(sample(bases, n, TRUE), collapse = ""))
  y <- replicate(6, paste(sample(bases, n, TRUE), collapse = ""))
  reps <- max(3L, min(500L, as.integer(2e7 / (n * n))))
  t <- vapply(1:6, function(k) median_time(function() alignPairs(x[1:k], y[1:k], model, "global",
                                                                 threads = 1), reps), 0)
  cat(sprintf("%6d %s\n", n, paste(sprintf("%10.2fms", 1e3 * t), collapse = " ")))
}
