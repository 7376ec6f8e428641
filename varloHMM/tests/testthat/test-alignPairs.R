resumed <- paste("the alignment was interrupted and the interrupt resumed before it ended, so",
                 "it has no result")

# A model with no two equal probabilities, so that paths seldom tie.
uneven_model <- function(eta = NULL) {
  p <- matrix(c(30, 2, 3, 4, 5, 28, 6, 7, 8, 9, 26, 1, 2, 3, 4, 24), 4, 4)
  pairHMM(emission = p / sum(p), background = c(0.22, 0.31, 0.27, 0.2), deltaI = 0.031,
          deltaD = 0.027, epsilonI = 0.43, epsilonD = 0.61, tau = 0.013, eta = eta)
}

test_that("score and logProb are the probability of the path found, for every type and scale", {
  set.seed(11)
  model <- uneven_model()
  pairs <- simulatePairs(update(model, tau = 0.05, eta = 0.1), 12, type = "local")
  # IUPAC codes and lower case in a few pairs.
  pairs$seq1[1:3] <- c("ACGNTTRAC", "acgtacSS", "GATTACA")
  pairs$seq2[1:3] <- c("ACGTTAC", "ACGGTAC", "GAYWCA")
  for (type in c("global", "local", "global-local")) {
    odds <- alignPairs(pairs$seq1, pairs$seq2, model, type = type, chunkSize = 5)
    log <- alignPairs(pairs$seq1, pairs$seq2, model, type = type, scale = "log")
    eta <- attr(odds, "eta")
    # Codes, chunks and their results in order: the plain recursion's, bit for bit.
    codes <- varloHMM:::encodePairs(pairs$seq1, pairs$seq2, TRUE, "refuse", NULL)
    tables <- varloHMM:::engineTables(model, type, "logodds", eta)
    for (k in seq_along(pairs$seq1)) {
      want <- reference_viterbi(as.integer(codes$seqs1[[codes$index1[k]]]),
                                as.integer(codes$seqs2[[codes$index2[k]]]), tables)
      expect_identical(odds$score[k], want$score)
      expect_identical(odds$path[k], want$path)
      x <- toupper(pairs$seq1[k])
      for (res in list(odds, log)) {
        want <- with(res[k, ], path_log_prob(model, type, eta, x, pairs$seq2[k], path,
                                             start1, end1, start2, end2))
        expect_equal(res$logProb[k], want, tolerance = 1e-12, label = paste(type, k))
      }
      expect_identical(log$score[k], log$logProb[k])
    }
  }
})

test_that("no floor: a short read against a long sequence gets its whole path on both scales", {
  set.seed(1)
  long <- paste(sample(c("A", "C", "G", "T"), 8000, TRUE), collapse = "")
  read <- substr(long, 4001, 4060)
  for (scale in c("log", "logodds")) {
    expect_silent(res <- alignPairs(long, read, pairHMM(), scale = scale, threads = 2))
    expect_identical(c(res$gapsI + res$matches + res$mismatches, res$gapsD + res$matches + res$mismatches), c(8000L, 60L))
    # The read sits on the bases it came from.
    expect_identical(regexpr("M", res$path)[[1]], 4001L)
  }
})

