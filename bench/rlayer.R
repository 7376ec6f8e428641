# The R layer of alignPairs() around the engine: time and memory.
# - 2000 homologous pairs of about 150 bases: alignPairs() against one
#   engineAlign() call on codes made beforehand, on 1 and 8 threads (best
#   of 5 runs), so the difference is what reading the sequences, chunking
#   and building the result cost.
# - 1,000,000 pairs of 150 bases through alignPairs() in a fresh process:
#   the peak memory of the call against the size of its input (two
#   character vectors) and of its result.
# The figures are written to bench/rlayer.md.
# Run from a clone: Rscript bench/rlayer.R [--quick]   (--quick: 100,000 pairs)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
root <- varlo_root()
memory <- memoryRunOrSetup(root)
library(varloHMM)
if (length(memory) == 1) {
  count <- as.integer(memory)
  set.seed(1)
  baseline <- kb("VmRSS")
  random <- function() vapply(seq_len(count), function(k)
    rawToChar(as.raw(c(65L, 67L, 71L, 84L))[sample.int(4L, 150L, TRUE)]), "")
  seq1 <- random()
  seq2 <- random()
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  start <- kb("VmRSS")
  res <- alignPairs(seq1, seq2, threads = 8)
  peak <- kb("VmHWM")
  input <- as.numeric(object.size(seq1) + object.size(seq2))
  result <- as.numeric(object.size(res))
  # The result keeps the distinct strings of its input, which share their
  # bytes with it; object.size() counts them all the same.
  kept <- attr(res, "sequences")
  shared <- if (is.character(kept$seqs1))
    as.numeric(object.size(kept$seqs1) + object.size(kept$seqs2)) -
      8 * (length(kept$seqs1) + length(kept$seqs2)) else 0
  cat(start - baseline, peak - start, input, result, result - shared, "\n")
  quit(save = "no")
}

quick <- "--quick" %in% commandArgs(TRUE)
set.seed(11)
pairs <- simulatePairs(pairHMM(tau = 1 / 150), 2000)
best <- function(f, runs = 5) min(replicate(runs, system.time(f())[["elapsed"]]))
encoded <- varloHMM:::encodePairs(pairs$seq1, pairs$seq2, TRUE, "refuse", NULL)
tables <- varloHMM:::engineTables(pairHMM(), "global", "logodds")
engineAlign <- asNamespace("varloHMM")$engineAlign
times <- sapply(c(1L, 8L), function(threads) c(
  engine = best(function() engineAlign(encoded$seqs1, encoded$index1, encoded$seqs2,
                                       encoded$index2, tables, threads)),
  alignPairs = best(function() alignPairs(pairs$seq1, pairs$seq2, threads = threads))))

count <- if (quick) 1e5 else 1e6
out <- system2(file.path(R.home("bin"), "Rscript"),
               c(shQuote(file.path(root, "bench", "rlayer.R")), paste0("--memory=", count)),
               stdout = TRUE)
figures <- as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]])
mb <- function(x) sprintf("%.0f MB", x / 1e6)
lines <- c(
  "# The R layer around the engine",
  "",
  sprintf("2000 pairs of about 150 bases (%d in all), best of 5 runs, seconds:",
          sum(nchar(pairs$seq1))),
  "",
  "| threads | engineAlign() on codes | alignPairs() | R layer per pair |",
  "| --- | --- | --- | --- |",
  sprintf("| %d | %.4f | %.4f | %.1f us |", c(1L, 8L), times["engine", ], times["alignPairs", ],
          1e6 * (times["alignPairs", ] - times["engine", ]) / 2000),
  "",
  sprintf("%s pairs of 150 bases through alignPairs() on 8 threads, in a fresh process:", format(count, big.mark = ",")),
  "",
  paste("| input (two character vectors) | result (object.size) | result less the input's",
        "strings it keeps | peak during the call, above the input | ratio to input + result |",
        "ratio to input + result less the strings |"),
  "| --- | --- | --- | --- | --- | --- |",
  sprintf("| %s | %s | %s | %s | %.2f | %.2f |", mb(figures[3]), mb(figures[4]), mb(figures[5]),
          mb(figures[2]), (figures[2] + figures[1]) / (figures[3] + figures[4]),
          (figures[2] + figures[1]) / (figures[3] + figures[5])),
  "",
  sprintf("Measured %s on %d cores available, a shared machine (`Rscript bench/rlayer.R`).",
          format(Sys.Date()), parallelly::availableCores()))
writeLines(lines, file.path(root, "bench", "rlayer.md"))
writeLines(lines)
