engine <- function(...) asNamespace("varloHMM")$engineAlign(...)
tablesOf <- function(...) asNamespace("varloHMM")$engineTables(...)

# Equal gap parameters and a two-letter alphabet give many ties.
tie_model <- function() pairHMM(emission = 0.7, deltaI = 0.05, deltaD = 0.05, epsilonI = 0.4,
                                epsilonD = 0.4, tau = 0.01)
random_codes <- function(count, lengths, alphabet = 0:1)
  lapply(seq_len(count), function(k) as.raw(sample(alphabet, sample(lengths, 1), TRUE)))

test_that("every type and scale is the plain recursion's, bit for bit, on every kernel", {
  set.seed(3)
  count <- if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) 12 else 40
  # Lengths from 1 and IUPAC codes in a few, one sequence of seqs2 recycled.
  seqs1 <- random_codes(count, 1:24)
  seqs2 <- c(random_codes(count - 1, 1:24, c(0:1, 0:1, 4, 14)), list(as.raw(c(0, 1, 1, 0))))
  index2 <- c(seq_len(count - 1), rep(count, 3))
  index1 <- c(seq_len(count), 1:2)
  settings <- list(best = c(VARLOHMM_KERNEL = "best"), avx2 = c(VARLOHMM_KERNEL = "avx2"),
                   portable = c(VARLOHMM_KERNEL = "portable"),
                   tiles = c(VARLOHMM_TILE = "3x4"))
  for (type in c("global", "local", "global-local")) for (scale in c("log", "logodds")) {
    tables <- tablesOf(tie_model(), type, scale, eta = 0.05)
    want <- lapply(seq_along(index1), function(k)
      reference_viterbi(as.integer(seqs1[[index1[k]]]), as.integer(seqs2[[index2[k]]]), tables))
    want <- lapply(names(want[[1]]), function(f) vapply(want, `[[`, want[[1]][[f]], f))
    names(want) <- c("score", "path", "start1", "end1", "start2", "end2")
    for (setting in names(settings)) for (threads in c(1L, 3L)) {
      got <- with_env(settings[[setting]], engine(seqs1, index1, seqs2, index2, tables, threads))
      label <- paste(type, scale, setting, threads)
      expect_identical(got$score, want$score, label = label)
      expect_identical(got$path, want$path, label = label)
      for (f in c("start1", "end1", "start2", "end2"))
        expect_identical(got[[f]], as.integer(want[[f]]), label = paste(label, f))
    }
    # The counts, from the path over the core's bases.
    for (k in seq_along(index1)) {
      steps <- strsplit(got$path[k], "")[[1]]
      x <- as.integer(seqs1[[index1[k]]])[(got$start1[k] - 1 + cumsum(steps != "D"))[steps == "M"]]
      y <- as.integer(seqs2[[index2[k]]])[(got$start2[k] - 1 + cumsum(steps != "I"))[steps == "M"]]
      expect_identical(c(got$matches[k], got$mismatches[k], got$gapsI[k], got$gapsD[k]),
                       c(sum(x == y), sum(x != y), sum(steps == "I"), sum(steps == "D")))
    }
  }
})

