# What the posterior brings, and what it costs.
# 1. Accuracy: at 90%, 80% and 70% identity (400 pairs of about 300 bases,
#    as in bench/fit.R), the sensitivity (share of the true pairs of bases
#    that an alignment finds) of the Viterbi path and of the maximum
#    expected accuracy path (decode = "posterior"), both under the model
#    that Baum-Welch fits to the pairs, with a bootstrap 95% interval of the
#    difference (pairs resampled, 2000 draws).
# 2. Speed: nanoseconds a cell of the Viterbi engine, the forward alone,
#    forward and backward with expected counts (a Baum-Welch round), and
#    the posterior decode, on 1 and 8 threads, best of 5 runs.
# 3. Long pairs: the forward of a 100000 x 100000 pair (finite, so no
#    underflow), and the expected counts of a 20000 x 20000 pair, with the
#    peak memory of a fresh R process during the call.
# Run from a clone: Rscript bench/posterior.R [accuracy] [speed] [long]
# (all three by default; it writes bench/posterior.md).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_setup(root = root)
library(varloHMM)
parts <- commandArgs(TRUE)
if (length(parts) == 0) parts <- c("accuracy", "speed", "long")
out <- character(0)
say <- function(...) {
  line <- paste0(...)
  cat(line, "\n", sep = "")
  out <<- c(out, line)
}

# The pairs of bases a path aligns, as keys i * 2^20 + j.
pairedCells <- function(path, start1, start2) {
  s <- strsplit(path, "")[[1]]
  i <- start1 - 1 + cumsum(s != "D")
  j <- start2 - 1 + cumsum(s != "I")
  (i * 2^20 + j)[s == "M"]
}
found <- function(truth, res) {
  mapply(function(tp, p, a, b) sum(pairedCells(p, a, b) %in% pairedCells(tp, 1, 1)),
         truth$path, res$path, res$start1, res$start2)
}

if ("accuracy" %in% parts) {
  say("Sensitivity (%): the share of the true pairs of bases found, 400 pairs each, seed 1.")
  say("Viterbi paths under the defaults of pairHMM(), under the truth, under the Viterbi-trained")
  say("and the Baum-Welch fits; then the MEA paths (decode = \"posterior\") under the Baum-Welch")
  say("fit, and their gain over the Viterbi paths under that fit with a bootstrap 95% interval.")
  say(sprintf("%-9s %9s %8s %11s %8s %8s %8s %18s", "identity", "defaults", "truth", "Viterbi-fit",
              "BW-fit", "BW-MEA", "gain", "95% interval"))
  for (s in list(c(0.9, 0.01), c(0.8, 0.03), c(0.7, 0.05))) {
    truth <- pairHMM(emission = s[1], deltaI = s[2], deltaD = s[2], epsilonI = 0.5,
                     epsilonD = 0.5, tau = 1 / 300)
    set.seed(1)
    pairs <- simulatePairs(truth, 400)
    fit <- fitPairHMM(pairs$seq1, pairs$seq2)
    vfit <- fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi")
    total <- nchar(gsub("[ID]", "", pairs$path))
    share <- function(k) 100 * sum(k) / sum(total)
    others <- vapply(list(pairHMM(), truth, vfit), function(m)
      share(found(pairs, alignPairs(pairs$seq1, pairs$seq2, m))), 0)
    vit <- found(pairs, alignPairs(pairs$seq1, pairs$seq2, fit))
    mea <- found(pairs, alignPairs(pairs$seq1, pairs$seq2, fit, decode = "posterior"))
    set.seed(2)
    boot <- replicate(2000, {
      k <- sample.int(length(total), replace = TRUE)
      100 * (sum(mea[k]) - sum(vit[k])) / sum(total[k])
    })
    ci <- stats::quantile(boot, c(0.025, 0.975))
    say(sprintf("%-9s %9.2f %8.2f %11.2f %8.2f %8.2f %+8.2f   [%+.2f, %+.2f]",
                paste0(100 * s[1], "%"), others[1], others[2], others[3], share(vit), share(mea),
                share(mea) - share(vit), ci[1], ci[2]))
  }
  say("")
}

