# The bits of varloHMM's results on a fixed set of pairs, for every type,
# kernel, thread count and tiling: one md5 a case. A change to the engine
# that should not move a result leaves this output unchanged.
#
#   Rscript bench/fingerprint.R > before.txt   # on one build
#   Rscript bench/fingerprint.R > after.txt    # on the other
#   diff before.txt after.txt
#
# The library searched first is the one whose build is read.
suppressPackageStartupMessages(library(varloHMM))

md5 <- function(x) {
  f <- tempfile()
  on.exit(unlink(f))
  con <- file(f, "wb")
  serialize(x, con, xdr = TRUE, version = 3)
  close(con)
  unname(tools::md5sum(f))
}

set.seed(20270103)
model <- pairHMM()
dna <- function(n, prob = c(0.3, 0.2, 0.2, 0.3)) {
  paste(sample(c("A", "C", "G", "T"), n, TRUE, prob), collapse = "")
}
mutate <- function(s, rate) {
  b <- strsplit(s, "")[[1]]
  hit <- runif(length(b)) < rate
  b[hit] <- sample(c("A", "C", "G", "T", "", "AC"), sum(hit), TRUE)
  paste(b, collapse = "")
}
related <- function(n, rate) {
  x <- dna(n)
  c(x, mutate(x, rate))
}

short <- t(replicate(40, related(sample(20:300, 1), 0.15)))
short <- rbind(short, c("ACGTNRY", "ACGTTAY"), c("A", "A"), c("A", "TTTT"))
ratio <- rbind(c(strrep("A", 300), strrep("A", 3000)),
               c(dna(1000), paste(rep(dna(10), 600), collapse = "")))
long <- related(6000, 0.1)
long2 <- c(dna(5000), dna(4000))
medium <- related(2500, 0.2)

cases <- list(
  viterbi_short = function(type, th) alignPairs(short[, 1], short[, 2], model, type, threads = th),
  viterbi_long = function(type, th) alignPairs(c(long[1], long2[1]), c(long[2], long2[2]), model, type, threads = th),
  viterbi_ratio = function(type, th) alignPairs(ratio[, 1], ratio[, 2], model, type, threads = th),
  loglik_short = function(type, th) pairLogLik(short[, 1], short[, 2], model, type, threads = th),
  loglik_long = function(type, th) pairLogLik(c(long[1], long2[1]), c(long[2], long2[2]), model, type, threads = th),
  loglik_ratio = function(type, th) pairLogLik(ratio[, 1], ratio[, 2], model, type, threads = th),
  decode_short = function(type, th) alignPairs(short[, 1], short[, 2], model, type, decode = "posterior", threads = th),
  decode_medium = function(type, th) alignPairs(medium[1], medium[2], model, type, decode = "posterior", threads = th),
  posterior_medium = function(type, th) posteriorMatrix(medium[1], medium[2], model, type),
  fit_short = function(type, th) coef(fitPairHMM(short[, 1], short[, 2], model, type = type, maxit = 3, threads = th)),
  fit_long = function(type, th) coef(fitPairHMM(long[1], long[2], model, type = type, maxit = 2, threads = th)),
  fit_viterbi = function(type, th) coef(fitPairHMM(short[, 1], short[, 2], model, "viterbi", type, maxit = 3, threads = th))
)

engineColumns <- c("score", "logProb", "path", "start1", "end1", "start2", "end2", "identity",
                   "matches", "mismatches", "gapsI", "gapsD", "confidence", "meanConfidence")
configs <- expand.grid(kernel = c("best", "avx2", "portable"), threads = c(1, 3),
                       tile = c("", "64x96"), stringsAsFactors = FALSE)
for (type in c("global", "local", "global-local")) {
  for (name in names(cases)) {
    for (k in seq_len(nrow(configs))) {
      cf <- configs[k, ]
      if (cf$threads > 1 && name == "posterior_medium") next
      Sys.setenv(VARLOHMM_KERNEL = cf$kernel, VARLOHMM_TILE = cf$tile)
      value <- suppressWarnings(cases[[name]](type, cf$threads))
      # What the engine computes, not the columns the R layer adds around it.
      if (is.data.frame(value)) value <- lapply(unclass(value)[intersect(engineColumns, names(value))], unname)
      cat(sprintf("%-12s %-18s %-8s %d %-6s %s\n", type, name, cf$kernel, cf$threads,
                  if (nzchar(cf$tile)) cf$tile else "-", md5(value)))
    }
  }
}