# Every core span and every path of M, I and D through it, scored as the
# model defines them: Begin moves as M does, End closes with log tau, and
# each flank of length k costs exit + k * loop + its emissions.
brute_force <- function(x, y, tables) {
  tr <- tables$trans
  move <- function(from, to) switch(paste0(from, to), MM = tr[["MM"]], MI = tr[["MI"]],
                                    MD = tr[["MD"]], II = tr[["II"]], IM = tr[["IM"]],
                                    DD = tr[["DD"]], DM = tr[["DM"]], -Inf)
  paths <- function(a, b) {
    if (a == 0 && b == 0) return("")
    out <- character(0)
    if (a > 0 && b > 0) out <- c(out, paste0("M", paths(a - 1, b - 1)))
    if (a > 0) out <- c(out, paste0("I", paths(a - 1, b)))
    if (b > 0) out <- c(out, paste0("D", paths(a, b - 1)))
    out
  }
  flank <- function(s, f) tables$flank[["exit"]] + length(s) * tables$flank[["loop"]] + sum(f[s + 1])
  core <- function(cx, cy) {
    best <- -Inf
    for (p in paths(length(cx), length(cy))) {
      steps <- strsplit(p, "")[[1]]
      score <- 0
      prev <- "M"
      i <- j <- 0
      for (s in steps) {
        score <- score + move(prev, s)
        if (s == "M") score <- score + tables$eM[cx[i + 1] + 1, cy[j + 1] + 1]
        if (s == "I") score <- score + tables$eI[cx[i + 1] + 1]
        if (s == "D") score <- score + tables$eD[cy[j + 1] + 1]
        i <- i + (s != "D")
        j <- j + (s != "I")
        prev <- s
      }
      best <- max(best, score + tr[["End"]])
    }
    best
  }
  n <- length(x)
  m <- length(y)
  if (tables$type == 0) return(core(x, y))
  best <- -Inf
  for (i0 in 0:n) for (i1 in i0:n) for (j0 in 0:m) for (j1 in j0:m) {
    if (tables$type == 2 && (j0 > 0 || j1 < m)) next
    cx <- x[seq_len(i1 - i0) + i0]
    cy <- y[seq_len(j1 - j0) + j0]
    flanks <- flank(x[seq_len(i0)], tables$fX) + flank(x[seq_len(n - i1) + i1], tables$fX)
    if (tables$type == 1)
      flanks <- flanks + flank(y[seq_len(j0)], tables$fY) + flank(y[seq_len(m - j1) + j1], tables$fY)
    best <- max(best, flanks + core(cx, cy))
  }
  best
}

test_that("the best score is the best over every path of the model, on tiny pairs", {
  set.seed(11)
  model <- pairHMM(emission = 0.6, deltaI = 0.1, deltaD = 0.07, epsilonI = 0.3, epsilonD = 0.5,
                   tau = 0.05)
  for (type in c("global", "local", "global-local")) for (scale in c("log", "logodds")) {
    tables <- tablesOf(model, type, scale, eta = 0.2)
    seqs1 <- random_codes(12, 1:3, 0:3)
    seqs2 <- random_codes(12, 1:3, c(0:3, 14))
    got <- engine(seqs1, 1:12, seqs2, 1:12, tables, 2L)
    want <- vapply(1:12, function(k) brute_force(as.integer(seqs1[[k]]), as.integer(seqs2[[k]]),
                                                 tables), 0)
    expect_equal(got$score, want, tolerance = 1e-12, label = paste(type, scale))
  }
})

test_that("global pairs agree with varlo's bare call on a byte put before both", {
  set.seed(5)
  model <- tie_model()
  seqs1 <- random_codes(60, 1:30, 0:3)
  seqs2 <- random_codes(60, 1:30, 0:3)
  text <- function(s) paste0("A", paste(c("A", "C", "G", "T")[as.integer(s) + 1], collapse = ""))
  for (scale in c("log", "logodds")) {
    got <- engine(seqs1, 1:60, seqs2, 1:60, tablesOf(model, "global", scale), 2L)
    args <- varloArguments(model, scale = scale)
    for (k in 1:60) {
      want <- do.call(varlo::calculatevarlo, c(list(text(seqs1[[k]]), text(seqs2[[k]])), args))
      expect_identical(got$score[k], want$V)
      expect_identical(got$path[k], paste(want$path[-1], collapse = ""))
    }
  }
})

test_that("long global pairs run on tiles and threads with the same results", {
  skip_on_cran()
  set.seed(8)
  model <- pairHMM()
  x <- sample(0:3, 2100, TRUE)
  y <- x[-sort(sample(2100, 40))]
  y[sample(length(y), 200)] <- sample(0:3, 200, TRUE)
  short <- sample(0:3, 700, TRUE)
  seqs1 <- list(as.raw(x), as.raw(short))
  seqs2 <- list(as.raw(c(y, 0:3)), as.raw(rev(short)))
  text <- function(s) paste0("A", paste(c("A", "C", "G", "T")[as.integer(s) + 1], collapse = ""))
  args <- varloArguments(model, scale = "logodds")
  want <- lapply(1:2, function(k) do.call(varlo::calculatevarlo,
                                          c(list(text(seqs1[[k]]), text(seqs2[[k]])), args)))
  # The first pair is past the size where tiles take over; the tiles asked
  # for cut both pairs into many.
  for (tile in c(NA, "200x300", "37x53")) for (threads in c(1L, 4L)) {
    env <- if (is.na(tile)) c(VARLOHMM_KERNEL = "best") else c(VARLOHMM_TILE = tile)
    got <- with_env(env, engine(seqs1, 1:2, seqs2, 1:2, tablesOf(model, "global", "logodds"),
                                threads))
    expect_identical(got$score, c(want[[1]]$V, want[[2]]$V))
    expect_identical(got$path, c(paste(want[[1]]$path[-1], collapse = ""),
                                 paste(want[[2]]$path[-1], collapse = "")))
  }
})

