# What the numbers of varloHMM are, on pairs of growing length, under the
# defaults of pairHMM():
# - homologous pairs (drawn from the defaults, cut to about n columns) and
#   random pairs of n bases each: the Viterbi score on the log-odds scale,
#   its logProb, the score on the natural-log scale, and the forward
#   log-likelihood of pairLogLik(), for each type;
# - 2000 homologous pairs of about 150 bases aligned on both scales: in how
#   many the paths differ, and whether those paths have the same logProb
#   (ties), and the largest difference between logProb of the log-odds
#   alignment and the score of the natural-log one.
# Run from a clone: Rscript bench/scores.R (it writes bench/scores.md).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
root <- varlo_root()
varlo_setup(root = root)
library(varloHMM)

model <- pairHMM()
random <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
rows <- list()
for (n in c(300, 3000, 10000)) {
  set.seed(n)
  message("pairs of ", n)
  h <- homologousPairs(model, 1, n)
  kinds <- list(homologous = c(h$seq1, h$seq2), random = c(random(n), random(n)))
  for (kind in names(kinds)) for (type in c("global", "local", "global-local")) {
    a <- kinds[[kind]][1]
    b <- kinds[[kind]][2]
    odds <- alignPairs(a, b, model, type = type)
    log <- alignPairs(a, b, model, type = type, scale = "log")
    rows[[length(rows) + 1]] <- data.frame(
      pair = kind, bases = paste(nchar(a), "x", nchar(b)), type = type,
      logodds = round(odds$score, 1), logProb = round(odds$logProb, 1),
      log = round(log$score, 1), logLik = round(pairLogLik(a, b, model, type = type), 1),
      core = odds$end1 - odds$start1 + 1)
  }
}
table <- do.call(rbind, rows)

set.seed(5)
pairs <- homologousPairs(model, 2000, 150)
odds <- alignPairs(pairs$seq1, pairs$seq2, model)
log <- alignPairs(pairs$seq1, pairs$seq2, model, scale = "log")
differ <- odds$path != log$path
gap <- abs(odds$logProb - log$score) / abs(log$score)

out <- c("Scores of one pair under pairHMM() (Viterbi; logLik is pairLogLik(), the forward):",
         capture.output(print(table, row.names = FALSE)), "",
         sprintf("2000 homologous pairs of about 150 columns: paths differ between the scales in %d;",
                 sum(differ)),
         sprintf("largest relative difference of logProb (log-odds) from score (log): %.2g",
                 max(gap)),
         sprintf("in the pairs whose paths differ, largest |logProb difference|: %.2g nats",
                 if (any(differ)) max(abs(odds$logProb - log$score)[differ]) else 0))
writeLines(out)
writeLines(c("# What the scores of varloHMM are", "",
             sprintf("`Rscript bench/scores.R`, %s:", format(Sys.Date())), "", "```", out, "```"),
           file.path(root, "bench", "scores.md"))
