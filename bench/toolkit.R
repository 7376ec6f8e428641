# Overhead and scaling of alignPairs(): 2000 homologous pairs of about 150
# bases, against a bare loop of calculatevarlo() with the same arguments,
# then on plan(multicore, workers = 2), then on a multisession plan, where
# it must raise no warning. Times are the best of several runs; the
# figures are written to bench/toolkit.md.
# Run from a clone: Rscript bench/toolkit.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
  source(file.path(dirname(file), "pairs.R"))
})
root <- varlo_root()
varlo_setup(c("Rcpp", "future", "future.apply"), root)
library(varlo)

set.seed(11)
model <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5)
pairs <- homologousPairs(model, 2000, 150)
seq1 <- pairs$seq1
seq2 <- pairs$seq2
a <- varloArguments(model, scale = "logodds")
bare <- function() {
  out <- vector("list", length(seq1))
  for (k in seq_along(seq1))
    out[[k]] <- calculatevarlo(seq1[k], seq2[k], a$tau, a$emissionM, a$emissionI, a$emissionD,
                               a$deltaI, a$deltaD, a$epsilonI, a$epsilonD)
  out
}
best <- function(f, runs) min(replicate(runs, system.time(f())[["elapsed"]]))

# Same scores and paths as the bare loop, first.
reference <- bare()
sequential <- alignPairs(seq1, seq2, model)
stopifnot(identical(sequential$score, vapply(reference, `[[`, 0, "V")),
          identical(sequential$path, vapply(reference, function(r) paste(r$path, collapse = ""), "")))

tBare <- best(bare, 9)
tSeq <- best(function() alignPairs(seq1, seq2, model), 9)

future::plan(future::multicore, workers = 2)
stopifnot(identical(alignPairs(seq1, seq2, model), sequential))
tMulticore <- best(function() alignPairs(seq1, seq2, model), 9)
# Ten times the pairs, where the start-up of the workers weighs less.
many1 <- rep(seq1, 10)
many2 <- rep(seq2, 10)
tManyMulticore <- best(function() alignPairs(many1, many2, model), 3)
future::plan(future::sequential)
tManySeq <- best(function() alignPairs(many1, many2, model), 3)

# Warnings on a multisession plan: alignPairs() against the plain advice of
# future_lapply() over calculatevarlo().
future::plan(future::multisession, workers = 2)
collect <- function(expr) {
  found <- character(0)
  value <- withCallingHandlers(expr, warning = function(w) {
    found <<- c(found, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = found)
}
toolkit <- collect(alignPairs(seq1, seq2, model))
stopifnot(identical(toolkit$value, sequential))
plain <- collect(future.apply::future_lapply(seq_along(seq1), function(k)
  varlo::calculatevarlo(seq1[k], seq2[k], a$tau, a$emissionM, a$emissionI, a$emissionD,
                        a$deltaI, a$deltaD, a$epsilonI, a$epsilonD)))
future::plan(future::sequential)

cells <- sum(as.numeric(nchar(seq1)) * nchar(seq2))
lines <- c(
  sprintf("pairs: %d, mean lengths %.1f and %.1f bases, %.3g cells", length(seq1),
          mean(nchar(seq1)), mean(nchar(seq2)), cells),
  sprintf("bare loop of calculatevarlo():        %.3f s", tBare),
  sprintf("alignPairs(), sequential:             %.3f s  (%.2fx the bare loop)", tSeq, tSeq / tBare),
  sprintf("alignPairs(), multicore, 2 workers:   %.3f s  (%.2fx the sequential throughput)",
          tMulticore, tSeq / tMulticore),
  sprintf("20000 pairs: sequential %.3f s, multicore with 2 workers %.3f s (%.2fx)", tManySeq,
          tManyMulticore, tManySeq / tManyMulticore),
  sprintf("warnings on multisession, 2 workers: alignPairs() %d; future_lapply() over calculatevarlo() %d",
          length(toolkit$warnings), length(plain$warnings)),
  if (length(plain$warnings)) sprintf("  the latter: %s", substr(plain$warnings[1], 1, 110)))
writeLines(lines)
writeLines(c("# alignPairs() beside a bare loop of calculatevarlo()", "",
             "`Rscript bench/toolkit.R`, best of several runs:", "", "```", lines, "```"),
           file.path(root, "bench", "toolkit.md"))