test_that("a pair's alignment is the same whatever pairs share its call", {
  # Pairs that would fill few lanes of their batch are aligned alone on
  # varlo's stripes: a pair alone, in a batch of five like it or of eight,
  # the largest beside seven short ones, and short pairs alone or three
  # alike, fall on one side or the other. The two-letter pairs tie often;
  # the short ones hold IUPAC codes and single bases.
  set.seed(23)
  model <- tie_model()
  related <- function(n) {
    x <- sample(0:1, n, TRUE)
    y <- x[!seq_len(n) %in% sample(n, n %/% 10)]
    y[sample(length(y), n %/% 10)] <- sample(0:1, n %/% 10, TRUE)
    list(as.raw(x), as.raw(y))
  }
  sizes <- c(rep(400, 5), 300, 250, 240)
  pairs <- lapply(sizes, related)
  shorts <- list(list(as.raw(0), as.raw(1)), list(as.raw(c(0, 4, 14)), as.raw(14)))
  shorts <- c(shorts, lapply(c(3, 5, 8, 12, 20), related))
  pairs <- c(pairs, shorts)
  seqs1 <- lapply(pairs, `[[`, 1)
  seqs2 <- lapply(pairs, `[[`, 2)
  rows <- function(res, k) lapply(res, `[`, k)
  groups <- list(1:5, 1:8, c(1, 9:15), 9:11, c(13, 13, 13), seq_along(pairs))
  for (type in c("global", "local", "global-local")) {
    tables <- tablesOf(model, type, "logodds", eta = 0.05)
    alone <- lapply(seq_along(pairs), function(k) engine(seqs1[k], 1L, seqs2[k], 1L, tables, 1L))
    for (group in groups) for (threads in c(1L, 3L)) {
      got <- engine(seqs1, group, seqs2, group, tables, threads)
      for (at in seq_along(group))
        expect_identical(rows(got, at), alone[[group[at]]],
                         label = paste(type, "pair", group[at], "of", length(group), threads))
    }
  }
})

test_that("local and global-local pairs on tiles keep the lane fill's paths, ties and all", {
  skip_on_cran()
  set.seed(12)
  # Tiny pairs under a gappy model and under one of many ties: paths that
  # begin inside the grid, and some that end on its border (for
  # global-local, the read all deleted before seq1).
  gappy <- pairHMM(emission = 0.6, deltaI = 0.3, deltaD = 0.3, epsilonI = 0.8, epsilonD = 0.8,
                   tau = 0.01)
  seqs1 <- random_codes(300, 1:6, 0:3)
  seqs2 <- random_codes(300, 1:6, 0:3)
  for (type in c("local", "global-local")) {
    border <- inside <- 0
    for (model in list(gappy, tie_model())) for (scale in c("log", "logodds")) {
      tables <- tablesOf(model, type, scale, eta = 0.5)
      want <- lapply(1:300, function(k)
        reference_viterbi(as.integer(seqs1[[k]]), as.integer(seqs2[[k]]), tables))
      want <- lapply(names(want[[1]]), function(f) vapply(want, `[[`, want[[1]][[f]], f))
      names(want) <- c("score", "path", "start1", "end1", "start2", "end2")
      for (tile in c("1x1", "2x3")) {
        got <- with_env(c(VARLOHMM_TILE = tile), engine(seqs1, 1:300, seqs2, 1:300, tables, 1L))
        label <- paste(type, scale, tile)
        expect_identical(got$score, want$score, label = label)
        expect_identical(got$path, want$path, label = label)
        for (f in c("start1", "end1", "start2", "end2"))
          expect_identical(got[[f]], as.integer(want[[f]]), label = paste(label, f))
      }
      border <- border + sum(want$end1 == 0 | want$end2 == 0)
      inside <- inside + sum(want$start1 > 1 & (type == "global-local" | want$start2 > 1))
    }
    expect_true(border > 0 && inside > 0, label = type)
  }

  # Reads inside a longer seq1, a read longer than seq1 and a pair of
  # unrelated sequences, across many tiles, on every kernel and on threads.
  ref <- sample(0:3, 1500, TRUE)
  read <- ref[401:700][-sort(sample(300, 15))]
  read[sample(length(read), 30)] <- sample(0:3, 30, TRUE)
  seqs1 <- list(as.raw(ref), as.raw(ref[1:250]), as.raw(sample(0:1, 600, TRUE)))
  seqs2 <- list(as.raw(c(sample(0:3, 80, TRUE), read)), as.raw(read),
                as.raw(sample(0:1, 500, TRUE)))
  for (type in c("local", "global-local")) for (scale in c("log", "logodds")) {
    tables <- tablesOf(tie_model(), type, scale, eta = 0.05)
    want <- engine(seqs1, 1:3, seqs2, 1:3, tables, 1L)
    # The read's core, after the bases that only global-local must align.
    core <- if (type == "local") c(401L, 700L, 81L) else c(311L, 700L, 1L)
    expect_identical(c(want$start1[1], want$end1[1], want$start2[1]), core)
    for (kernel in c("best", "avx2", "portable")) for (tile in c("37x53", "64x96", "200x300"))
      for (threads in c(1L, 3L)) {
        got <- with_env(c(VARLOHMM_KERNEL = kernel, VARLOHMM_TILE = tile),
                        engine(seqs1, 1:3, seqs2, 1:3, tables, threads))
        expect_identical(got[names(want)], want, label = paste(type, scale, kernel, tile, threads))
      }
  }
})

