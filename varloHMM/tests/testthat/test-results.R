# Results that stay one row a pair, whole in every column, however they were
# made (chunks, futures) and however they are cut and bound.

# Pairs whose cores differ in length.
confidence_pairs <- list(seq1 = c("ACGTACGTTT", "GGATTACA", "TTTTTTTT", "ACGT", "CCGGAAT"),
                         seq2 = c("ACGACGTT", "GATACA", "AAAAAAAA", "ACGTT", "CGGAT"))

expect_whole <- function(res, want) {
  expect_type(res$confidence, "list")
  expect_identical(res$confidence, want)
  expect_identical(lengths(res$confidence), nchar(res$path))
  expect_silent(capture.output(print(res)))
}

test_that("the posterior's confidence keeps one element a pair across chunks, rows and binds", {
  # Each pair aligned by a call of its own, one engine call with nothing to
  # join, under the same flanks as the pairs aligned together.
  model <- pairHMM(eta = 0.1)
  want <- lapply(seq_along(confidence_pairs$seq1), function(k)
    alignPairs(confidence_pairs$seq1[k], confidence_pairs$seq2[k], model, type = "local",
               decode = "posterior", threads = 1)$confidence[[1]])
  for (chunkSize in c(1, 2, 5)) {
    res <- alignPairs(confidence_pairs$seq1, confidence_pairs$seq2, model, type = "local",
                      decode = "posterior", chunkSize = chunkSize, threads = 2)
    expect_whole(res, want)
    expect_identical(res[2, ]$confidence, want[2])
    expect_identical(res[c(4, 1), ]$confidence, want[c(4, 1)])
    expect_identical(subset(res, nchar(path) > 5)$confidence, want[nchar(res$path) > 5])
    expect_whole(rbind(res[1:2, ], res[3:5, ]), want)
    expect_whole(rbind(res, res[5, ]), want[c(1:5, 5)])
  }
  # An empty core has no confidences, and keeps its place.
  strict <- pairHMM(emission = diag(4) / 4, eta = 0.1)
  res <- alignPairs(c("ACGT", "AAAA", "GATTACA"), c("ACGT", "CCCC", "GATACA"), strict, "local",
                    decode = "posterior", chunkSize = 1)
  expect_identical(res$path[2], "")
  expect_whole(res, lapply(1:3, function(k) res[k, ]$confidence[[1]]))
  expect_identical(res$confidence[[2]], numeric(0))
  expect_identical(res$confidence[[3]],
                   alignPairs("GATTACA", "GATACA", strict, "local",
                              decode = "posterior")$confidence[[1]])
})

test_that("the posterior's confidence stays whole from the workers of a multisession plan", {
  skip_if_not_installed("future")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  model <- pairHMM(eta = 0.1)
  want <- alignPairs(confidence_pairs$seq1, confidence_pairs$seq2, model, type = "local",
                     decode = "posterior", threads = 1)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  got <- alignPairs(confidence_pairs$seq1, confidence_pairs$seq2, model, type = "local",
                    decode = "posterior", chunkSize = 2)
  expect_identical(got, want)
  expect_identical(lengths(got$confidence), nchar(got$path))
})

test_that("each side keeps its own names, a recycled name with its sequence", {
  ref <- "ACGTACGTTTGACCA"
  reads <- c("ACG", "TTGA", "GACCA")
  cases <- list(
    # The usual placement of reads: a named reference, unnamed reads.
    list(seq1 = c(ref = ref), seq2 = reads, rows = c("ref", "ref.1", "ref.2"),
         names1 = rep("ref", 3), names2 = rep(NA_character_, 3), loglik = rep("ref", 3)),
    list(seq1 = ref, seq2 = c(a = "ACG", b = "TTGA", c = "GACCA"), rows = c("a", "b", "c"),
         names1 = rep(NA_character_, 3), names2 = c("a", "b", "c"), loglik = c("a", "b", "c")),
    list(seq1 = c(ref = ref), seq2 = c(a = "ACG", b = "TTGA", c = "GACCA"),
         rows = c("a", "b", "c"), names1 = rep("ref", 3), names2 = c("a", "b", "c"),
         loglik = c("a", "b", "c")),
    list(seq1 = c(x = "ACG", y = "TTGA", z = "GACCA"), seq2 = c(read = "TTG"),
         rows = c("x", "y", "z"), names1 = c("x", "y", "z"), names2 = rep("read", 3),
         loglik = c("x", "y", "z")),
    list(seq1 = reads, seq2 = c(read = "TTG"), rows = c("read", "read.1", "read.2"),
         names1 = rep(NA_character_, 3), names2 = rep("read", 3), loglik = rep("read", 3)),
    list(seq1 = c(ref = ref), seq2 = c(r = "TTGA"), rows = "ref/r", names1 = "ref",
         names2 = "r", loglik = "ref/r"))
  for (case in cases) {
    res <- alignPairs(case$seq1, case$seq2, type = "global-local", threads = 1)
    label <- paste(case$rows, collapse = " ")
    expect_identical(nrow(res), length(case$rows), label = label)
    expect_identical(lengths(unclass(res), use.names = FALSE), rep(length(case$rows), ncol(res)),
                     label = label)
    expect_identical(row.names(res), case$rows, label = label)
    expect_identical(res$names1, case$names1, label = label)
    expect_identical(res$names2, case$names2, label = label)
    expect_silent(capture.output(print(res)))
    expect_identical(names(pairLogLik(case$seq1, case$seq2, type = "global-local", threads = 1)),
                     case$loglik, label = label)
  }
  # The read placed by each row is its own.
  res <- alignPairs(c(ref = ref), reads, type = "global-local", threads = 1)
  expect_identical(res$start1, c(5L, 9L, 11L))
  expect_identical(unname(as.character(alignedSequences(res)$seq2)), reads)
})

