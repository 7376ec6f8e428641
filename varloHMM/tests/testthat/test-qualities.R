# Base qualities of reads: the channel they define, the Viterbi paths under
# it on every fill, and the qualities kept with the result for SAM.

iupac <- list(A = "A", C = "C", G = "G", T = "T", R = c("A", "G"), Y = c("C", "T"),
              S = c("C", "G"), W = c("A", "T"), K = c("G", "T"), M = c("A", "C"),
              B = c("C", "G", "T"), D = c("A", "G", "T"), H = c("A", "C", "T"),
              V = c("A", "C", "G"), N = c("A", "C", "G", "T"))

# The Phred value each quality is scored at: classes of five from 0, each at
# its middle, and 40 and above at 40.
scored_phred <- function(q) ifelse(q >= 40, 40, q %/% 5 * 5 + 2)
phred_string <- function(q) intToUtf8(q + 33L)

# From the definition: the true base b' is read as b with probability 1 - e,
# as each other base with e / 3, and a letter read is the event that the
# base read is one it names. P(x, letter read) and P(letter read).
channel_probs <- function(model, x, read, q) {
  e <- 10^(-scored_phred(q) / 10)
  seen <- function(truth) sum(ifelse(iupac[[read]] == truth, 1 - e, e / 3))
  bases <- c("A", "C", "G", "T")
  list(pair = sum(outer(iupac[[x]], bases, Vectorize(function(a, b)
                   model$emission[a, b] * seen(b)))),
       alone = sum(vapply(bases, function(b) model$background[[b]] * seen(b), 0)))
}

# Every path of a tiny pair, its read bases weighed by their qualities:
# the per-column probabilities stand in the tables of allPaths() (helper-
# probs.R) for the codes of the read, which become its columns.
best_path_with_qualities <- function(model, type, eta, x, y, quals) {
  p <- probTables(model, type, eta)
  yb <- strsplit(y, "")[[1]]
  xb <- names(iupac)
  cols <- lapply(seq_along(yb), function(j)
    lapply(xb, function(a) channel_probs(model, a, yb[j], quals[j])))
  p$eM <- vapply(cols, function(col) vapply(col, `[[`, 0, "pair"), numeric(15))
  p$eD <- p$fY <- vapply(cols, function(col) col[[1]]$alone, 0)
  paths <- allPaths(p, codesOf(x), seq_along(yb) - 1L)
  probs <- vapply(paths, `[[`, 0, "prob")
  list(logProb = log(max(probs)), background = sum(log(p$eD)))
}

test_that("the channel keeps distributions: sums to 1 over the bases read, N tells nothing", {
  model <- pairHMM(emission = matrix(c(0.30, 0.02, 0.03, 0.01, 0.02, 0.15, 0.01, 0.02, 0.04,
                                       0.01, 0.20, 0.03, 0.01, 0.03, 0.02, 0.10), 4, 4),
                   background = c(0.4, 0.2, 0.25, 0.15))
  p <- lapply(varloHMM:::channelTables(model, "log")[c("readM", "readD")], exp)
  expect_identical(dim(p$readM), c(15L, 135L))
  for (k in 1:9) {
    cols <- (k - 1) * 15 + 1:15
    pair <- p$readM[1:4, cols[1:4]]
    expect_equal(sum(pair), 1)
    expect_equal(sum(p$readD[cols[1:4]]), 1)
    # M's bases of seq1 keep their probabilities whatever the read's quality.
    expect_equal(rowSums(pair), rowSums(model$emission), ignore_attr = TRUE)
    # N names every base: it is certain alone, and its pairs are those
    # rows, at every quality.
    expect_equal(p$readM[1:4, cols[15]], rowSums(model$emission), ignore_attr = TRUE)
    expect_equal(p$readD[cols[15]], 1)
    # A code read is the sum of the bases it names (R is A or G), and a code
    # of seq1 the sum of its rows.
    expect_equal(p$readM[1:4, cols[5]], pair[, 1] + pair[, 3])
    expect_equal(p$readM[15, cols[1:4]], colSums(pair))
    # Each, from the definition of the channel.
    phred <- c(2, 7, 12, 17, 22, 27, 32, 37, 40)[k]
    for (b in c("A", "G", "Y")) {
      at <- cols[match(b, names(iupac))]
      expect_equal(p$readD[at], channel_probs(model, "A", b, phred)$alone)
      expect_equal(p$readM[match(c("C", "R"), names(iupac)), at],
                   c(channel_probs(model, "C", b, phred)$pair,
                     channel_probs(model, "R", b, phred)$pair))
    }
  }
  # The lowest class is nearly blind, the highest nearly certain.
  top <- p$readM[1:4, 8 * 15 + 1:4]
  expect_gt(min(diag(top) / diag(model$emission)), 0.999)
  low <- p$readM[1:4, 1:4]
  expect_lt(max(diag(low) / rowSums(low)), 0.5)
})