test_that("local paths may be empty, and global-local puts the read inside", {
  model <- pairHMM(emission = 0.97)
  odd <- function(type, x, y) engine(list(as.raw(x)), 1L, list(as.raw(y)), 1L,
                                     tablesOf(model, type, "logodds", eta = 0.1), 1L)
  empty <- odd("local", rep(0, 8), rep(1, 8))
  expect_identical(empty$path, "")
  expect_identical(c(empty$start1 - empty$end1, empty$start2 - empty$end2), c(1L, 1L))
  read <- c(2, 3, 1, 0, 2, 2, 3)
  inside <- odd("global-local", c(rep(1, 10), read, rep(0, 6)), read)
  expect_identical(inside$path, "MMMMMMM")
  expect_identical(unlist(inside[c("start1", "end1", "start2", "end2", "matches")]),
                   c(start1 = 11L, end1 = 17L, start2 = 1L, end2 = 7L, matches = 7L))
  expect_identical(alignPairs("ACGTTGCA", "TTGCA")$path, "IIIMMMMM")
})

test_that("bad arguments are refused, naming them, before any work", {
  tables <- tablesOf(tie_model(), "global", "log")
  s <- list(as.raw(0:3))
  broken <- function(name, value) {
    tables[[name]] <- value
    tables
  }
  text <- function(x) varloHMM:::engineSequences(x, varloHMM:::byteCodes(TRUE, "refuse"))
  cases <- list(
    list(list("ACGT"), 1L, s, 1L, tables, 1L, "seqs1[[1]] is not a raw vector"),
    list(s, 1L, list(raw(0)), 1L, tables, 1L, "seqs2[[1]] is empty"),
    list(list(as.raw(c(0, 15))), 1L, s, 1L, tables, 1L,
         "seqs1[[1]] holds code 15 at position 2: codes run from 0 to 14"),
    list(s, 2L, s, 1L, tables, 1L, "index1[1] is 2, not the index of a sequence (1 to 1)"),
    list(s, 1L, s, NA_integer_, tables, 1L, "index2[1] is NA"),
    list(s, c(1L, 1L), s, 1L, tables, 1L, "index1 and index2 must have the same length"),
    list("ACGT", 1L, s, 1L, tables, 1L, "seqs1 must be a list of raw vectors"),
    list(list(), integer(0), s, integer(0), tables, 1L, "seqs1 holds no sequences"),
    # Strings come with the table of the codes of their bytes.
    list(text(c("ACGT", "AXG")), 1:2, s, c(1L, 1L), tables, 1L,
         "seqs1[[2]] holds a byte that is not a nucleotide code at position 2"),
    list(s, 1L, text(c("AC", NA)), 1L, tables, 1L, "seqs2[[2]] is NA"),
    list(s, 1L, text(c("AC", "")), 1L, tables, 1L, "seqs2[[2]] is empty"),
    list(text(character(0)), integer(0), s, integer(0), tables, 1L, "seqs1 holds no sequences"),
    list(s, 1L, s, 1L, tables[-1], 1L, "tables has no element \"eM\""),
    list(s, 1L, s, 1L, broken("eI", numeric(4)), 1L, "tables$eI has 4 numbers, not 15"),
    list(s, 1L, s, 1L, broken("trans", c(NaN, tables$trans[-1])), 1L, "tables$trans[1] is NaN"),
    list(s, 1L, s, 1L, broken("fY", c(Inf, tables$fY[-1])), 1L, "tables$fY[1] is Inf"),
    list(s, 1L, s, 1L, broken("type", 3), 1L, "tables$type must be 0 (global), 1 (local)"),
    list(s, 1L, s, 1L, "tables", 1L, "tables must be the list that engineTables() makes"),
    list(s, 1L, s, 1L, tables, 0L, "threads must be one whole number from 1 to 1024"),
    list(s, 1L, s, 1L, tables, c(2, 3), "threads must be one whole number"))
  for (case in cases)
    expect_error(do.call(engine, case[1:6]), case[[7]], fixed = TRUE)
  # No pairs is no work, and no failure.
  none <- engine(s, integer(0), s, integer(0), tables, 1L)
  expect_identical(lengths(none), setNames(rep(0L, 10), names(none)))
  # Strings read through their table align as their codes do.
  words <- c("ACGTu", "gattaca", "NRY")
  expect_identical(engine(text(words), 1:3, text(rev(words)), 1:3, tables, 2L),
                   engine(varloHMM:::encodeSequences(words, "s", TRUE, "refuse", NULL)$seqs, 1:3,
                          varloHMM:::encodeSequences(rev(words), "s", TRUE, "refuse", NULL)$seqs,
                          1:3, tables, 2L))
})

