# What base qualities cost and what they bring, on one thread, and writes
# bench/qualities.md:
# - time: 2000 pairs of about 150 bases (global) and 2000 reads of 100
#   bases on one 10000-base reference (global-local), best of 5 runs,
#   without and with qualities;
# - accuracy: reads simulated with the errors their qualities say (each
#   base wrong with probability 10^(-Q/10)), most of them of high quality
#   and the last bases of some of them poor, as sequencers give them; the
#   share of reads whose alignment is the true one (CIGAR and place), and
#   of reads given a gap they do not have, without and with qualities.
#   Rscript bench/qualities.R
suppressPackageStartupMessages(library(varloHMM))
set.seed(7)
dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
phred <- function(q) vapply(q, function(v) intToUtf8(v + 33L), "")
best <- function(f) min(replicate(5, system.time(f())[["elapsed"]]))

# Time.
x <- vapply(sample(140:160, 2000, TRUE), dna, "")
y <- vapply(x, function(s) {
  b <- strsplit(s, "")[[1]]
  hit <- runif(length(b)) < 0.1
  b[hit] <- sample(c("A", "C", "G", "T", "", "AC"), sum(hit), TRUE)
  paste(b, collapse = "")
}, "", USE.NAMES = FALSE)
qy <- vapply(nchar(y), function(n) intToUtf8(sample(c(2, 12, 23, 37), n, TRUE) + 33L), "")
ref <- dna(10000)
at <- sample(9900, 2000, TRUE)
reads <- substring(ref, at, at + 99)
qr <- vapply(seq_along(reads), function(k) intToUtf8(sample(c(2, 12, 23, 37), 100, TRUE) + 33L),
             "")
times <- rbind(
  c("2000 pairs of ~150 bases, global",
    sprintf("%.3f", best(function() alignPairs(x, y, threads = 1))),
    sprintf("%.3f", best(function() alignPairs(x, y, threads = 1, qualities = qy)))),
  c("2000 reads of 100 on 10000 bases, global-local",
    sprintf("%.3f", best(function() alignPairs(ref, reads, type = "global-local", threads = 1))),
    sprintf("%.3f", best(function() alignPairs(ref, reads, type = "global-local", threads = 1,
                                               qualities = qr)))))

# Accuracy. Each read is 100 bases of a 2000-base reference, with a true
# deletion of 2 bases in a third of them; qualities are Q37 but for a tail of
# Q2 to Q12 over the last 5 to 25 bases in half of them, and each base is
# wrong as its quality says.
ref2 <- dna(2000)
n <- 4000
truth <- data.frame(start = sample(1800, n, TRUE), del = runif(n) < 1 / 3,
                    tail = ifelse(runif(n) < 0.5, sample(5:25, n, TRUE), 0L))
sim <- lapply(seq_len(n), function(k) {
  s <- truth$start[k]
  b <- strsplit(substr(ref2, s, s + 101), "")[[1]]
  cigar <- "100M"
  if (truth$del[k]) {
    cut <- sample(30:70, 1)
    b <- b[-(cut + 1:2)]
    cigar <- sprintf("%dM2D%dM", cut, 100 - cut)
  }
  b <- b[1:100]
  q <- rep(37L, 100)
  if (truth$tail[k]) q[(101 - truth$tail[k]):100] <- sample(2:12, truth$tail[k], TRUE)
  wrong <- runif(100) < 10^(-q / 10)
  b[wrong] <- vapply(b[wrong], function(v) sample(setdiff(c("A", "C", "G", "T"), v), 1), "")
  list(read = paste(b, collapse = ""), qual = intToUtf8(q + 33L), cigar = cigar)
})
readsA <- vapply(sim, `[[`, "", "read")
qualsA <- vapply(sim, `[[`, "", "qual")
want <- vapply(sim, `[[`, "", "cigar")
score <- function(res) {
  right <- res$cigar == want & res$start1 == truth$start
  gaps <- !truth$del & grepl("[ID]", res$cigar)
  tails <- truth$tail > 0
  c(all = mean(right), `poor tails` = mean(right[tails]), `false gaps` = sum(gaps))
}
plain <- alignPairs(ref2, readsA, type = "global-local", cigar = "M", threads = 1)
weighed <- alignPairs(ref2, readsA, type = "global-local", cigar = "M", threads = 1,
                      qualities = qualsA)
acc <- rbind(without = score(plain), with = score(weighed))

lines <- c("| alignPairs(), 1 thread | without qualities, s | with qualities, s |",
           "| --- | ---: | ---: |", sprintf("| %s | %s | %s |", times[, 1], times[, 2], times[, 3]),
           "",
           sprintf("%d reads of 100 bases on 2000 (a third with a true 2-base deletion, half with a poor tail):", n),
           "",
           "| | true alignment, all reads | true alignment, reads with a poor tail | reads without a deletion given a gap |",
           "| --- | ---: | ---: | ---: |",
           sprintf("| %s qualities | %.4f | %.4f | %d |", rownames(acc), acc[, 1], acc[, 2],
                   as.integer(acc[, 3])))
writeLines(lines)
out <- file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
                                                   value = TRUE)[1])), "qualities.md")
writeLines(lines, out)