test_that("the best path under qualities is the best of every path, on every fill", {
  set.seed(11)
  eta <- 0.2
  model <- pairHMM(emission = 0.85, background = c(0.3, 0.2, 0.2, 0.3), deltaI = 0.08,
                   deltaD = 0.06, tau = 0.05, eta = eta)
  pairs <- list(c("ACGT", "AGGT"), c("GATC", "GTC"), c("CA", "CTAG"), c("TTGA", "TRGN"),
                c("ACG", "A"))
  for (k in 1:6) pairs[[length(pairs) + 1]] <- c(randomBases(sample(1:4, 1)),
                                                   randomBases(sample(1:4, 1)))
  # Every class, and values of the same class as its middle one.
  phred <- lapply(pairs, function(p) sample(c(0:9, 13, 20, 24, 36, 39, 40, 41, 60, 93),
                                            nchar(p[2]), TRUE))
  quals <- vapply(phred, phred_string, "")
  settings <- list(best = c(VARLOHMM_KERNEL = "best"), avx2 = c(VARLOHMM_KERNEL = "avx2"),
                   portable = c(VARLOHMM_KERNEL = "portable"), tiles = c(VARLOHMM_TILE = "2x3"))
  for (type in c("global", "global-local", "local")) {
    truth <- Map(function(p, q) best_path_with_qualities(model, type, eta, p[1], p[2], q),
                 pairs, phred)
    want <- vapply(truth, `[[`, 0, "logProb")
    for (setting in names(settings)) {
      with_env(settings[[setting]], {
        x <- vapply(pairs, `[`, "", 1)
        y <- vapply(pairs, `[`, "", 2)
        log <- alignPairs(x, y, model, type, scale = "log", qualities = quals, threads = 2)
        odds <- alignPairs(x, y, model, type, qualities = quals, threads = 1)
      })
      label <- paste(type, setting)
      expect_equal(log$score, want, tolerance = 1e-12, label = label)
      # The log-odds scale takes out the background of the bases as read.
      expect_equal(odds$logProb, want, tolerance = 1e-12, label = label)
      if (type == "global")
        expect_equal(odds$score, want - vapply(truth, `[[`, 0, "background") -
                       vapply(pairs, function(p) sum(log(model$background[
                         strsplit(p[1], "")[[1]]])), 0), tolerance = 1e-12, label = label)
    }
  }
})

