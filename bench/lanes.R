# The lane fills on one thread: nanoseconds a cell of the forward alone
# (pairLogLik) and of forward and backward with expected counts (one
# Baum-Welch round's counts), for 2000 pairs of about 150 bases and of
# about 1000, under each type; best of `runs` runs. To compare two
# builds, run it in turn against each library:
#   R_LIBS=<lib>:<deps> Rscript bench/lanes.R [runs]
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "pairs.R"))
})
suppressPackageStartupMessages(library(varloHMM))
args <- commandArgs(TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 5L

set.seed(7)
model <- pairHMM(emission = 0.8, deltaI = 0.03, deltaD = 0.03, epsilonI = 0.5, epsilonD = 0.5)
sets <- list(short = homologousPairs(model, 2000, 150), long = homologousPairs(model, 2000, 1000))
best <- function(f) min(replicate(runs, system.time(f())[["elapsed"]]))
counts <- get("expectedCounts", asNamespace("varloHMM"))
encode <- get("encodePairs", asNamespace("varloHMM"))
flank <- get("flankParameter", asNamespace("varloHMM"))
for (name in names(sets)) {
  p <- sets[[name]]
  cells <- sum(as.numeric(nchar(p$seq1)) * nchar(p$seq2))
  enc <- encode(p$seq1, p$seq2, TRUE, model$other, quote(bench()))
  for (type in c("global", "local", "global-local")) {
    eta <- flank(model, type, enc)
    fw <- best(function() pairLogLik(p$seq1, p$seq2, model, type, threads = 1))
    bw <- best(function() counts(enc, model, type, eta, 1L))
    cat(sprintf("%-5s %-12s forward %6.2f ns/cell   counts %6.2f ns/cell\n", name, type,
                1e9 * fw / cells, 1e9 * bw / cells))
  }
}