if ("speed" %in% parts) {
  truth <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5,
                   tau = 1 / 300)
  set.seed(1)
  sim <- simulatePairs(truth, 400)
  p <- varloHMM:::encodePairs(sim$seq1, sim$seq2, TRUE, "refuse", NULL)
  cells <- sum(as.numeric(nchar(sim$seq1)) * nchar(sim$seq2))
  say(sprintf("Nanoseconds a cell, 400 pairs of about 300 bases (%.3g cells), best of 5 rounds",
              cells))
  say("that run each engine in turn, so that the machine's drift reaches all of them alike; then")
  say("64 reads of 1000 bases in sequences of 3000 (global-local, 1.92e+08 cells):")
  say(sprintf("%-13s %7s %8s %8s %12s %8s %12s", "type", "threads", "Viterbi", "forward",
              "fwd+bwd+cnt", "decode", "fb/Viterbi"))
  # Then reads in longer sequences (global-local): 64 reads of 1000 bases,
  # a quarter of whose bases (copied from a sequence of 3000) drawn afresh.
  set.seed(2)
  x <- vapply(1:64, function(k) paste(sample(c("A", "C", "G", "T"), 3000, TRUE), collapse = ""), "")
  y <- vapply(x, function(s) {
    b <- strsplit(substr(s, 1001, 2000), "")[[1]]
    at <- sample.int(1000, 250)
    b[at] <- sample(c("A", "C", "G", "T"), 250, TRUE)
    paste(b, collapse = "")
  }, "", USE.NAMES = FALSE)
  reads <- varloHMM:::encodePairs(x, y, TRUE, "refuse", NULL)
  runs <- list(list("global", p, cells), list("local", p, cells),
               list("global-local", p, cells), list("reads (g-l)", reads, 64 * 3e6))
  for (r in runs) {
    type <- if (r[[1]] == "reads (g-l)") "global-local" else r[[1]]
    q <- r[[2]]
    tables <- varloHMM:::engineTables(truth, type, "log", 1 / 301)
    engines <- list(varloHMM:::engineAlign, varloHMM:::engineLogLik, varloHMM:::engineCounts,
                    varloHMM:::enginePosterior)
    for (threads in c(1L, 8L)) {
      rounds <- replicate(5, vapply(engines, function(engine) system.time(
        engine(q$seqs1, q$index1, q$seqs2, q$index2, tables, threads))[["elapsed"]], 0))
      times <- apply(rounds, 1, min)
      v <- times[1]
      f <- times[2]
      fb <- times[3]
      d <- times[4]
      ns <- 1e9 / r[[3]]
      say(sprintf("%-13s %7d %8.2f %8.2f %12.2f %8.2f %11.1fx", r[[1]], threads, v * ns, f * ns,
                  fb * ns, d * ns, fb / v))
    }
  }
  say("")
}

if ("long" %in% parts) {
  # Each in a fresh R process, so that its peak resident memory is the call's.
  child <- function(expr) {
    script <- tempfile(fileext = ".R")
    writeLines(c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
                 "library(varloHMM)",
                 sprintf("source(%s)", deparse(file.path(root, "bench", "pairs.R"))),
                 "peak <- function() kb('VmHWM')",
                 "set.seed(3)",
                 "random <- function(n) paste(sample(c('A','C','G','T'), n, TRUE), collapse = '')",
                 expr), script)
    system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  }
  say("Long pairs, one call in a fresh R process:")
  say(child(c(
    "x <- random(1e5); y <- paste0(substr(x, 1, 50000), random(100), substr(x, 50101, 1e5))",
    "t <- system.time(ll <- pairLogLik(x, y, threads = 1))[['elapsed']]",
    "cat(sprintf('100000 x 100000 forward: log-likelihood %.2f (finite: %s), %.1f s, %.2f ns a cell', ll, is.finite(ll), t, t / 1e10 * 1e9))")))
  say(child(c(
    "x <- random(20000); y <- paste0(substr(x, 1, 10000), random(50), substr(x, 10051, 20000))",
    "p <- varloHMM:::encodePairs(x, y, TRUE, 'refuse', NULL)",
    "tables <- varloHMM:::engineTables(pairHMM(), 'global', 'log')",
    "invisible(gc()); before <- peak()",
    "t <- system.time(r <- varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L, tables, 1L))[['elapsed']]",
    "cat(sprintf('20000 x 20000 expected counts (forward, backward, checkpoints): %.1f s, peak memory growth %.0f MB (the process peaked at %.0f MB)', t, (peak() - before) / 1e6, peak() / 1e6))")))
  say("")
}

writeLines(c("# Posterior decoding and the cost of the probabilities", "",
             "`Rscript bench/posterior.R` (R 4.2.2, x86_64; timings are the best of several runs on a",
             "machine shared with other work). The forward and the expected counts of pairs of up",
             "to 4096 bases, of every type, run eight pairs a batch, one pair per vector lane (a row",
             "of the flanked types, and of a divergent global pair, scaled along its columns as",
             "well); longer pairs and the posterior decode run on anti-diagonals:", "", "```", out,
             "```"),
           file.path(root, "bench", "posterior.md"))