test_that("an interrupt stops a long call on one thread or several, and R goes on", {
  skip_without_child_r()
  session <- callr::r_session$new()
  on.exit(session$kill())
  session$run(function() {
    library(varloHMM)
    set.seed(1)
    # Many seconds of work, whatever the machine: many local pairs, and a
    # long global one on the tiles, again and again.
    long <<- list(as.raw(sample(0:3, 2000, TRUE)), as.raw(sample(0:3, 100000, TRUE)))
    align <<- function(index, type, threads)
      asNamespace("varloHMM")$engineAlign(long, index, long, index,
                                          asNamespace("varloHMM")$engineTables(pairHMM(), type),
                                          threads)
    invisible()
  })
  for (case in list(list(rep(1L, 8000), "local", 1L), list(rep(1L, 8000), "local", 4L),
                    list(rep(2L, 20), "global", 4L))) {
    out <- interrupted(session, function(case) {
      tryCatch(list(result = do.call(align, case)), interrupt = function(e) list(interrupted = TRUE))
    }, list(case = case))
    expect_identical(out, list(interrupted = TRUE))
    expect_identical(session$run(function() align(1L, "global", 2L)$score > -Inf), TRUE)
  }
})

test_that("a phiX174 read lands where it came from", {
  skip_if_not_installed("Biostrings")
  genome <- get(utils::data("phiX174Phage", package = "Biostrings", envir = environment()))[[1]]
  read <- get(utils::data("srPhiX174", package = "Biostrings", envir = environment()))[[1]]
  codes <- function(s) varloHMM:::encodeSequences(as.character(s), "s", TRUE, "refuse", NULL)$seqs
  on <- function(type) {
    res <- engine(codes(genome), 1L, codes(read), 1L,
                  tablesOf(pairHMM(), type, "logodds", eta = 1 / (length(genome) + 1)), 1L)
    steps <- strsplit(res$path, "")[[1]]
    # The genome base under each read base.
    (res$start1 - 1L + cumsum(steps != "D"))[steps == "M"]
  }
  expect_identical(on("global-local"), 2750:2784)
  # Globally the first base, a G as genome base 1 is, pairs with it: that
  # gains -log(epsilonI) over one more base in the gap.
  expect_identical(on("global"), c(1L, 2751:2784))
})