test_that("the result keeps names, spans and counts, and rows keep their sequences", {
  res <- alignPairs(c(chr = "ACGTTGCAACGT"), c(r1 = "TTGCA", r2 = "TTCCA", r3 = "ACGT"),
                    type = "global-local", threads = 1)
  expect_s3_class(res, c("pairAlignments", "data.frame"), exact = TRUE)
  expect_identical(names(res), c("names1", "names2", "score", "logProb", "path", "start1",
                                 "end1", "start2", "end2", "identity", "matches", "mismatches",
                                 "gapsI", "gapsD", "emitted", "strand"))
  # The recycled name does not tell the pairs apart.
  expect_identical(row.names(res), c("r1", "r2", "r3"))
  expect_identical(row.names(alignPairs(c(a = "ACGT", b = "AC"), c(x = "ACG", y = "AC"))), c("a/x", "b/y"))
  expect_identical(res$names1, rep("chr", 3))
  expect_identical(res$names2, c("r1", "r2", "r3"))
  expect_identical(res$start1[1:2], c(4L, 4L))
  expect_identical(res$matches[1:2], c(5L, 4L))
  expect_identical(res$identity[1:2], c(1, 0.8))
  unnamed <- alignPairs(c("ACGT", "ACGT"), c("ACG", "ACG"))
  expect_identical(attr(unnamed, "row.names"), 1:2)
  expect_identical(unnamed$names1, c(NA_character_, NA_character_))
  expect_identical(row.names(alignPairs(c("ACGT", "AC"), c(a = "ACG", a = "AC"))), c("a", "a.1"))

  # Rows, in any form of index, keep the sequences of their own pairs.
  rows <- alignedSequences(res)
  for (i in list(2:3, -1, c(FALSE, TRUE, TRUE), c("r2", "r3"))) {
    part <- alignedSequences(res[i, ])
    expect_identical(as.character(part$seq1), as.character(rows$seq1)[2:3])
    expect_identical(as.character(part$seq2), as.character(rows$seq2)[2:3])
  }
  expect_output(print(res[, c("score", "path")]), "global-local viterbi alignments")
})

test_that("print() shortens long paths and leaves out names no sequence has", {
  long <- paste(rep("ACGT", 30), collapse = "")
  res <- alignPairs(long, long)
  out <- capture.output(print(res, width = 10))
  expect_match(out, "MMMMMMMMMM... (120)", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("names1", out)))
  expect_identical(nchar(res$path), 120L)
  expect_error(print(res, width = 0), "`width` must be a single whole number from 1")
  # The confidence of each column of a posterior decode is cut the same way.
  mea <- alignPairs(c(long, "ACGT"), c(long, "ACGT"), decode = "posterior")
  out <- capture.output(print(mea, width = 10))
  expect_match(out, "1.00 1.00... (120)", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("0.99[0-9]*, 0.99", out)))
  expect_length(mea$confidence[[1]], 120L)
})

test_that("alignedSequences() gives the core of every pair at once, and varlo's form as varlo", {
  set.seed(4)
  pairs <- simulatePairs(uneven_model(eta = 0.2), 20, type = "local")
  res <- alignPairs(pairs$seq1, pairs$seq2, uneven_model(), type = "local")
  rows <- alignedSequences(res)
  for (k in seq_len(nrow(res))) {
    core1 <- substr(pairs$seq1[k], res$start1[k], res$end1[k])
    core2 <- substr(pairs$seq2[k], res$start2[k], res$end2[k])
    if (nchar(res$path[k]) == 0) {
      want <- c(seq1 = "", seq2 = "")
    } else {
      want <- varlo::alignedSequences(core1, core2, strsplit(res$path[k], "")[[1]])
    }
    expect_identical(c(seq1 = as.character(rows$seq1[k]), seq2 = as.character(rows$seq2[k])),
                     want)
  }
  path <- c("M", "M", "M", "I", "M", "M", "M")
  expect_identical(alignedSequences("GATTACA", "GATACA", path),
                   varlo::alignedSequences("GATTACA", "GATACA", path))
  expect_error(alignedSequences(res[, c("score", "path")]), "has lost the sequences")
})

