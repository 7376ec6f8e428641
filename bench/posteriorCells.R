# posteriorMatrix() with a threshold against the dense grids: seconds for
# one pair (best of 5, run in turn), and the peak memory of a fresh R
# process that takes the posteriors of one long pair either way.
# Run with the packages on R_LIBS: Rscript bench/posteriorCells.R [n]
# (n, the long pair's bases on each side, 12000 by default; needs
# /usr/bin/time).
library(varloHMM)
args <- commandArgs(TRUE)
long <- if (length(args)) as.integer(args[1]) else 12000L
set.seed(1)
pairOf <- function(n) {
  x <- paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  sim <- strsplit(x, "")[[1]]
  flip <- runif(n) < 0.1
  sim[flip] <- sample(c("A", "C", "G", "T"), sum(flip), TRUE)
  c(x, paste(sim, collapse = ""))
}
xy <- pairOf(2000)
runs <- list(dense = function() posteriorMatrix(xy[1], xy[2]),
             cells = function() posteriorMatrix(xy[1], xy[2], threshold = 0.01),
             sparse = function() posteriorMatrix(xy[1], xy[2], threshold = 0.01,
                                                 format = "sparse"))
best <- setNames(rep(Inf, length(runs)), names(runs))
for (round in 1:5) for (k in names(runs))
  best[[k]] <- min(best[[k]], system.time(runs[[k]]())[["elapsed"]])
cat(sprintf("2000 x 2000, global, seconds (best of 5): %s\n",
            paste(sprintf("%s %.3f", names(best), best), collapse = ", ")))
cat(sprintf("cells kept at 0.01: %d of %d\n", nrow(runs$cells()$cells), 3 * 2001^2))

# Peak resident memory of a child R process for the long pair.
peak <- function(expr) {
  file <- tempfile(fileext = ".R")
  writeLines(c("library(varloHMM)", "set.seed(2)", "pairOf <-", deparse(pairOf),
               paste0("xy <- pairOf(", long, ")"), expr), file)
  out <- system2("/usr/bin/time", c("-f", "peakKB=%M", file.path(R.home("bin"), "Rscript"), file),
                 stdout = TRUE, stderr = TRUE)
  kb <- as.numeric(sub("peakKB=", "", grep("^peakKB=", out, value = TRUE)))
  c(kb / 1024, as.numeric(sub("^\\[1\\] ", "", grep("^\\[1\\]", out, value = TRUE))))
}
base <- peak("print(0)")
dense <- peak("p <- posteriorMatrix(xy[1], xy[2]); print(sum(p$M >= 0.01))")
cells <- peak("p <- posteriorMatrix(xy[1], xy[2], threshold = 0.01); print(nrow(p$cells))")
cat(sprintf("%d x %d, peak MB of the process: R alone %.0f, dense %.0f, cells %.0f (%d cells kept)\n",
            long, long, base[1], dense[1], cells[1], cells[2]))
