# Alignment accuracy on pairs that the pair HMM did not generate.
#
# The pairs come from a simulator written here in plain R, with nothing of
# varloHMM's model: a root of 300 to 1000 bases (GC 0.4 or 0.6) evolves
# along two branches into two descendants, with substitutions under HKY
# (kappa = 3) and gamma rates across sites (shape 0.5), and insertions and
# deletions whose lengths follow a power law (Zipf, exponent 1.7, 1 to 50
# bases). The branch length is set so that the expected identity of the
# homologous bases is 90%, 75% or 60%, and the indel rate so that there is
# one indel for every ten substitutions that show (0.1 x (1 - identity)
# indels a site over the tree). Each site's history is followed, so the true
# alignment is known.
#
# Each aligner aligns the same test pairs, and is scored by sensitivity (the
# share of the true pairs of bases it finds) and precision (the share of the
# pairs it gives that are true), pooled over the pairs, with 95% bootstrap
# intervals (pairs resampled). Aligners: varloHMM (Viterbi under the
# defaults; Viterbi and posterior decode under a Baum-Welch fit on separate
# training pairs; and under a fit on the test pairs themselves), and the
# peers that are installed: Biostrings' pairwiseAlignment() and EMBOSS
# needle, their substitution scores and gap costs tuned on the training
# pairs; MAFFT G-INS-i; probcons-RNA after its own EM on the training pairs.
# Then the calibration of the posterior decode's confidence per column.
#
# Run from a clone, with varloHMM (and Biostrings, for its peer) in R_LIBS:
#   R_LIBS=<library> Rscript bench/accuracy.R [pairs] [threads]
# pairs: test pairs (and as many training pairs) per identity, 30 by
# default (a few minutes); bench/accuracy.md has the full run of 200.
# threads: varloHMM's threads and the processes of the peers, 2 by default.
suppressPackageStartupMessages(library(varloHMM))
args <- commandArgs(TRUE)
npairs <- if (length(args) >= 1) as.integer(args[1]) else 30L
threads <- if (length(args) >= 2) as.integer(args[2]) else 2L
stopifnot(!is.na(npairs), npairs >= 2, !is.na(threads), threads >= 1)
identities <- c(0.9, 0.75, 0.6)
started <- Sys.time()

# ---- The simulator ---------------------------------------------------------

bases <- c("A", "C", "G", "T")

