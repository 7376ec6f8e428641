# A model with no two equal probabilities, so that paths seldom tie, and
# pairs drawn from it.
uneven_model <- function() {
  p <- matrix(c(30, 2, 3, 4, 5, 28, 6, 7, 8, 9, 26, 1, 2, 3, 4, 24), 4, 4)
  pairHMM(emission = p / sum(p), background = c(0.22, 0.31, 0.27, 0.2), deltaI = 0.031,
          deltaD = 0.027, epsilonI = 0.43, epsilonD = 0.61, tau = 0.013)
}

test_that("scores and paths are the plain recursion's, bit for bit, and logProb its probability", {
  set.seed(7)
  model <- uneven_model()
  # The plain recursion in R is slow under the memory checkers.
  count <- if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) 8 else 60
  pairs <- simulatePairs(model, count)
  # Code 4 and lower case (folded) in a few pairs.
  pairs$seq1[1:3] <- c("ACGNTTAC", "acgtac", "GATTRCA")
  pairs$seq2[1:3] <- c("ACGTTAC", "ACGGTAC", "GAT-CA")
  odds <- alignPairs(pairs$seq1, pairs$seq2, model, chunkSize = 7)
  log <- alignPairs(pairs$seq1, pairs$seq2, model, scale = "log")
  folded <- toupper(pairs$seq1)
  codes <- function(s) asNamespace("varloHMM")$engineByteCodes[as.integer(charToRaw(s)) + 1L]
  tablesLog <- asNamespace("varloHMM")$engineTables(model, "global", "log")
  tablesOdds <- asNamespace("varloHMM")$engineTables(model, "global", "logodds")
  same <- 0
  for (k in seq_along(folded)) {
    want <- reference_viterbi(codes(folded[k]), codes(pairs$seq2[k]), tablesLog)
    wantOdds <- reference_viterbi(codes(folded[k]), codes(pairs$seq2[k]), tablesOdds)
    expect_identical(log$score[k], want$score)
    expect_identical(log$logProb[k], want$score)
    expect_identical(log$path[k], want$path)
    expect_identical(odds$score[k], wantOdds$score)
    expect_identical(odds$path[k], wantOdds$path)
    # The background sums recover the natural-log score up to rounding.
    expect_equal(odds$logProb[k], want$score, tolerance = 1e-13)
    same <- same + identical(log$path[k], odds$path[k])
  }
  # Paths that tie on one scale may be told apart by rounding on the other.
  expect_gt(same, count / 2)
  expect_true(all(odds$complete))
  expect_identical(names(odds), c("score", "logProb", "path", "complete"))
  expect_s3_class(odds, "data.frame")
})

test_that("no floor: a short read against a long sequence gets its whole path on both scales", {
  set.seed(1)
  long <- paste(sample(c("A", "C", "G", "T"), 8000, TRUE), collapse = "")
  read <- substr(long, 4001, 4060)
  for (scale in c("log", "logodds")) {
    expect_silent(res <- alignPairs(long, read, pairHMM(), scale = scale, threads = 2))
    steps <- strsplit(res$path, "")[[1]]
    expect_identical(c(sum(steps != "D"), sum(steps != "I")), c(8000L, 60L))
    # The read sits on the bases it came from.
    expect_identical(regexpr("M", res$path)[[1]], 4001L)
  }
})

test_that("one sequence is recycled against many, and lengths must agree", {
  res <- alignPairs("ACGTTGCA", c("ACGTTGCA", "ACGTGCA", "TTGCA"))
  expect_identical(res, alignPairs(rep("ACGTTGCA", 3), c("ACGTTGCA", "ACGTGCA", "TTGCA")))
  expect_identical(alignPairs(c("ACGT", "AC"), "ACG")$path,
                   alignPairs(c("ACGT", "AC"), c("ACG", "ACG"))$path)
  expect_error(alignPairs(c("A", "C", "G"), c("A", "C")),
               "`seq1` and `seq2` must have the same number of sequences, or one of them just one: they have 3 and 2",
               fixed = TRUE)
})

