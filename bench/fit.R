# Parameter recovery of fitPairHMM(): 400 pairs drawn with simulatePairs()
# from a known model (tau = 1/300, so about 300 bases a pair on average) at
# three divergences, fitted from the defaults of pairHMM(). It prints the
# truth, the fit and the errors: relative for the four gap parameters and
# tau, absolute (the largest) for the 16 pair probabilities of M.
# Run from a clone: Rscript bench/fit.R (it writes bench/fit.md too)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
varlo_setup("Rcpp", varlo_root())
library(varlo)

settings <- list(
  low = list(identity = 0.9, delta = 0.01, epsilon = 0.5),
  moderate = list(identity = 0.8, delta = 0.03, epsilon = 0.5),
  high = list(identity = 0.7, delta = 0.05, epsilon = 0.5))
rows <- list()
for (name in names(settings)) {
  s <- settings[[name]]
  truth <- pairHMM(emission = s$identity, deltaI = s$delta, deltaD = s$delta,
                   epsilonI = s$epsilon, epsilonD = s$epsilon, tau = 1 / 300)
  set.seed(1)
  pairs <- simulatePairs(truth, 400)
  time <- system.time(fit <- fitPairHMM(pairs$seq1, pairs$seq2))[["elapsed"]]
  relative <- (coef(fit) - coef(truth)) / coef(truth)
  rows[[name]] <- data.frame(
    divergence = name, identity = s$identity, bases = round(mean(nchar(pairs$seq1))),
    parameter = names(coef(truth)), truth = signif(coef(truth), 3), fitted = signif(coef(fit), 3),
    error = sprintf("%+.1f%%", 100 * relative),
    pairError = signif(max(abs(fit$emission - truth$emission)), 2),
    rounds = fit$iterations, converged = fit$converged, seconds = round(time, 2))
}
table <- do.call(rbind, rows)
moderate <- table[table$divergence == "moderate" & table$parameter != "tau", ]
out <- c(capture.output(print(table, row.names = FALSE)), "",
         sprintf("Moderate case: largest gap error %.1f%% (limit 25%%), largest pair error %.4f (limit 0.02)",
                 100 * max(abs((moderate$fitted - moderate$truth) / moderate$truth)),
                 moderate$pairError[1]))
writeLines(out)
writeLines(c("# Parameter recovery of fitPairHMM()", "", "`Rscript bench/fit.R`:", "", "```", out, "```"),
           file.path(varlo_root(), "bench", "fit.md"))
