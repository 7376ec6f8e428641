# The engine of varloHMM against its targets, side by side in one run:
# - 2000 homologous pairs of about 150 bases: one engineAlign() call on 1 and
#   on 8 threads (and alignPairs(), end to end), against Biostrings'
#   pairwiseAlignment() of all of them in one vectorised call;
# - 1,000,000 pairs of 150 bases: the peak memory of the call, in a fresh
#   process, against the size of its input and of its result;
# - one 20000 x 20000 global pair against varlo's calculatevarlo(), on 1 and
#   on 8 threads.
# Times are the best of several runs (the machine is shared); the figures
# are written to bench/hmm.md.
# Run from a clone: Rscript bench/hmm.R [--quick]   (--quick: 100,000 pairs
# for the memory row)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
root <- varlo_root()
memory <- memoryRunOrSetup(root)
library(varloHMM)
engineAlign <- asNamespace("varloHMM")$engineAlign
engineTables <- asNamespace("varloHMM")$engineTables
codes <- function(s) lapply(s, function(x) as.raw(match(strsplit(x, "")[[1]], c("A", "C", "G", "T")) - 1L))
quick <- "--quick" %in% commandArgs(TRUE)

if (length(memory) == 1) {
  # The pairs, 10000 at a time, so that making them leaves little behind.
  count <- as.integer(memory)
  set.seed(1)
  baseline <- kb("VmRSS")
  make <- function() unlist(lapply(seq_len(count / 10000), function(chunk) {
    r <- as.raw(sample.int(4L, 150L * 10000L, TRUE) - 1L)
    lapply(seq_len(10000), function(k) r[(k - 1L) * 150L + seq_len(150)])
  }), recursive = FALSE)
  seqs1 <- make()
  seqs2 <- make()
  index <- seq_len(count)
  tables <- engineTables(pairHMM(), "global", "logodds")
  invisible(gc())
  # Linux's high-water mark, reset to the current size by writing 5 to clear_refs.
  writeLines("5", "/proc/self/clear_refs")
  start <- kb("VmRSS")
  res <- engineAlign(seqs1, index, seqs2, index, tables, 8L)
  peak <- kb("VmHWM")
  input <- as.numeric(object.size(seqs1) + object.size(seqs2) + object.size(index))
  result <- as.numeric(object.size(res))
  cat(start - baseline, peak - baseline, input, result, "\n")
  quit(save = "no")
}

best <- function(f, runs) min(replicate(runs, system.time(f())[["elapsed"]]))
rows <- list()
add <- function(...) rows[[length(rows) + 1]] <<- data.frame(..., stringsAsFactors = FALSE)

# 1. Many short pairs.
set.seed(11)
model <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5)
pairs <- homologousPairs(model, 2000, 150)
s1 <- codes(pairs$seq1)
s2 <- codes(pairs$seq2)
index <- seq_along(s1)
tables <- engineTables(model, "global", "logodds")
have_biostrings <- requireNamespace("Biostrings", quietly = TRUE)
biostrings <- NA
if (have_biostrings) {
  substitution <- Biostrings::nucleotideSubstitutionMatrix(match = 1, mismatch = -1, baseOnly = TRUE)
  A <- Biostrings::DNAStringSet(pairs$seq1)
  B <- Biostrings::DNAStringSet(pairs$seq2)
  biostrings <- best(function() Biostrings::pairwiseAlignment(A, B, type = "global",
    substitutionMatrix = substitution, gapOpening = 5, gapExtension = 2), 3)
}
# 20 calls a run: one call takes a few milliseconds, near the clock's step.
many <- function(f) best(function() for (r in 1:20) f(), 5) / 20
timing <- data.frame(what = c("Biostrings pairwiseAlignment(), one call", "engineAlign(), 1 thread",
                              "engineAlign(), 8 threads", "alignPairs(), 1 thread",
                              "alignPairs(), 8 threads"),
                     seconds = c(biostrings,
                                 many(function() engineAlign(s1, index, s2, index, tables, 1L)),
                                 many(function() engineAlign(s1, index, s2, index, tables, 8L)),
                                 many(function() alignPairs(pairs$seq1, pairs$seq2, model, threads = 1)),
                                 many(function() alignPairs(pairs$seq1, pairs$seq2, model, threads = 8))))
timing$pairs_per_second <- round(2000 / timing$seconds)
timing$vs_biostrings <- round(biostrings / timing$seconds, 1)
print(timing)

# 2. Memory of a million pairs, in a fresh process.
count <- if (quick) 100000 else 1000000
out <- system2(file.path(R.home("bin"), "Rscript"),
               c(shQuote(file.path(root, "bench", "hmm.R")), sprintf("--memory=%d", count)),
               stdout = TRUE)
figures <- as.numeric(strsplit(trimws(out[length(out)]), " +")[[1]])
mem <- data.frame(pairs = count, input_MB = figures[3] / 1e6, result_MB = figures[4] / 1e6,
                  before_call_MB = figures[1] / 1e6, peak_MB = figures[2] / 1e6)
mem$peak_vs_input_and_result <- round(mem$peak_MB / (mem$input_MB + mem$result_MB), 2)
print(mem)

# 3. One long pair.
set.seed(20000)
a <- paste(sample(c("A", "C", "G", "T"), 20000, TRUE), collapse = "")
b <- paste(sample(c("A", "C", "G", "T"), 20000, TRUE), collapse = "")
args <- varloArguments(model, scale = "logodds")
long <- do.call(rbind, lapply(c(1L, 8L), function(threads) {
  options(varlo.threads = threads)
  v <- best(function() do.call(varlo::calculatevarlo, c(list(a, b), args)), 3)
  e <- best(function() engineAlign(codes(a), 1L, codes(b), 1L, tables, threads), 3)
  data.frame(threads = threads, varlo_seconds = v, engine_seconds = e, engine_vs_varlo = round(e / v, 3))
}))
options(varlo.threads = NULL)
print(long)

table <- function(x) c(paste("|", paste(names(x), collapse = " | "), "|"),
                       paste("|", paste(rep("---", ncol(x)), collapse = " | "), "|"),
                       apply(format(x, digits = 4), 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
writeLines(c("# The engine against its targets", "",
             sprintf("`Rscript bench/hmm.R`%s, %s; best of several runs on a shared machine.",
                     if (quick) " --quick" else "", format(Sys.time(), "%Y-%m-%d")), "",
             "## 2000 pairs of about 150 bases (global, log-odds, with paths)", "", table(timing), "",
             "## Peak memory of one call (8 threads), above the fresh process", "", table(mem), "",
             "## One 20000 x 20000 global pair", "", table(long)),
           file.path(root, "bench", "hmm.md"))
