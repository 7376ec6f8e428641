# What mapping qualities cost: the 1113 reads of 35 bases of Biostrings'
# srPhiX174 on the phiX174 genome (5386 bases), global-local, aligned
# without and with mapq = TRUE, on the forward strand and on both; best of
# 7 runs on one thread, seconds. Needs Biostrings.
#   Rscript bench/mapq.R
suppressPackageStartupMessages(library(varloHMM))
phix <- callr::r(function() {
  suppressPackageStartupMessages(library(Biostrings))
  data(srPhiX174, phiX174Phage)
  list(genome = as.character(phiX174Phage[1]), reads = as.character(srPhiX174))
})
best <- function(f) min(replicate(7, system.time(f())[["elapsed"]]))
time <- function(strand, mapq)
  best(function() alignPairs(phix$genome, phix$reads, type = "global-local", strand = strand,
                             mapq = mapq, threads = 1))
rows <- vapply(c("forward", "both"), function(strand) {
  plain <- time(strand, FALSE)
  with <- time(strand, TRUE)
  sprintf("| strand = \"%s\" | %.3f | %.3f | %.1f |", strand, plain, with, with / plain)
}, "")
res <- alignPairs(phix$genome, phix$reads, type = "global-local", strand = "both", mapq = TRUE,
                  threads = 1)
writeLines(c("| srPhiX174 on phiX174 | plain | mapq = TRUE | ratio |", "| --- | --- | --- | --- |",
             rows, "", "mapq of the reads (strand = \"both\"):",
             paste(capture.output(print(table(cut(res$mapq, c(-1, 3, 10, 20, 30, 59, 60))))),
                   collapse = "\n")))