# HKY's rate matrix, scaled to one substitution a site per unit of branch
# length, with its eigen-decomposition for the transition probabilities.
hky <- function(gc, kappa = 3) {
  freq <- c((1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2)
  Q <- matrix(freq, 4, 4, byrow = TRUE)
  transitions <- rbind(c(1, 3), c(3, 1), c(2, 4), c(4, 2))
  Q[transitions] <- Q[transitions] * kappa
  diag(Q) <- 0
  diag(Q) <- -rowSums(Q)
  Q <- Q / -sum(freq * diag(Q))
  e <- eigen(Q)
  list(freq = freq, values = Re(e$values), V = Re(e$vectors), Vinv = Re(solve(e$vectors)))
}

# The expected share of identical bases at the two ends of a path of length
# t, rates drawn from a gamma of mean 1: E[exp(lambda r t)] is
# (1 - lambda t / shape)^-shape.
expectedIdentity <- function(model, t, shape = 0.5) {
  g <- (1 - model$values * t / shape)^(-shape)
  same <- vapply(1:4, function(a) sum(model$V[a, ] * g * model$Vinv[, a]), 0)
  sum(model$freq * same)
}

zipfLengths <- function(n, exponent = 1.7, longest = 50) {
  sample.int(longest, n, replace = TRUE, prob = (1:longest)^-exponent)
}

# One branch: indels as events in time (insertions before any base or at the
# end, deletions from any base on), then the substitutions of each base over
# the time it lived on the branch. Every base carries the id of the site it
# descends from; inserted bases get new ids.
nextId <- 0L
evolve <- function(seq, rate, id, t, model, indelRate, shape = 0.5) {
  born <- numeric(length(seq))
  now <- 0
  repeat {
    n <- length(seq)
    total <- indelRate / 2 * (2 * n + 1)
    now <- now + rexp(1, total)
    if (now > t) break
    k <- zipfLengths(1)
    if (runif(1) < (n + 1) / (2 * n + 1)) {
      at <- sample.int(n + 1, 1) - 1
      new <- seq_len(k)
      ids <- nextId + new
      nextId <<- nextId + k
      after <- seq_len(n) > at
      seq <- c(seq[!after], sample.int(4, k, TRUE, model$freq), seq[after])
      rate <- c(rate[!after], rgamma(k, shape, shape), rate[after])
      id <- c(id[!after], ids, id[after])
      born <- c(born[!after], rep(now, k), born[after])
    } else if (n > 0) {
      from <- sample.int(n, 1)
      gone <- from:min(n, from + k - 1)
      seq <- seq[-gone]
      rate <- rate[-gone]
      id <- id[-gone]
      born <- born[-gone]
    }
  }
  if (length(seq) > 0) {
    # P(t)[a, ] = V[a, ] diag(exp(values t)) V^-1, for each base at once.
    p <- (model$V[seq, , drop = FALSE] * exp(outer(rate * (t - born), model$values))) %*%
      model$Vinv
    p <- pmax(p, 0)
    cum <- t(apply(p, 1, cumsum))
    u <- runif(length(seq)) * cum[, 4]
    seq <- 1L + (u > cum[, 1]) + (u > cum[, 2]) + (u > cum[, 3])
  }
  list(seq = seq, rate = rate, id = id)
}

# A pair: two descendants of one root, each on a branch of t / 2. `truth1`
# gives, for each base of seq1, the base of seq2 it is aligned with (0: a
# gap); `truth2` the same for seq2.
simulatePair <- function(t, gc, indelRate, shape = 0.5) {
  model <- hky(gc)
  repeat {
    n <- sample(300:1000, 1)
    root <- list(seq = sample.int(4, n, TRUE, model$freq), rate = rgamma(n, shape, shape),
                 id = seq_len(n))
    nextId <<- n
    a <- evolve(root$seq, root$rate, root$id, t / 2, model, indelRate, shape)
    b <- evolve(root$seq, root$rate, root$id, t / 2, model, indelRate, shape)
    if (length(a$seq) > 0 && length(b$seq) > 0) break
  }
  truth1 <- match(a$id, b$id, nomatch = 0L)
  truth2 <- match(b$id, a$id, nomatch = 0L)
  paired <- truth1 > 0
  list(seq1 = paste(bases[a$seq], collapse = ""), seq2 = paste(bases[b$seq], collapse = ""),
       truth1 = truth1, truth2 = truth2, gc = gc,
       identity = mean(a$seq[paired] == b$seq[truth1[paired]]))
}

set.seed(20270103)
data <- list()
branch <- c()
for (target in identities) {
  # Both compositions give the same branch length (the model is symmetric in
  # GC and AT), so one calibration serves.
  t <- uniroot(function(t) expectedIdentity(hky(0.4), t) - target, c(1e-6, 50),
               tol = 1e-10)$root
  indelRate <- 0.1 * (1 - target) / t
  key <- sprintf("%d%%", round(100 * target))
  branch[key] <- t
  make <- function(n) {
    lapply(seq_len(n), function(k) simulatePair(t, sample(c(0.4, 0.6), 1), indelRate))
  }
  data[[key]] <- list(test = make(npairs), train = make(npairs))
}

# ---- Scoring -----------------------------------------------------------------

# An alignment is given as `pred1`: for each base of seq1, the base of seq2
# it is aligned with, or 0.
fromPath <- function(path, start1, start2, n1) {
  ch <- strsplit(path, "", fixed = TRUE)[[1]]
  i <- start1 - 1L + cumsum(ch != "D")
  j <- start2 - 1L + cumsum(ch != "I")
  pred <- integer(n1)
  m <- ch == "M"
  pred[i[m]] <- j[m]
  pred
}

fromGapped <- function(row1, row2, n1) {
  a <- strsplit(row1, "", fixed = TRUE)[[1]] != "-"
  b <- strsplit(row2, "", fixed = TRUE)[[1]] != "-"
  stopifnot(length(a) == length(b), sum(a) == n1)
  both <- a & b
  pred <- integer(n1)
  pred[cumsum(a)[both]] <- cumsum(b)[both]
  pred
}

# Counts of one alignment: the true pairs, the pairs given and those right.
counts <- function(pair, pred1) {
  c(true = sum(pair$truth1 > 0), given = sum(pred1 > 0),
    right = sum(pred1 > 0 & pred1 == pair$truth1))
}

countAll <- function(pairs, preds) t(mapply(counts, pairs, preds))

f1 <- function(cnt) 2 * sum(cnt[, "right"]) / (sum(cnt[, "true"]) + sum(cnt[, "given"]))

# ---- varloHMM ------------------------------------------------------------------

seqs <- function(pairs, which) vapply(pairs, `[[`, "", which)

hmmPreds <- function(res, pairs) {
  lapply(seq_along(pairs), function(k)
    fromPath(res$path[k], res$start1[k], res$start2[k], nchar(pairs[[k]]$seq1)))
}

results <- list()
timing <- list()
notes <- character(0)
calibration <- list()
record <- function(key, aligner, cnt, seconds) {
  message(sprintf("%s %s: %.1f s", key, aligner, seconds))
  results[[key]][[aligner]] <<- cnt
  timing[[key]][[aligner]] <<- seconds
}

fits <- list()
for (key in names(data)) {
  test <- data[[key]]$test
  train <- data[[key]]$train
  s1 <- seqs(test, "seq1")
  s2 <- seqs(test, "seq2")
  time <- system.time(res <- alignPairs(s1, s2, pairHMM(), threads = threads))[["elapsed"]]
  record(key, "varloHMM Viterbi, defaults", countAll(test, hmmPreds(res, test)), time)

  time <- system.time(fit <- fitPairHMM(seqs(train, "seq1"), seqs(train, "seq2"),
                                        threads = threads))[["elapsed"]]
  fits[[key]] <- fit
  time <- time + system.time(res <- alignPairs(s1, s2, fit, threads = threads))[["elapsed"]]
  record(key, "varloHMM Viterbi, fit on training", countAll(test, hmmPreds(res, test)), time)
  time <- system.time(post <- alignPairs(s1, s2, fit, decode = "posterior",
                                         threads = threads))[["elapsed"]]
  record(key, "varloHMM posterior, fit on training", countAll(test, hmmPreds(post, test)), time)

  # The confidence of each column of the posterior paths, and whether the
  # column is right. An M column is right where the truth pairs its two
  # bases. The confidence of an I column at (i, j) is the posterior that
  # base i of seq1 lies against a gap between bases j and j + 1 of seq2: it
  # is right where the truth leaves base i unpaired between the partners of
  # the paired bases around it (any order of the unpaired bases of the two
  # sequences there being as true as another), and the same for D. `unpaired`
  # asks only that the base of a gap column has no partner in the truth.
  calibration[[key]] <- do.call(rbind, lapply(seq_along(test), function(k) {
    pair <- test[[k]]
    ch <- strsplit(post$path[k], "", fixed = TRUE)[[1]]
    i <- cumsum(ch != "D")
    j <- cumsum(ch != "I")
    around <- function(partner, other) {
      list(before = cummax(partner),
           after = rev(cummin(rev(ifelse(partner > 0, partner, other + 1L)))))
    }
    r1 <- around(pair$truth1, length(pair$truth2))
    r2 <- around(pair$truth2, length(pair$truth1))
    i1 <- pmax(i, 1L)
    j1 <- pmax(j, 1L)
    unpaired <- ifelse(ch == "I", pair$truth1[i1] == 0, pair$truth2[j1] == 0)
    right <- ifelse(ch == "M", pair$truth1[i1] == j,
                    ifelse(ch == "I", unpaired & j >= r1$before[i1] & j < r1$after[i1],
                           unpaired & i >= r2$before[j1] & i < r2$after[j1]))
    data.frame(state = ch, confidence = post$confidence[[k]], right = right,
               unpaired = ifelse(ch == "M", NA, unpaired))
  }))

  time <- system.time(self <- fitPairHMM(s1, s2, threads = threads))[["elapsed"]]
  time <- time + system.time(res <- alignPairs(s1, s2, self, threads = threads))[["elapsed"]]
  record(key, "varloHMM Viterbi, fit on test", countAll(test, hmmPreds(res, test)), time)
  time <- system.time(res <- alignPairs(s1, s2, self, decode = "posterior",
                                        threads = threads))[["elapsed"]]
  record(key, "varloHMM posterior, fit on test", countAll(test, hmmPreds(res, test)), time)
}

# ---- Peers ---------------------------------------------------------------------

work <- tempfile("accuracy-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

parallelMap <- function(x, f) {
  out <- parallel::mclapply(x, f, mc.cores = threads, mc.preschedule = TRUE)
  failed <- vapply(out, inherits, NA, "try-error")
  if (any(failed)) stop(out[[which(failed)[1]]])
  out
}

writeFasta <- function(file, names, seqs) writeLines(paste0(">", names, "\n", seqs), file)

readFasta <- function(lines) {
  heads <- grep("^>", lines)
  ends <- c(heads[-1] - 1, length(lines))
  vapply(seq_along(heads), function(h) {
    body <- if (ends[h] > heads[h]) lines[(heads[h] + 1):ends[h]] else character(0)
    toupper(paste(body, collapse = ""))
  }, "")
}

# Substitution scores: match 1, a transition `ts`, a transversion `tv`.
scoreMatrix <- function(ts, tv) {
  m <- matrix(tv, 4, 4, dimnames = list(bases, bases))
  diag(m) <- 1
  m[cbind(c(1, 3, 2, 4), c(3, 1, 4, 2))] <- ts
  m
}

# Gap costs as Biostrings counts them: `open + k * extend` for k bases.
grid <- list(ts = c(-0.5, -1, -1.5, -2, -3), tv = c(-0.5, -1, -1.5, -2, -3),
             open = c(1, 2, 3, 4, 6, 8, 11, 15), extend = c(0.25, 0.5, 0.75, 1, 1.5, 2))

# Coordinate search on the grid: each parameter in turn takes its best value
# (by F1 on the training pairs) with the others fixed, until a whole sweep
# changes nothing.
tune <- function(align, pairs) {
  at <- list(ts = -1, tv = -1, open = 3, extend = 1)
  seen <- list()
  score <- function(p) {
    id <- paste(unlist(p), collapse = " ")
    if (is.null(seen[[id]])) seen[[id]] <<- f1(countAll(pairs, align(pairs, p)))
    seen[[id]]
  }
  repeat {
    before <- at
    for (name in names(grid)) {
      values <- vapply(grid[[name]], function(v) score(modifyList(at, setNames(list(v), name))), 0)
      at[[name]] <- grid[[name]][which.max(values)]
    }
    if (identical(before, at)) break
  }
  at$evaluations <- length(seen)
  at
}

biostringsAlign <- function(pairs, p) {
  m <- scoreMatrix(p$ts, p$tv)
  parallelMap(pairs, function(pair) {
    aln <- Biostrings::pairwiseAlignment(pair$seq1, pair$seq2, type = "global",
                                         substitutionMatrix = m, gapOpening = p$open,
                                         gapExtension = p$extend)
    fromGapped(as.character(Biostrings::alignedPattern(aln)),
               as.character(Biostrings::alignedSubject(aln)), nchar(pair$seq1))
  })
}

# needle charges `gapopen` for the first base of a gap and `gapextend` for each
# further one, and leaves end gaps free (its default).
needleAlign <- function(pairs, p) {
  matrixFile <- file.path(work, sprintf("needle-%g-%g.txt", p$ts, p$tv))
  m <- scoreMatrix(p$ts, p$tv)
  writeLines(c(paste("  ", paste(bases, collapse = " ")),
               paste(bases, apply(m, 1, paste, collapse = " "))), matrixFile)
  parallelMap(seq_along(pairs), function(k) {
    pair <- pairs[[k]]
    a <- file.path(work, sprintf("needle-%d-%d-a.fa", Sys.getpid(), k))
    b <- file.path(work, sprintf("needle-%d-%d-b.fa", Sys.getpid(), k))
    writeFasta(a, "a", pair$seq1)
    writeFasta(b, "b", pair$seq2)
    out <- system2("needle", c("-asequence", a, "-bsequence", b, "-datafile", matrixFile,
                               "-gapopen", p$open + p$extend, "-gapextend", p$extend,
                               "-aformat", "fasta", "-outfile", "stdout", "-auto"),
                   stdout = TRUE, stderr = FALSE)
    unlink(c(a, b))
    rows <- readFasta(out)
    fromGapped(rows[1], rows[2], nchar(pair$seq1))
  })
}

pairFile <- function(pair, tag, k) {
  f <- file.path(work, sprintf("%s-%d.fa", tag, k))
  writeFasta(f, c("a", "b"), c(pair$seq1, pair$seq2))
  f
}

mafftAlign <- function(pairs) {
  parallelMap(seq_along(pairs), function(k) {
    pair <- pairs[[k]]
    f <- pairFile(pair, "mafft", k)
    out <- system2("mafft", c("--globalpair", "--maxiterate", "1000", "--nuc",
                              "--inputorder", "--thread", "1", "--quiet", f),
                   stdout = TRUE, stderr = FALSE)
    unlink(f)
    rows <- readFasta(out)
    fromGapped(rows[1], rows[2], nchar(pair$seq1))
  })
}

# probcons-RNA's EM: each -t round starts from the parameters of the round
# before (from its defaults at first) and re-estimates transitions and, with
# -e, emissions from all training pairs, each pair in a file of its own. Its
# rounds break down once a start probability reaches 0 (the next round
# writes NaN), so a round is kept only while all its transition
# probabilities are above 0, and they stop when they move by less than 1e-4.
transitions <- function(file)
  suppressWarnings(as.numeric(unlist(strsplit(trimws(readLines(file)[1:3]), " +"))))
probconsTrain <- function(pairs, key, rounds = 10) {
  files <- vapply(seq_along(pairs), function(k) pairFile(pairs[[k]], paste0("train-", key), k), "")
  params <- NULL
  kept <- 0
  for (r in seq_len(rounds)) {
    out <- file.path(work, sprintf("probcons-%s-%d.txt", key, r))
    system2("probcons-RNA", c(if (!is.null(params)) c("-p", params), "-e", "-t", out, files),
            stdout = FALSE, stderr = FALSE)
    new <- if (file.exists(out)) transitions(out) else NA
    if (!all(is.finite(new) & new > 0)) break
    moved <- if (is.null(params)) Inf else max(abs(new - transitions(params)))
    params <- out
    kept <- r
    if (moved < 1e-4) break
  }
  stopifnot(kept > 0)
  unlink(files)
  list(file = params, rounds = kept)
}

probconsAlign <- function(pairs, params) {
  parallelMap(seq_along(pairs), function(k) {
    pair <- pairs[[k]]
    f <- pairFile(pair, "probcons", k)
    out <- system2("probcons-RNA", c("-p", params, f), stdout = TRUE, stderr = FALSE)
    unlink(f)
    rows <- readFasta(out)
    fromGapped(rows[1], rows[2], nchar(pair$seq1))
  })
}

have <- function(tool) nzchar(Sys.which(tool))
tuned <- list()
peers <- c(Biostrings = requireNamespace("Biostrings", quietly = TRUE),
           needle = have("needle"), mafft = have("mafft"), probcons = have("probcons-RNA"))
for (peer in names(peers)[!peers])
  notes <- c(notes, sprintf("%s skipped: not installed.", peer))

for (key in names(data)) {
  test <- data[[key]]$test
  train <- data[[key]]$train
  if (peers[["Biostrings"]]) {
    time <- system.time({
      p <- tune(biostringsAlign, train)
      preds <- biostringsAlign(test, p)
    })[["elapsed"]]
    tuned[[key]]$Biostrings <- p
    record(key, "Biostrings global, tuned", countAll(test, preds), time)
  }
  if (peers[["needle"]]) {
    time <- system.time({
      p <- tune(needleAlign, train)
      preds <- needleAlign(test, p)
    })[["elapsed"]]
    tuned[[key]]$needle <- p
    record(key, "needle, tuned", countAll(test, preds), time)
  }
  if (peers[["mafft"]]) {
    time <- system.time(preds <- mafftAlign(test))[["elapsed"]]
    record(key, "MAFFT G-INS-i", countAll(test, preds), time)
  }
  if (peers[["probcons"]]) {
    time <- system.time({
      trained <- probconsTrain(train, gsub("%", "", key))
      preds <- probconsAlign(test, trained$file)
    })[["elapsed"]]
    tuned[[key]]$probcons <- trained
    record(key, "probcons-RNA, EM on training", countAll(test, preds), time)
  }
}

# ---- Report ------------------------------------------------------------------------

set.seed(1)
draws <- 2000
boot <- matrix(sample.int(npairs, npairs * draws, replace = TRUE), npairs)
ratio <- function(right, total) {
  colSums(matrix(right[boot], npairs)) / colSums(matrix(total[boot], npairs))
}
interval <- function(cnt, which) {
  est <- sum(cnt[, "right"]) / sum(cnt[, which])
  q <- quantile(ratio(cnt[, "right"], cnt[, which]), c(0.025, 0.975), names = FALSE)
  sprintf("%5.1f [%5.1f, %5.1f]", 100 * est, 100 * q[1], 100 * q[2])
}

cat(sprintf("%d test and %d training pairs per identity, seed 20270103, %d threads.\n",
            npairs, npairs, threads))
cat("Branch length (substitutions a site between the two) per target identity, and the\n",
    "identity of the true alignments (mean over test pairs, range):\n", sep = "")
for (key in names(data)) {
  id <- vapply(data[[key]]$test, `[[`, 0, "identity")
  len <- vapply(data[[key]]$test, function(p) (nchar(p$seq1) + nchar(p$seq2)) / 2, 0)
  gaps <- vapply(data[[key]]$test, function(p) mean(c(p$truth1, p$truth2) == 0), 0)
  cat(sprintf(paste("  %s: t = %.3f; identity %.1f%% (%.1f to %.1f);",
                    "bases against a gap %.1f%%; mean length %.0f\n"),
              key, branch[[key]], 100 * mean(id), 100 * min(id), 100 * max(id), 100 * mean(gaps),
              mean(len)))
}
cat("\nSensitivity and precision (%), pooled over the test pairs, [bootstrap 95% interval]:\n")
cat(sprintf("%-8s %-37s %-21s %-21s %8s\n", "identity", "aligner", "sensitivity",
            "precision", "seconds"))
cat("(seconds: wall time of the fits, the tuning and the alignments of each line)\n")
for (key in names(results)) {
  for (aligner in names(results[[key]])) {
    cnt <- results[[key]][[aligner]]
    cat(sprintf("%-8s %-37s %-21s %-21s %8.2f\n", key, aligner, interval(cnt, "true"),
                interval(cnt, "given"), timing[[key]][[aligner]]))
  }
}

cat("\nPaired differences (points), [bootstrap 95% interval]:\n")
# Each: a label, then the aligner and the one it is set against.
differences <- list(
  c("posterior - Viterbi, both fit on training", "varloHMM posterior, fit on training",
    "varloHMM Viterbi, fit on training"),
  c("Viterbi: fit on training - defaults", "varloHMM Viterbi, fit on training",
    "varloHMM Viterbi, defaults"),
  c("posterior: fit on test - fit on training", "varloHMM posterior, fit on test",
    "varloHMM posterior, fit on training"),
  c("posterior (fit on training) - probcons-RNA", "varloHMM posterior, fit on training",
    "probcons-RNA, EM on training"),
  c("posterior (fit on training) - Biostrings", "varloHMM posterior, fit on training",
    "Biostrings global, tuned"))
cat(sprintf("%-8s %-43s %-23s %-23s\n", "identity", "difference (varloHMM)", "sensitivity",
            "precision"))
for (key in names(results)) {
  for (d in differences) {
    if (!all(d[2:3] %in% names(results[[key]]))) next
    a <- results[[key]][[d[2]]]
    b <- results[[key]][[d[3]]]
    line <- vapply(c("true", "given"), function(which) {
      est <- sum(a[, "right"]) / sum(a[, which]) - sum(b[, "right"]) / sum(b[, which])
      q <- quantile(ratio(a[, "right"], a[, which]) - ratio(b[, "right"], b[, which]),
                    c(0.025, 0.975), names = FALSE)
      sprintf("%+5.2f [%+5.2f, %+5.2f]", 100 * est, 100 * q[1], 100 * q[2])
    }, "")
    cat(sprintf("%-8s %-43s %-23s %-23s\n", key, d[1], line[1], line[2]))
  }
}

cat("\nvarloHMM's Baum-Welch fits on the training pairs (identity of M, gap parameters):\n")
for (key in names(fits)) {
  fit <- fits[[key]]
  cat(sprintf("  %s: identity %.3f, %s; %d rounds\n", key, sum(diag(fit$emission)),
              paste(sprintf("%s %.4f", names(coef(fit)), coef(fit)), collapse = ", "),
              fit$iterations))
}
if (length(tuned)) {
  cat("Peers' tuned parameters (match 1):\n")
  for (key in names(tuned)) {
    for (peer in intersect(c("Biostrings", "needle"), names(tuned[[key]]))) {
      p <- tuned[[key]][[peer]]
      cat(sprintf(paste("  %s %s: transition %g, transversion %g, gap open %g, extend %g",
                        "(%d points tried)\n"),
                  key, peer, p$ts, p$tv, p$open, p$extend, p$evaluations))
    }
    if (!is.null(tuned[[key]]$probcons)) {
      l <- readLines(tuned[[key]]$probcons$file)[1:3]
      cat(sprintf("  %s probcons-RNA after %d EM rounds: initial %s; gap open %s; extend %s\n",
                  key, tuned[[key]]$probcons$rounds, trimws(l[1]), trimws(l[2]), trimws(l[3])))
    }
  }
}

cat("\nCalibration of the posterior decode under the fit on training pairs: columns by\n",
    "their reported confidence, the mean confidence, the share right and, for gap columns,\n",
    "the share whose base is unpaired in the truth wherever it is placed (%):\n", sep = "")
breaks <- c(0, 0.5, 0.7, 0.8, 0.9, 0.95, 0.99, 1)
cat(sprintf("%-8s %-6s %-12s %9s %10s %8s %9s\n", "identity", "column", "confidence", "columns",
            "reported", "right", "unpaired"))
for (key in names(calibration)) {
  cal <- calibration[[key]]
  cal$kind <- ifelse(cal$state == "M", "M", "gap")
  cal$bin <- cut(pmin(cal$confidence, 1), breaks, include.lowest = TRUE, right = FALSE)
  for (kind in c("M", "gap")) {
    part <- cal[cal$kind == kind, ]
    for (bin in levels(part$bin)) {
      rows <- part[part$bin == bin, ]
      if (nrow(rows) == 0) next
      cat(sprintf("%-8s %-6s %-12s %9d %10.1f %8.1f %9s\n", key, kind, bin, nrow(rows),
                  100 * mean(rows$confidence), 100 * mean(rows$right),
                  if (kind == "M") "" else sprintf("%.1f", 100 * mean(rows$unpaired))))
    }
  }
}
for (n in notes) cat(n, "\n")
cat(sprintf("\nTime: %.1f minutes\n", as.numeric(difftime(Sys.time(), started, units = "mins"))))
