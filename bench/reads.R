# What reads on a reference cost beyond aligning them, best of 7 runs on
# one thread, seconds:
# - 2000 homologous pairs of about 150 bases (global) and 1113 reads of 35
#   bases on one 5386-base reference (global-local), as alignPairs() gives
#   them by default, with strand = "both", and with a cigar column;
# - writing the reads' alignments as SAM and, where Rsamtools is
#   installed, as BAM.
# The library searched first is the one whose build is read; run it on two
# builds to compare them.
#   Rscript bench/reads.R
suppressPackageStartupMessages(library(varloHMM))
set.seed(1)
dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
mutate <- function(s) {
  b <- strsplit(s, "")[[1]]
  hit <- runif(length(b)) < 0.15
  b[hit] <- sample(c("A", "C", "G", "T", "", "AC"), sum(hit), TRUE)
  paste(b, collapse = "")
}
x <- vapply(sample(100:200, 2000, TRUE), dna, "")
y <- vapply(x, mutate, "", USE.NAMES = FALSE)
ref <- dna(5386)
at <- sample(5300, 1113, TRUE)
reads <- substring(ref, at, at + 34)
best <- function(f) min(replicate(7, system.time(f())[["elapsed"]]))

calls <- list(
  default = function(a, b, type) alignPairs(a, b, type = type, threads = 1),
  `strand = "both"` = function(a, b, type) alignPairs(a, b, type = type, strand = "both",
                                                      threads = 1),
  `cigar = "M"` = function(a, b, type) alignPairs(a, b, type = type, cigar = "M", threads = 1),
  `cigar = "=X"` = function(a, b, type) alignPairs(a, b, type = type, cigar = "=X",
                                                   threads = 1))
rows <- vapply(names(calls), function(k)
  sprintf("| %s | %.3f | %.3f |", k, best(function() calls[[k]](x, y, "global")),
          best(function() calls[[k]](ref, reads, "global-local"))), "")
placed <- alignPairs(ref, reads, type = "global-local", strand = "both", cigar = "M",
                     threads = 1)
sam <- tempfile(fileext = ".sam")
bam <- tempfile(fileext = ".bam")
writes <- sprintf("| SAM | %.3f |", best(function() writeAlignments(placed, sam)))
if (requireNamespace("Rsamtools", quietly = TRUE))
  writes <- c(writes, sprintf("| BAM (sorted, indexed) | %.3f |",
                              best(function() writeAlignments(placed, bam))))
writeLines(c("| alignPairs() | 2000 pairs of ~150 bases | 1113 reads of 35 on 5386 bases |",
             "| --- | --- | --- |", rows, "",
             "| writeAlignments() of the 1113 reads | seconds |", "| --- | --- |", writes))
