# Parameter recovery of fitPairHMM(): 400 pairs drawn with simulatePairs()
# from a known model (tau = 1/300, so about 300 bases a pair on average) at
# three divergences, fitted from the defaults of pairHMM() by Baum-Welch
# and by Viterbi training. It prints the truth, the fits and the errors:
# relative for the four gap parameters and tau, absolute (the largest) for
# the 16 pair probabilities of M; the forward log-likelihood of the pairs
# under the truth and under each fit; and the time of one Baum-Welch round
# on one thread.
# Run from a clone: Rscript bench/fit.R (it writes bench/fit.md too)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
varlo_setup(root = varlo_root())
library(varloHMM)

settings <- list(
  low = list(identity = 0.9, delta = 0.01, epsilon = 0.5),
  moderate = list(identity = 0.8, delta = 0.03, epsilon = 0.5),
  high = list(identity = 0.7, delta = 0.05, epsilon = 0.5))
rows <- list()
likelihoods <- list()
rounds <- list()
for (name in names(settings)) {
  s <- settings[[name]]
  truth <- pairHMM(emission = s$identity, deltaI = s$delta, deltaD = s$delta,
                   epsilonI = s$epsilon, epsilonD = s$epsilon, tau = 1 / 300)
  set.seed(1)
  pairs <- simulatePairs(truth, 400)
  ll <- c(truth = sum(pairLogLik(pairs$seq1, pairs$seq2, truth, threads = 1)))
  for (method in c("baumwelch", "viterbi")) {
    time <- system.time(fit <- fitPairHMM(pairs$seq1, pairs$seq2, method = method,
                                          threads = 1))[["elapsed"]]
    relative <- (coef(fit) - coef(truth)) / coef(truth)
    rows[[paste(name, method)]] <- data.frame(
      divergence = name, method = method, parameter = names(coef(truth)),
      truth = signif(coef(truth), 3), fitted = signif(coef(fit), 3),
      error = sprintf("%+.1f%%", 100 * relative),
      pairError = signif(max(abs(fit$emission - truth$emission)), 2),
      rounds = fit$iterations, converged = fit$converged, seconds = round(time, 2))
    ll[[method]] <- as.numeric(logLik(fit))
  }
  likelihoods[[name]] <- ll
  # One round: the expected counts of the 400 pairs and the new model.
  best <- min(replicate(5, system.time(fitPairHMM(pairs$seq1, pairs$seq2, maxit = 1,
                                                  threads = 1))[["elapsed"]]))
  rounds[[name]] <- c(bases = mean(nchar(pairs$seq1)), seconds = best)
}
table <- do.call(rbind, rows)
bw <- table[table$method == "baumwelch", ]
gapRows <- bw$parameter != "tau"
worstGap <- max(abs((bw$fitted - bw$truth) / bw$truth)[gapRows])
ll <- do.call(rbind, likelihoods)
out <- c(capture.output(print(table, row.names = FALSE)), "",
         "Forward log-likelihood of the 400 pairs under the truth and each fit:",
         capture.output(print(round(ll, 1))), "",
         sprintf("Baum-Welch: largest gap-parameter error %.1f%% (target 5%%), largest pair error %.4f (target 0.005)",
                 100 * worstGap, max(bw$pairError)),
         sprintf("One Baum-Welch round on 400 pairs, one thread, best of 5: %s s (target 1 s)",
                 paste(sprintf("%s %.2f", names(rounds), vapply(rounds, `[[`, 0, "seconds")),
                       collapse = ", ")))
writeLines(out)
writeLines(c("# Parameter recovery of fitPairHMM()", "", "`Rscript bench/fit.R`:", "", "```", out, "```"),
           file.path(varlo_root(), "bench", "fit.md"))