test_that("bad elements are refused with their index", {
  cases <- list(
    list(c("ACGT", NA), "ACGT", "`seq1[2]` is NA"),
    list("ACGT", c("ACGT", "AC", ""), "`seq2[3]` is empty"),
    list(list("ACGT", 3), "ACGT", "`seq1[[2]]` is not a sequence: it must be a string or an XString"),
    list(list("ACGT", c("A", "C")), "ACGT", "`seq1[[2]]` is not a sequence"),
    list(factor("ACGT"), "ACGT", "`seq1` must be a character vector, a Biostrings XStringSet or a list of sequences"),
    list("ACGT", 1:3, "`seq2` must be a character vector"),
    list(character(0), "ACGT", "`seq1` has no sequences"))
  for (case in cases) {
    err <- tryCatch(alignPairs(case[[1]], case[[2]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_match(conditionMessage(err), case[[3]], fixed = TRUE)
  }
  refuse <- pairHMM(other = "refuse")
  expect_error(alignPairs(c("ACGT", "ACNT"), "ACGT", refuse),
               "`seq1[2]` holds a byte other than A, C, G and T, which the model refuses", fixed = TRUE)
  expect_error(alignPairs("ACGT", "acgt", refuse, foldCase = FALSE), "`seq2[1]` holds a byte",
               fixed = TRUE)
  expect_error(alignPairs("ACGT", "ACGT", list()), "`model` must be a pairHMM")
  expect_error(alignPairs("ACGT", "ACGT", foldCase = NA), "`foldCase` must be TRUE or FALSE")
  for (size in list(0, 2.5, NA, "3", c(2, 3)))
    expect_error(alignPairs(c("ACGT", "AC", "G"), "ACGT", chunkSize = size),
                 "`chunkSize` must be a single whole number of pairs, at least 1", fixed = TRUE)
  err <- tryCatch(alignPairs("ACGT", NA_character_), error = identity)
  expect_identical(conditionCall(err), quote(alignPairs("ACGT", NA_character_)))
})

test_that("lower case is folded unless asked not to, and other bytes score as any base", {
  upper <- alignPairs("GATTACA", "GATACA")
  expect_identical(alignPairs("gattaca", "GATaCA"), upper)
  kept <- alignPairs("gattaca", "GATACA", foldCase = FALSE)
  expect_false(identical(kept$score, upper$score))
  # Under a table whose margins are the background, an unknown base against
  # anything scores 0 on the log-odds scale, as a gap does.
  expect_identical(alignPairs("GATNACA", "GATTACA")$score,
                   alignPairs("GATNACA", "GATAACA")$score)
})

test_that("Biostrings' sets and lists of XStrings are sequences", {
  skip_if_not_installed("Biostrings")
  set <- Biostrings::DNAStringSet(c(a = "GATTACA", b = "ACGTACGT"))
  want <- alignPairs(c("GATTACA", "ACGTACGT"), "GATACA")
  expect_identical(alignPairs(set, "GATACA"), want)
  expect_identical(alignPairs(list(set[[1]], "ACGTACGT"), Biostrings::DNAString("GATACA")), want)
})

test_that("the random-number state is left as it was found", {
  had <- exists(".Random.seed", envir = globalenv())
  if (had) saved <- get(".Random.seed", envir = globalenv())
  on.exit(if (had) assign(".Random.seed", saved, envir = globalenv()))
  if (had) rm(".Random.seed", envir = globalenv())
  alignPairs(c("ACGT", "GATTACA"), "ACGTT")
  expect_false(exists(".Random.seed", envir = globalenv()))
  set.seed(3)
  seed <- get(".Random.seed", envir = globalenv())
  alignPairs(c("ACGT", "GATTACA"), "ACGTT")
  expect_identical(get(".Random.seed", envir = globalenv()), seed)
})

test_that("progress is reported through progressr, one step per pair", {
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  amounts <- numeric(0)
  withCallingHandlers(
    alignPairs(rep("ACGT", 10), "ACG", chunkSize = 4),
    progression = function(p) if (identical(p$type, "update")) amounts <<- c(amounts, p$amount))
  expect_identical(amounts, c(4, 4, 2))
})

test_that("a multisession plan gives the same results and no warning", {
  skip_if_not_installed("future.apply")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load; the parallel path is plain R code anyway.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  set.seed(5)
  pairs <- simulatePairs(uneven_model(), 40)
  want <- alignPairs(pairs$seq1, pairs$seq2, uneven_model())
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_silent(got <- alignPairs(pairs$seq1, pairs$seq2, uneven_model(), chunkSize = 9))
  expect_identical(got, want)
})

test_that("every type's logProb on the log-odds scale is the natural-log score of its path", {
  set.seed(4)
  pairs <- simulatePairs(uneven_model(), 30)
  flanked <- paste0("ACGTTA", pairs$seq1, "GGA")
  for (type in c("local", "global-local")) {
    odds <- alignPairs(flanked, pairs$seq2, uneven_model(), type = type, threads = 2)
    log <- alignPairs(flanked, pairs$seq2, uneven_model(), scale = "log", type = type)
    same <- odds$path == log$path
    expect_gt(sum(same), 20)
    expect_equal(odds$logProb[same], log$score[same], tolerance = 1e-12)
    expect_true(all(odds$complete))
  }
})