test_that("a mismatch at a low quality costs less, a match gains less, Q40 is nearly none", {
  ref <- "GATTACAGGTCCATGCAAGT"
  read <- ref
  substr(read, 9, 9) <- "C"
  q40 <- strrep("I", 20)
  at <- function(q, pos) {
    s <- q40
    substr(s, pos, pos) <- q
    s
  }
  score <- function(y, q) alignPairs(ref, y, qualities = q, threads = 1)$score
  plain <- score(read, NULL)
  # The mismatch at base 9; then a match at base 5.
  expect_gt(score(read, at("#", 9)), score(read, q40))
  expect_lt(score(read, at("#", 5)), score(read, q40))
  # Qualities of one class score as one: 41 and 93 as 40, 0 to 4 alike.
  expect_identical(score(read, at("~", 9)), score(read, q40))
  expect_identical(score(read, at("J", 9)), score(read, q40))
  expect_identical(score(read, at("!", 9)), score(read, at("%", 9)))
  # The gain of the low quality at the mismatch, worked out by hand.
  g <- function(q) {
    p <- channel_probs(pairHMM(), "G", "C", q)
    log(p$pair) - log(p$alone)
  }
  expect_equal(score(read, at("#", 9)) - score(read, q40), g(2) - g(40), tolerance = 1e-10)

  # Reads of Q40 throughout: the paths without qualities, each column within
  # 4e-4 of its score (as ?alignPairs says).
  set.seed(3)
  x <- vapply(sample(80:160, 30, TRUE), randomBases, "")
  y <- vapply(x, function(s) {
    b <- strsplit(s, "")[[1]]
    hit <- runif(length(b)) < 0.12
    b[hit] <- sample(c("A", "C", "G", "T", "", "GA"), sum(hit), TRUE)
    paste(b, collapse = "")
  }, "", USE.NAMES = FALSE)
  for (type in c("global", "global-local", "local")) {
    none <- alignPairs(x, y, type = type, threads = 1)
    high <- alignPairs(x, y, type = type, qualities = strrep("I", nchar(y)), threads = 1)
    # Paths that tie without qualities may be picked apart by rounding.
    columns <- pmax(nchar(none$path), nchar(high$path))
    expect_true(all(abs(high$score - none$score) <= 4e-4 * columns), label = type)
    expect_true(all(high$score != none$score), label = type)
    expect_gt(mean(high$path == none$path), 0.8)
  }
})

test_that("low qualities turn a gap into mismatches where those cost less", {
  ref <- "GATCCTAGGCATTACGGTACCAGTTGACAT"
  # Bases 6 to 25 of ref, a G inserted three bases before the end.
  read <- "TAGGCATTACGGTACCAGGTT"
  high <- strrep("I", 21)
  low <- paste0(strrep("I", 18), "###")
  align <- function(q) alignPairs(ref, read, type = "global-local", cigar = "M",
                                  qualities = q, threads = 1)
  expect_identical(align(NULL)$cigar, "18M1I2M")
  expect_identical(align(high)$cigar, "18M1I2M")
  placed <- align(low)
  expect_identical(placed$cigar, "21M")
  expect_identical(c(placed$start1, placed$mismatches), c(6L, 2L))
})

test_that("reads simulated with the errors of their qualities are placed truly with them", {
  set.seed(21)
  ref <- randomBases(600)
  n <- 400
  start <- sample(540, n, TRUE)
  # 40 good bases, then 20 poor ones, each wrong as its quality says.
  phred <- lapply(seq_len(n), function(k) c(rep(37L, 40), sample(2:10, 20, TRUE)))
  reads <- vapply(seq_len(n), function(k) {
    b <- strsplit(substr(ref, start[k], start[k] + 59), "")[[1]]
    wrong <- runif(60) < 10^(-phred[[k]] / 10)
    b[wrong] <- vapply(b[wrong], function(v) sample(setdiff(c("A", "C", "G", "T"), v), 1), "")
    paste(b, collapse = "")
  }, "")
  true <- function(res) res$cigar == "60M" & res$start1 == start
  without <- true(alignPairs(ref, reads, type = "global-local", cigar = "M", threads = 1))
  with <- true(alignPairs(ref, reads, type = "global-local", cigar = "M", threads = 1,
                          qualities = vapply(phred, phred_string, "")))
  expect_gte(mean(with), 0.98)
  expect_gt(mean(with), mean(without) + 0.05)
})