test_that("asPairwiseAlignments() gives what Biostrings makes of the same rows", {
  skip_if_not_installed("Biostrings")
  set.seed(8)
  pairs <- simulatePairs(update(uneven_model(), tau = 0.05), 15)
  res <- alignPairs(pairs$seq1, pairs$seq2, uneven_model())
  pa <- asPairwiseAlignments(res)
  rows <- alignedSequences(res)
  letters <- function(x) strsplit(as.character(x), "")[[1]]
  for (k in seq_len(nrow(res))) {
    r1 <- letters(rows$seq1[k])
    r2 <- letters(rows$seq2[k])
    paired <- which(r1 != "-" & r2 != "-")
    inner <- if (length(paired)) min(paired):max(paired) else integer(0)
    # What Biostrings shows of each side: its paired part, gaps inside it.
    for (side in list(list(pa@subject, r1, res$start1[k]), list(pa@pattern, r2, res$start2[k]))) {
      got <- side[[1]][k]
      row <- side[[2]]
      expect_identical(as.character(Biostrings::aligned(got)), paste(row[inner], collapse = ""))
      position <- side[[3]] - 1L + cumsum(row != "-")
      expect_identical(got@mismatch[[1]], position[paired[r1[paired] != r2[paired]]])
      expect_identical(IRanges::start(got@range), side[[3]] + sum(row[seq_len(c(inner, 1)[1] - 1)] != "-"))
    }
    if (length(paired)) {
      # Biostrings' own constructor of one pair from its two rows of letters.
      want <- Biostrings::PairwiseAlignments(as.character(rows$seq2[k]), as.character(rows$seq1[k]))
      for (side in c("pattern", "subject"))
        expect_identical(as.data.frame(methods::slot(pa[k], side)@indel)[c("start", "end")],
                         as.data.frame(methods::slot(want, side)@indel)[c("start", "end")])
    }
  }
  expect_identical(Biostrings::nmismatch(pa), res$mismatches)
  expect_identical(Biostrings::score(pa), res$score)
  read <- asPairwiseAlignments(alignPairs("ACGTTGCAAC", "TTGCA", type = "global-local"))
  expect_identical(Biostrings::type(read), "global-local")
  expect_identical(IRanges::start(Biostrings::subject(read)), 4L)
  expect_identical(as.character(Biostrings::aligned(Biostrings::pattern(read))), "TTGCA")
  # An empty core: nothing aligned, placed after the flanks.
  none <- alignPairs("AAAAAAAA", "TTTTTTTT", type = "local")
  expect_identical(none$path, "")
  empty <- asPairwiseAlignments(none)
  expect_identical(IRanges::width(empty@pattern@range), 0L)
  expect_identical(IRanges::start(empty@subject@range), 9L)
  expect_identical(as.character(alignedSequences(none)$seq1), "")
  expect_error(asPairwiseAlignments(data.frame()), "`x` must be a result of alignPairs()",
               fixed = TRUE)
})

