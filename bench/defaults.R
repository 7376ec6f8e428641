# How the defaults of pairHMM() were chosen: homologous pairs of about 300
# bases are drawn from 27 true models (90%, 80% and 70% identity; gap
# opening 0.01, 0.03 and 0.05; gap extension 0.3, 0.5 and 0.7), aligned
# with every model of a grid of candidates, and scored by the share of the
# true pairs of bases (the M columns of the true path) that the alignment
# found recovers. Of the candidates within 0.001 of the best mean share,
# the one with the best worst share is chosen; the defaults' own row
# follows. Run from a clone: Rscript bench/defaults.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
varlo_setup(root = varlo_root())
library(varloHMM)

# The cells (i, j) of the M columns of each path, as numbers.
pairedCells <- function(path) lapply(strsplit(path, ""), function(s) {
  i <- cumsum(s != "D")
  j <- cumsum(s != "I")
  (i * 1e6 + j)[s == "M"]
})
recovered <- function(found, true)
  mapply(function(f, t) mean(t %in% f), pairedCells(found), true)

set.seed(2024)
truths <- expand.grid(identity = c(0.9, 0.8, 0.7), delta = c(0.01, 0.03, 0.05),
                      epsilon = c(0.3, 0.5, 0.7))
data <- lapply(seq_len(nrow(truths)), function(k) {
  t <- truths[k, ]
  model <- pairHMM(emission = t$identity, deltaI = t$delta, deltaD = t$delta,
                   epsilonI = t$epsilon, epsilonD = t$epsilon)
  pairs <- homologousPairs(model, 100, 300)
  list(seq1 = pairs$seq1, seq2 = pairs$seq2, cells = pairedCells(pairs$path))
})

candidates <- expand.grid(identity = c(0.6, 0.7, 0.8, 0.9), delta = c(0.01, 0.02, 0.04),
                          epsilon = c(0.3, 0.5, 0.7), tau = c(0.002, 0.02))
score <- function(k) {
  c <- candidates[k, ]
  model <- pairHMM(emission = c$identity, deltaI = c$delta, deltaD = c$delta,
                   epsilonI = c$epsilon, epsilonD = c$epsilon, tau = c$tau)
  vapply(data, function(d) mean(recovered(alignPairs(d$seq1, d$seq2, model, threads = 1)$path, d$cells)), 0)
}
shares <- do.call(rbind, parallel::mclapply(seq_len(nrow(candidates)), score, mc.cores = 4))
candidates$mean <- rowMeans(shares)
candidates$worst <- apply(shares, 1, min)
ranked <- candidates[order(-candidates$mean), ]
close <- ranked[ranked$mean >= ranked$mean[1] - 0.001, ]
chosen <- close[which.max(close$worst), ]
default <- pairHMM()
k <- as.integer(rownames(chosen))
out <- c("Mean and worst share of true pairs of bases recovered, best candidates first:",
         capture.output(print(head(ranked, 10), row.names = FALSE, digits = 4)), "",
         "Chosen (best worst share within 0.001 of the best mean):",
         capture.output(print(chosen, row.names = FALSE, digits = 4)),
         sprintf("pairHMM() defaults: identity %g, delta %g, epsilon %g, tau %g",
                 sum(diag(default$emission)), default$deltaI, default$epsilonI, default$tau),
         capture.output(print(ranked[ranked$identity == sum(diag(default$emission)) &
                                       ranked$delta == default$deltaI &
                                       ranked$epsilon == default$epsilonI &
                                       ranked$tau == default$tau, ], row.names = FALSE,
                              digits = 4)), "",
         "Share recovered by the chosen candidate, by truth:",
         capture.output(print(cbind(truths, share = round(shares[k, ], 4)), row.names = FALSE)))
writeLines(out)
writeLines(c("# How the defaults of pairHMM() were chosen", "", "`Rscript bench/defaults.R`:", "",
             "```", out, "```"), file.path(varlo_root(), "bench", "defaults.md"))
