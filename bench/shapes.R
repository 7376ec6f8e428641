# Pairs of every ratio of lengths: 2000 pairs of 1 to 5000 bases a side,
# each length log-uniform and drawn apart, half of them homologous (the
# shorter a copy of a window of the longer, a fifth of its bases drawn
# afresh), the others unrelated. For each pair: the posteriors of one type
# (the three in turn) finite, within [0, 1], and summing to at most 1 over
# each base; the global posterior decode of every pair covering both
# sequences; the log-likelihood finite under every type; and Baum-Welch
# fitting all 2000 under each type. Prints what fails and the times.
# Run from a clone: Rscript bench/shapes.R [pairs] [threads]
# (VARLO_LIBRARY, as tools/test.R takes it, runs the packages installed
# there; it writes bench/shapes.md).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_library_or_setup(root = root)
library(varloHMM)
args <- commandArgs(TRUE)
count <- if (length(args) >= 1) as.integer(args[1]) else 2000L
threads <- if (length(args) >= 2) as.integer(args[2]) else 4L
out <- character(0)
say <- function(...) {
  line <- paste0(...)
  cat(line, "\n", sep = "")
  out <<- c(out, line)
}
bases <- c("A", "C", "G", "T")
random <- function(n) paste(sample(bases, n, TRUE), collapse = "")

set.seed(1)
len <- function() pmax(1L, as.integer(round(exp(runif(count, 0, log(5000))))))
n1 <- len()
n2 <- len()
homologous <- seq_len(count) %% 2 == 0
seq1 <- character(count)
seq2 <- character(count)
for (k in seq_len(count)) {
  if (!homologous[k]) {
    seq1[k] <- random(n1[k])
    seq2[k] <- random(n2[k])
    next
  }
  long <- random(max(n1[k], n2[k]))
  at <- sample.int(max(n1[k], n2[k]) - min(n1[k], n2[k]) + 1, 1)
  short <- strsplit(substr(long, at, at + min(n1[k], n2[k]) - 1), "")[[1]]
  redo <- sample.int(length(short), length(short) %/% 5)
  short[redo] <- sample(bases, length(redo), TRUE)
  short <- paste(short, collapse = "")
  if (n1[k] >= n2[k]) {
    seq1[k] <- long
    seq2[k] <- short
  } else {
    seq1[k] <- short
    seq2[k] <- long
  }
}
ratio <- pmax(n1, n2) / pmin(n1, n2)
say(sprintf("%d pairs, lengths 1 to 5000 (median %d), %d homologous; ratio of lengths up to %.0f, %d pairs of 1 to 10 or beyond; %d threads.",
            count, as.integer(median(c(n1, n2))), sum(homologous), max(ratio), sum(ratio >= 10),
            threads))
types <- c("global", "local", "global-local")
model <- pairHMM()

timed <- function(expr) {
  t <- system.time(value <- expr)[["elapsed"]]
  list(value = value, seconds = t)
}

# Posteriors, one type a pair in turn.
post <- timed(parallel::mclapply(seq_len(count), function(k) {
  type <- types[(k - 1) %% 3 + 1]
  p <- posteriorMatrix(seq1[k], seq2[k], model, type)
  grid <- c(p$M, p$I, p$D)
  rows <- rowSums(p$M + p$I)[-1]
  cols <- colSums(p$M + p$D)[-1]
  c(finite = all(is.finite(grid)), range = all(grid >= 0 & grid <= 1),
    sums = all(rows <= 1 + 1e-12) && all(cols <= 1 + 1e-12), logLik = is.finite(p$logLik))
}, mc.cores = threads))
checks <- do.call(rbind, post$value)
say(sprintf("posteriorMatrix(): %d of %d pairs with a NaN or Inf, %d outside [0, 1], %d summing past 1 over a base, %d with no finite logLik (%.0f s).",
            sum(!checks[, "finite"]), count, sum(!checks[, "range"]), sum(!checks[, "sums"]),
            sum(!checks[, "logLik"]), post$seconds))

decoded <- timed(alignPairs(seq1, seq2, model, "global", decode = "posterior", threads = threads))
d <- decoded$value
covers <- d$start1 == 1 & d$end1 == n1 & d$start2 == 1 & d$end2 == n2
say(sprintf("global posterior decode: %d of %d pairs cover both sequences, %d with a NaN meanConfidence (%.0f s).",
            sum(covers), count, sum(is.na(d$meanConfidence) | !is.finite(d$meanConfidence)),
            decoded$seconds))

for (type in types) {
  ll <- timed(pairLogLik(seq1, seq2, model, type, threads = threads))
  fit <- timed(tryCatch(fitPairHMM(seq1, seq2, type = type, maxit = 3, threads = threads),
                        error = function(e) conditionMessage(e)))
  fitted <- if (is.character(fit$value)) paste("stopped:", fit$value) else
    sprintf("fitted all %d pairs, logLik %.1f", fit$value$pairs, fit$value$logLik)
  say(sprintf("%-12s pairLogLik(): %d of %d finite (%.0f s); fitPairHMM(maxit = 3): %s (%.0f s).",
              type, sum(is.finite(ll$value)), count, ll$seconds, fitted, fit$seconds))
}
writeLines(c("# Pairs of every ratio of lengths", "", "`Rscript bench/shapes.R`:", "", "```",
             out, "```"), file.path(root, "bench", "shapes.md"))