test_that("the reverse strand reads its qualities reversed, and SAM gets them", {
  file <- tempfile(fileext = ".sam")
  on.exit(unlink(file))
  ref <- c(chr = "GATCCTAGGCATTACGGTACCAGTTGACATGGCA")
  fwd <- "CATTACGGTACCAGTTG"
  rc <- varloHMM:::reverseComplementStrings(fwd)
  # A mismatch at base 4 of rc, whose quality is low.
  bad <- rc
  substr(bad, 4, 4) <- if (substr(rc, 4, 4) == "A") "C" else "A"
  reads <- c(r1 = fwd, r2 = bad)
  quals <- c(strrep("F", 17), paste0("III#", strrep("I", 13)))
  res <- alignPairs(ref, reads, type = "global-local", strand = "both", qualities = quals,
                    threads = 1)
  expect_identical(res$strand, c("+", "-"))
  # The reverse read scores as the read reverse-complemented by hand with
  # its qualities reversed, aligned forward.
  back <- alignPairs(ref, varloHMM:::reverseComplementStrings(bad), type = "global-local",
                     qualities = intToUtf8(rev(utf8ToInt(quals[2]))), threads = 1)
  expect_identical(res$score[2], back$score)
  expect_identical(res$path[2], back$path)
  writeAlignments(res, file)
  qual <- vapply(strsplit(readLines(file)[-(1:3)], "\t"), `[`, "", 11)
  expect_identical(qual, c(quals[1], intToUtf8(rev(utf8ToInt(quals[2])))))
  # Rows and binds keep them; qualities given to writeAlignments() win.
  writeAlignments(res[2:1, ], file)
  expect_identical(vapply(strsplit(readLines(file)[-(1:3)], "\t"), `[`, "", 11), rev(qual))
  other <- alignPairs(c(chr2 = ref[[1]]), reads, type = "global-local", qualities = rev(quals),
                      threads = 1)
  writeAlignments(rbind(res, other), file)
  expect_identical(vapply(strsplit(readLines(file)[-(1:4)], "\t"), `[`, "", 11),
                   c(qual, rev(quals)))
  writeAlignments(res, file, qualities = strrep("5", 17)[c(1, 1)])
  expect_identical(vapply(strsplit(readLines(file)[-(1:3)], "\t"), `[`, "", 11),
                   strrep("5", 17)[c(1, 1)])
  # Bound to a result without qualities, none are kept.
  plain <- alignPairs(c(chr2 = ref[[1]]), reads, type = "global-local", threads = 1)
  writeAlignments(rbind(res, plain), file)
  expect_identical(vapply(strsplit(readLines(file)[-(1:4)], "\t"), `[`, "", 11), rep("*", 4))
})

test_that("qualities come as strings or as Biostrings' objects, one for a recycled read", {
  ref <- c("GATCCTAGGCATTACGG", "TTGACATGGCATTACGAA")
  read <- "GCATTACGG"
  q <- "II#II+III"
  one <- alignPairs(ref, read, type = "global-local", qualities = q, threads = 1)
  each <- alignPairs(ref, c(read, read), type = "global-local", qualities = c(q, q),
                     threads = 1)
  expect_identical(one$score, each$score)
  # Equal reads of different qualities are aligned each with its own.
  two <- alignPairs(ref[1], c(read, read), type = "global-local",
                    qualities = c(q, strrep("I", 9)), threads = 1)
  expect_false(two$score[1] == two$score[2])
  skip_if_not_installed("Biostrings")
  reads <- Biostrings::QualityScaledDNAStringSet(Biostrings::DNAStringSet(c(read, read)),
                                                 Biostrings::PhredQuality(c(q, q)))
  for (given in list(reads, Biostrings::PhredQuality(c(q, q)), Biostrings::BStringSet(c(q, q))))
    expect_identical(alignPairs(ref, reads, type = "global-local", qualities = given,
                                threads = 1)$score, each$score)
  solexa <- Biostrings::SolexaQuality(Biostrings::PhredQuality(c(q, q)))
  expect_identical(alignPairs(ref, reads, type = "global-local", qualities = solexa,
                              threads = 1)$path, each$path)
})

