# What alignPairs() sends to future workers when one reference is recycled
# against many reads: 1200 reads of 50 bases against a 1 Mb reference, cut
# into 4 chunks per worker for 4 workers. The bytes of each future are the
# serialised chunks it gets and the shared sequences, with the layout of
# alignPairs() (a shared reference sent once per future) and with the
# earlier layout (each chunk a character vector of its pairs' sequences,
# the reference repeated in each). Then a timed run on a multisession plan
# of 4 workers, 1 thread each, against the calling process on 1 thread, on
# a 100 kb reference (best of 3 runs), checking that both give the same
# result, with future's limit on the size of a future's globals set to
# 0.3 MB, which the earlier layout passes.
# The figures are written to bench/transfer.md.
# Run from a clone: Rscript bench/transfer.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_setup(c("Rcpp", "parallelly", "future", "future.apply"), root)
library(varloHMM)

set.seed(3)
random <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
reference <- random(1e6)
starts <- sample(1e6 - 50, 1200)
reads <- substring(reference, starts, starts + 49)
workers <- 4
chunkSize <- ceiling(length(reads) / (4 * workers))

size <- function(x) length(serialize(x, NULL))
mb <- function(bytes) sprintf("%.2f MB", bytes / 1e6)
pairs <- varloHMM:::encodePairs(reference, reads, TRUE, "refuse", NULL)
plan <- varloHMM:::planChunks(pairs, chunkSize)
# future.apply gives each of the workers one future with a run of chunks.
perFuture <- split(seq_along(plan$chunks), cut(seq_along(plan$chunks), workers, labels = FALSE))
now <- vapply(perFuture, function(k) size(list(plan$chunks[k], plan$shared1, plan$shared2)), 0)
before <- vapply(perFuture, function(k) {
  chunks <- lapply(k, function(c) {
    rows <- ((c - 1) * chunkSize + 1):min(length(reads), c * chunkSize)
    list(seq1 = rep(reference, length(rows)), seq2 = reads[rows])
  })
  size(chunks)
}, 0)

small <- substr(reference, 1, 1e5)
smallReads <- substring(small, s <- sample(1e5 - 50, 1200), s + 49)
best <- function(f, runs = 3) min(replicate(runs, system.time(f())[["elapsed"]]))
local1 <- NULL
tLocal <- best(function() local1 <<- alignPairs(small, smallReads, type = "global-local",
                                                threads = 1))
future::plan(future::multisession, workers = workers)
remote <- NULL
invisible(alignPairs(small, smallReads[1:4], type = "global-local"))  # workers up and loaded
# future refuses a future whose globals pass this size: 0.3 MB holds the
# shared 100 kb once, but not a copy of it for every pair of a chunk.
options(future.globals.maxSize = 3e5)
tRemote <- best(function() remote <<- alignPairs(small, smallReads, type = "global-local"))
future::plan(future::sequential)
stopifnot(identical(local1, remote), all(remote$start1 == s))

lines <- c(
  "# What a future worker is sent",
  "",
  sprintf("1200 reads of 50 bases against a 1 Mb reference, %d chunks of %d pairs, %d workers (one future each).",
          length(plan$chunks), chunkSize, workers),
  "",
  "| layout | bytes per future (largest) | all futures |",
  "| --- | --- | --- |",
  sprintf("| reference shared, sent once per future | %s | %s |", mb(max(now)), mb(sum(now))),
  sprintf("| reference repeated in each pair's chunk | %s | %s |", mb(max(before)), mb(sum(before))),
  "",
  sprintf("Timed on a 100 kb reference, type \"global-local\", best of 3: calling process on 1 thread %.2f s; multisession, %d workers of 1 thread, %.2f s, with future.globals.maxSize = 0.3 MB; results identical, every read at its true start.",
          tLocal, workers, tRemote),
  "",
  sprintf("Measured %s on %d cores available (`Rscript bench/transfer.R`).", format(Sys.Date()),
          parallelly::availableCores()))
writeLines(lines, file.path(root, "bench", "transfer.md"))
writeLines(lines)
