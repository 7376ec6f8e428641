# What alignPairs() sends to future workers when one reference is recycled
# against many reads: 1200 reads of 50 bases against a 1 Mb reference, cut
# into one share for each of 4 workers. The bytes of each future are its
# serialised share, with the layout of alignPairs() (the distinct sequences
# of the share, the reference once) and with the earliest layout (4 chunks
# a worker, each a character vector of its pairs' sequences, the reference
# repeated in each). Then a timed run on a multisession plan
# of 4 workers, 1 thread each, against the calling process on 1 thread, on
# a 100 kb reference (best of 3 runs), checking that both give the same
# result, with future's limit on the size of a future's globals set to
# 0.3 MB, which the earlier layout passes.
# The figures are written to bench/transfer.md.
# Run from a clone: Rscript bench/transfer.R (VARLO_LIBRARY, as tools/test.R
# takes it, runs the packages installed there)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_library_or_setup(c("Rcpp", "parallelly", "future"), root)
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
pairs <- varloHMM:::encodePairs(reference, reads, TRUE, "refuse", NULL, codes = FALSE)
now <- vapply(varloHMM:::planShares(pairs, workers), size, 0)
chunks <- ceiling(length(reads) / chunkSize)
perFuture <- split(seq_len(chunks), cut(seq_len(chunks), workers, labels = FALSE))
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
  sprintf("1200 reads of 50 bases against a 1 Mb reference, %d workers (one future each).",
          workers),
  "",
  "| layout | bytes per future (largest) | all futures |",
  "| --- | --- | --- |",
  sprintf("| one share a worker, the reference once in each | %s | %s |", mb(max(now)), mb(sum(now))),
  sprintf("| %d chunks of %d pairs, the reference repeated for each pair | %s | %s |", chunks,
          chunkSize, mb(max(before)), mb(sum(before))),
  "",
  sprintf("Timed on a 100 kb reference, type \"global-local\", best of 3: calling process on 1 thread %.2f s; multisession, %d workers of 1 thread, %.2f s, with future.globals.maxSize = 0.3 MB; results identical, every read at its true start.",
          tLocal, workers, tRemote),
  "",
  sprintf("Measured %s on %d cores available (`Rscript bench/transfer.R`).", format(Sys.Date()),
          parallelly::availableCores()))
writeLines(lines, file.path(root, "bench", "transfer.md"))
writeLines(lines)