test_that("qualities travel with their reads through chunks, threads and workers", {
  set.seed(9)
  ref <- c(chr = randomBases(400))
  at <- sample(350, 30, TRUE)
  reads <- substring(ref, at, at + sample(20:40, 30, TRUE))
  quals <- vapply(nchar(reads), function(n) phred_string(sample(0:41, n, TRUE)), "")
  want <- alignPairs(ref, reads, type = "global-local", strand = "both", qualities = quals,
                     threads = 1)
  expect_identical(alignPairs(ref, reads, type = "global-local", strand = "both",
                              qualities = quals, threads = 3, chunkSize = 4), want)
  skip_if_not_installed("future")
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(alignPairs(ref, reads, type = "global-local", strand = "both",
                              qualities = quals), want)
})

test_that("bad qualities are refused, naming the argument", {
  errors <- list(
    list(quote(alignPairs("ACGTACGT", c("ACGT", "ACGTA"), qualities = "IIII")),
         "`qualities` must hold one string of qualities for each of the 2 reads of `seq2`: it is the string \"IIII\""),
    list(quote(alignPairs("ACGTACGT", c("ACGT", "ACGTA"), qualities = c("IIII", "III"))),
         "`qualities[2]` has 3 qualities for a read of 5 bases"),
    list(quote(alignPairs("ACGTACGT", "ACGT", qualities = "II I")),
         "`qualities[1]` holds a byte outside ! to ~, which are the Phred+33 qualities SAM takes"),
    list(quote(alignPairs("ACGTACGT", "ACGT", qualities = "II\x7fI")),
         "`qualities[1]` holds a byte outside ! to ~, which are the Phred+33 qualities SAM takes"),
    list(quote(alignPairs("ACGTACGT", "ACGT", qualities = NA_character_)),
         "`qualities` must hold one string of qualities for each of the 1 reads of `seq2`: it is NA"),
    list(quote(alignPairs("ACGTACGT", "ACGT", qualities = 40)),
         "`qualities` must hold one string of qualities for each of the 1 reads of `seq2`: it is 40"),
    list(quote(alignPairs("ACGTACGT", "ACGT", qualities = "IIII", decode = "posterior")),
         "`qualities` are read by the Viterbi decode only: decode = \"posterior\" takes none"),
    list(quote(alignPairs("ACGTACGT", "ACGT", type = "global-local", qualities = "IIII",
                          mapq = TRUE)),
         "`qualities` are read by the Viterbi decode only: mapq = TRUE takes none"))
  for (case in errors) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), case[[2]])
    expect_identical(conditionCall(err), case[[1]])
  }
})

test_that("the engine refuses scored codes where it takes none, and beyond the classes", {
  tables <- varloHMM:::engineTables(pairHMM(), "global", "logodds")
  quality <- c(tables, varloHMM:::channelTables(pairHMM(), "logodds"))
  seqs <- list(as.raw(0:3))
  scored <- list(as.raw(c(0, 16, 47, 134)))
  expect_error(varloHMM:::engineLogLik(seqs, 1L, scored, 1L, quality, 1L),
               "tables$classes: only the Viterbi paths take qualities", fixed = TRUE)
  expect_error(varloHMM:::engineAlign(seqs, 1L, list(as.raw(135)), 1L, quality),
               "seqs2[[1]] holds code 135 at position 1: codes run from 0 to 134", fixed = TRUE)
  expect_error(varloHMM:::engineAlign(seqs, 1L, scored, 1L, tables),
               "seqs2[[1]] holds code 16 at position 2: codes run from 0 to 14", fixed = TRUE)
  # Codes 0, 1, 2 and 14 (A, C, G, N) of classes 0, 1, 3 and 8.
  res <- varloHMM:::engineAlign(seqs, 1L, scored, 1L, quality)
  expect_identical(c(res$path, res$matches, res$mismatches), c("MMMM", "3", "1"))
})