test_that("every bad argument is refused, naming it and what was given", {
  cases <- list(
    list(list(chunkSize = Inf), "`chunkSize` must be a single whole number from 1 to 2147483647: it is Inf"),
    list(list(chunkSize = 2.5), "`chunkSize` must be a single whole number from 1 to 2147483647: it is 2.5"),
    list(list(chunkSize = "3"), "it is the string \"3\""),
    list(list(threads = 0), "`threads` must be a single whole number from 1 to 1024: it is 0"),
    list(list(threads = NA), "`threads` must be a single whole number from 1 to 1024: it is NA"),
    list(list(type = NA), "`type` must be one of \"global\", \"local\", \"global-local\": it is NA"),
    list(list(type = "glob"), "it is the string \"glob\""),
    list(list(scale = c("log", "logodds")), "`scale` must be one of \"logodds\", \"log\": it is a character vector of length 2"),
    list(list(decode = 1), "`decode` must be one of \"viterbi\", \"posterior\": it is 1"),
    list(list(foldCase = NA), "`foldCase` must be TRUE or FALSE: it is NA"),
    list(list(foldCase = c(a = TRUE)), "`foldCase` must be TRUE or FALSE"),
    list(list(model = list()), "`model` must be a pairHMM, as made by pairHMM(): it is a list"),
    list(list(seq2 = c("A", "C", "G")), "`seq1` and `seq2` must have the same number of sequences, or one of them just one: they have 2 and 3"))
  for (case in cases) {
    args <- utils::modifyList(list(seq1 = c("ACGT", "AC"), seq2 = "ACG"), case[[1]])
    err <- tryCatch(do.call(alignPairs, args), error = identity)
    expect_s3_class(err, "simpleError")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
  err <- tryCatch(alignPairs("ACGT", NA_character_), error = identity)
  expect_identical(conditionCall(err), quote(alignPairs("ACGT", NA_character_)))
})

test_that("the flank parameter defaults to 1 / (mean length + 1) of the flanked sequences", {
  seq1 <- c("ACGTTGCAACGT", "GGTTGCAAC")
  seq2 <- c("TTGCA", "TTCCAG")
  model <- uneven_model()
  for (case in list(list("local", 1 / (mean(nchar(c(seq1, seq2))) + 1)),
                    list("global-local", 1 / (mean(nchar(seq1)) + 1)))) {
    res <- alignPairs(seq1, seq2, model, type = case[[1]])
    expect_identical(attr(res, "eta"), case[[2]])
    expect_identical(res, alignPairs(seq1, seq2, update(model, eta = case[[2]]), type = case[[1]]))
  }
})

test_that("a recycled sequence travels once, the others with their chunk", {
  set.seed(2)
  reference <- paste(sample(c("A", "C", "G", "T"), 1e5, TRUE), collapse = "")
  reads <- vapply(1:40, function(k) substr(reference, 100 * k, 100 * k + 49), "")
  pairs <- varloHMM:::encodePairs(reference, reads, TRUE, "refuse", quote(f()))
  plan <- varloHMM:::planChunks(pairs, 7)
  expect_length(plan$chunks, 6)
  expect_length(plan$shared1, 1)
  expect_length(plan$shared2, 0)
  sizes <- vapply(plan$chunks, function(chunk) length(serialize(chunk, NULL)), 0)
  expect_lt(max(sizes), 2000)
  expect_true(all(vapply(plan$chunks, function(chunk) length(chunk$x$seqs) == 0 &&
                           all(chunk$x$index == 1L), NA)))
  # A read used by pairs of two chunks is shared too; each pair still finds its own.
  pairs$index2[8] <- 1L
  plan <- varloHMM:::planChunks(pairs, 7)
  expect_length(plan$shared2, 1)
  got <- unlist(lapply(plan$chunks, function(chunk) {
    seqs <- c(plan$shared2, chunk$y$seqs)
    seqs[chunk$y$index]
  }), recursive = FALSE)
  expect_identical(got, pairs$seqs2[pairs$index2])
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

test_that("progress is reported through progressr, in a thousand steps shared by the chunks", {
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  amounts <- numeric(0)
  withCallingHandlers(
    alignPairs(rep("ACGT", 10), "ACG", chunkSize = 4),
    progression = function(p) if (identical(p$type, "update")) amounts <<- c(amounts, p$amount))
  expect_identical(amounts, c(400, 400, 200))
})

test_that("a multisession plan gives the same results and no warning", {
  skip_if_not_installed("future")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  set.seed(5)
  pairs <- simulatePairs(uneven_model(), 40)
  want <- alignPairs(c(ref = pairs$seq1[1]), pairs$seq2, uneven_model(), type = "global-local")
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_silent(got <- alignPairs(c(ref = pairs$seq1[1]), pairs$seq2, uneven_model(),
                                  type = "global-local", chunkSize = 9))
  expect_identical(got, want)
})

test_that("an interrupt resumed by a calling handler ends in an error, not a garbled result", {
  skip_without_child_r()
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  # Many seconds of work on two threads.
  session <- long_session(1e5)
  on.exit(session$kill())
  out <- interrupted(session, function() {
    withCallingHandlers(
      tryCatch(alignPairs(long, long, threads = 2)$score, error = conditionMessage),
      interrupt = function(c) invokeRestart("resume"))
  })
  expect_identical(out, resumed)
})

test_that("an engine call that returns nothing, as a resumed interrupt makes it, is an error", {
  engine <- varloHMM:::engineAlign
  utils::assignInNamespace("engineAlign", function(...) NULL, "varloHMM")
  on.exit(utils::assignInNamespace("engineAlign", engine, "varloHMM"))
  expect_error(alignPairs(c("ACGT", "ACG"), "ACG", chunkSize = 1), resumed, fixed = TRUE)
})

test_that("results bound by rows keep the sequences of each row", {
  a <- alignPairs(c(p = "ACGTTGCA"), c(q = "TTGCA"), type = "global-local")
  b <- alignPairs(c("GGGATTACA", "CCATTA"), c("GATTACA", "ATTA"), type = "global-local")
  both <- rbind(a, b)
  expect_s3_class(both, "pairAlignments")
  expect_identical(attr(both, "type"), "global-local")
  rows <- lapply(list(a, b, both), function(x) lapply(alignedSequences(x), as.character))
  expect_identical(unname(rows[[3]]$seq1), unname(c(rows[[1]]$seq1, rows[[2]]$seq1)))
  expect_identical(unname(rows[[3]]$seq2), unname(c(rows[[1]]$seq2, rows[[2]]$seq2)))
  expect_null(attr(rbind(a, alignPairs("ACGT", "ACG")), "type"))
})

test_that("plot() draws a core in place on the grid of the whole sequences", {
  set.seed(3)
  genome <- paste(sample(c("A", "C", "G", "T"), 300, TRUE), collapse = "")
  read <- paste0(substr(genome, 101, 140), "T", substr(genome, 141, 180))
  res <- alignPairs(c(g = genome, h = genome), c(r = read, s = "ACGTN"), type = "global-local")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  steps <- plot(res)
  # The plot's coordinates are the positions in the whole sequences.
  expect_identical(range(steps$i), c(101L, 180L))
  expect_identical(range(steps$j), c(1L, nchar(read)))
  expect_identical(graphics::par("usr")[1:2], c(0.5, nchar(read) + 0.5))
  expect_identical(sum(steps$kind == "gap in seq1"), 1L)
  # N pairs with a base as "other", as the model scores it.
  expect_identical(tail(plot(res, which = 2)$kind, 1), "other")
  for (bad in list(3, 0, 1.5, NA, "1"))
    expect_error(plot(res, which = bad), "`which` must be rows of `x`, which has 2 rows")
  empty <- alignPairs("AAAAAAAA", "CCCCCCCC", type = "local")
  expect_error(plot(empty), "row 1 has an empty core: there is no path to draw")
  # Several rows: the span of each core on its seq1, an empty core too.
  both <- rbind(res, alignPairs("AAAAAAAA", "CCCCCCCC", type = "local"))
  spans <- plot(both, which = 3:1)
  expect_identical(spans$start1, both$start1[3:1])
  expect_identical(spans$end1, both$end1[3:1])
  expect_identical(spans$length1, c(8L, 300L, 300L))
  expect_identical(graphics::par("usr")[1:2], c(0.5, 300.5))
})

test_that("aligned sequences show the codes read, whatever the model read the bytes as", {
  folded <- alignPairs(c(u = "acguN"), "ACGTN")
  any <- alignPairs(pairHMM(other = "any"), seq1 = "AC-GT", seq2 = c("ACxGT", "AGT"))
  kept <- alignPairs("ACGT", c("ACGT", "aCgT"), foldCase = TRUE)
  expect_identical(unname(as.character(alignedSequences(folded)$seq1)), "ACGTN")
  expect_identical(as.character(alignedSequences(any)$seq2)[1], "ACNGT")
  expect_identical(as.character(alignedSequences(any)$seq1)[1], "ACNGT")
  # Parts read through different tables are bound as codes, each as it was read.
  both <- rbind(folded, any, kept)
  rows <- lapply(list(folded, any, kept, both),
                 function(x) unname(as.character(alignedSequences(x)$seq2)))
  expect_identical(rows[[4]], c(rows[[1]], rows[[2]], rows[[3]]))
  skip_if_not_installed("Biostrings")
  expect_identical(as.character(Biostrings::subject(asPairwiseAlignments(any))),
                   as.character(alignedSequences(any)$seq1))
})
