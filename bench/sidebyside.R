# Two builds of the packages side by side: the same calls timed in fresh
# processes that alternate between the two libraries, one thread each, so
# that a change to the engine is measured against the build before it on
# the same machine at the same time.
#
#   Rscript bench/sidebyside.R LIB_A LIB_B [ROUNDS]
#
# Each library must hold varlo and varloHMM (and find their dependencies
# on the usual paths). A round runs every task once in each build, A then
# B; each figure is the best over the rounds, in nanoseconds a cell, and
# the last column is B's time over A's.
args <- commandArgs(TRUE)
child <- identical(args[1], "--child")
if (!child && length(args) < 2) stop("usage: Rscript bench/sidebyside.R LIB_A LIB_B [ROUNDS]")

tasks <- function() {
  suppressPackageStartupMessages({
    library(varlo)
    library(varloHMM)
  })
  set.seed(1)
  model <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, tau = 1 / 300)
  short <- simulatePairs(model, 2000)
  few <- short[1:400, ]
  long <- simulatePairs(pairHMM(tau = 1 / 6000), 1)
  while (nchar(long$seq1) < 5000) long <- simulatePairs(pairHMM(tau = 1 / 6000), 1)
  cells <- function(a, b) sum(as.numeric(nchar(a)) * nchar(b))
  tabs <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  v1 <- dna(2000)
  v2 <- dna(2000)
  w1 <- dna(8000)
  w2 <- dna(8000)
  list(
    list("alignPairs, 2000 short, global", cells(short$seq1, short$seq2),
         function() alignPairs(short$seq1, short$seq2, model, threads = 1)),
    list("alignPairs, 2000 short, local", cells(short$seq1, short$seq2),
         function() alignPairs(short$seq1, short$seq2, model, "local", threads = 1)),
    list("alignPairs, 2000 short, global-local", cells(short$seq1, short$seq2),
         function() alignPairs(short$seq1, short$seq2, model, "global-local", threads = 1)),
    list("alignPairs, 8000^2 global", 64e6, function() alignPairs(w1, w2, model, threads = 1)),
    list("alignPairs, 2000^2 local", 4e6, function() alignPairs(v1, v2, model, "local", threads = 1)),
    list("pairLogLik, 2000 short, global", cells(short$seq1, short$seq2),
         function() pairLogLik(short$seq1, short$seq2, model, threads = 1)),
    list("pairLogLik, 2000 short, local", cells(short$seq1, short$seq2),
         function() pairLogLik(short$seq1, short$seq2, model, "local", threads = 1)),
    list("fitPairHMM round, 2000 short, global", cells(short$seq1, short$seq2),
         function() fitPairHMM(short$seq1, short$seq2, model, maxit = 1, threads = 1)),
    list("fitPairHMM round, 2000 short, global-local", cells(short$seq1, short$seq2),
         function() fitPairHMM(short$seq1, short$seq2, model, type = "global-local", maxit = 1,
                               threads = 1)),
    list("posterior decode, 400 short, global", cells(few$seq1, few$seq2),
         function() alignPairs(few$seq1, few$seq2, model, decode = "posterior", threads = 1)),
    list("pairLogLik, one long pair", cells(long$seq1, long$seq2),
         function() pairLogLik(long$seq1, long$seq2, model, threads = 1)),
    list("fitPairHMM round, one long pair", cells(long$seq1, long$seq2),
         function() fitPairHMM(long$seq1, long$seq2, model, maxit = 1, threads = 1)),
    list("calculatevarlo, 2000^2", 4e6,
         function() calculatevarlo(v1, v2, 0.1, tabs$emissionM, tabs$emissionI, tabs$emissionD,
                                   0.1, 0.1, 0.3, 0.3)),
    list("calculatevarlo, 8000^2", 64e6,
         function() calculatevarlo(w1, w2, 0.1, tabs$emissionM, tabs$emissionI, tabs$emissionD,
                                   0.1, 0.1, 0.3, 0.3)))
}

if (child) {
  options(varlo.threads = 1)
  # Short calls are repeated until a run takes a fifth of a second.
  timed <- function(f) {
    k <- 1
    repeat {
      t <- system.time(for (i in seq_len(k)) f())[["elapsed"]]
      if (t >= 0.2) return(t / k)
      k <- 2 * k
    }
  }
  for (task in tasks()) {
    task[[3]]()
    t <- min(vapply(1:3, function(k) timed(task[[3]]), 0))
    cat(sprintf("%s\t%.6f\t%.0f\n", task[[1]], t, task[[2]]))
  }
  quit(save = "no")
}

local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(me), "alternate.R"))
})
alternateBuilds(args[1:2], if (length(args) >= 3) as.integer(args[3]) else 3L,
                what = "each the best of 3 runs of at least 0.2 s, ")