test_that("results of both decodes bind by rows on the columns they share", {
  seq1 <- c("ACGTACGTTT", "GGATTACA")
  seq2 <- c("ACGACGTT", "GATACA")
  viterbi <- alignPairs(seq1, seq2, threads = 1)
  posterior <- alignPairs(seq1, seq2, decode = "posterior", threads = 1)
  for (parts in list(list(viterbi, posterior), list(posterior, viterbi))) {
    both <- do.call(rbind, parts)
    expect_s3_class(both, c("pairAlignments", "data.frame"), exact = TRUE)
    expect_identical(names(both), names(viterbi))
    expect_identical(nrow(both), 4L)
    expect_identical(both$path, c(parts[[1]]$path, parts[[2]]$path))
    expect_identical(attr(both, "type"), "global")
    expect_null(attr(both, "decode"))
    expect_identical(attr(both, "scale"), "logodds")
    expect_identical(as.character(alignedSequences(both)$seq1),
                     as.character(c(alignedSequences(parts[[1]])$seq1,
                                    alignedSequences(parts[[2]])$seq1)))
    # The header says what the rows share, and no more.
    expect_identical(capture.output(print(both))[1],
                     "4 global alignments, scores on the log-odds scale")
  }
  mixed <- rbind(viterbi, alignPairs(seq1, seq2, scale = "log", decode = "posterior"))
  expect_identical(capture.output(print(mixed))[1], "4 global alignments")
  # Results of one decode keep all their columns.
  expect_identical(names(rbind(posterior, posterior)), names(posterior))
})

test_that("background sums add the counts of the codes as colSums() does, refusing codes beyond", {
  sums <- varloHMM:::backgroundSums
  # colSums() of the counts times the logs, in the codes' order: the sum that
  # the log-odds scale takes out, whatever order the bases come in.
  byColumns <- function(seqs, lb) {
    counts <- vapply(seqs, function(s) tabulate(as.integer(s) + 1L, length(lb)),
                     numeric(length(lb)))
    unname(colSums(counts * lb))
  }
  set.seed(3)
  lb <- log(runif(15))
  seqs <- c(lapply(c(1, 7, 150, 1001), function(n) as.raw(sample(0:14, n, TRUE))),
            list(as.raw(rep(2, 30))))
  expect_identical(sums(seqs, lb), byColumns(seqs, lb))
  # Strings are read through their table to the same codes.
  table <- varloHMM:::byteCodes(TRUE, "refuse")
  strings <- c("ACGT", "acgtnNRY", strrep("G", 5000))
  expect_identical(sums(strings, lb, table),
                   byColumns(lapply(strings, function(s) table[as.integer(charToRaw(s)) + 1]), lb))
  # A code of probability 0 that no base uses counts 0 times -Inf, NaN, as
  # the matrix product has it; scored codes run to 15 for each class.
  withZero <- replace(lb, 15, -Inf)
  expect_identical(sums(seqs[5], withZero), byColumns(seqs[5], withZero))
  wide <- log(runif(45))
  scored <- list(as.raw(c(0, 44, 30, 30, 16)))
  expect_identical(sums(scored, wide), byColumns(scored, wide))
  # The smallest code beyond the table is named, wherever it stands.
  expect_error(sums(list(as.raw(1), as.raw(c(3, 200, 17, 15))), lb),
               "seqs[[2]] holds code 15: codes run from 0 to 14", fixed = TRUE)
  expect_error(sums("ACXGT", lb, varloHMM:::byteCodes(TRUE, "refuse")),
               "seqs[[1]] holds code 255: codes run from 0 to 14", fixed = TRUE)
})
