test_that("emissionTables gives 5 x 5 and length-5 log tables", {
  tables <- emissionTables(match = 0.2, mismatch = 0.01, gap = 0.25, other = 0.05,
                           otherGap = 0.1)
  M <- tables$emissionM
  expect_identical(dim(M), c(5L, 5L))
  expect_identical(dimnames(M), list(c("A", "C", "G", "T", "other"), c("A", "C", "G", "T", "other")))
  expect_identical(unname(diag(M)), log(c(0.2, 0.2, 0.2, 0.2, 0.05)))
  expect_identical(M["A", "G"], log(0.01))
  expect_identical(M["T", "C"], log(0.01))
  expect_identical(unname(M[5, 1:4]), rep(log(0.05), 4))
  expect_identical(unname(M[1:4, 5]), rep(log(0.05), 4))
  expect_identical(unname(tables$emissionI), log(c(0.25, 0.25, 0.25, 0.25, 0.1)))
  expect_identical(tables$emissionD, tables$emissionI)
  # The defaults: code 4 scores as a mismatch in M and as a base against a gap.
  plain <- emissionTables(0.2, 0.01)
  expect_identical(unname(plain$emissionM[5, ]), rep(log(0.01), 5))
  expect_identical(unname(plain$emissionI), rep(log(0.25), 5))
})

test_that("emissionTables gives log-odds against the gap emissions", {
  odds <- emissionTables(match = 0.2, mismatch = 0.01, gap = 0.3, other = 0.05,
                         otherGap = 0.1, logOdds = TRUE)
  q <- log(c(0.3, 0.3, 0.3, 0.3, 0.1))
  p <- emissionTables(match = 0.2, mismatch = 0.01, gap = 0.3, other = 0.05,
                      otherGap = 0.1)$emissionM
  for (a in 1:5) for (b in 1:5) expect_identical(odds$emissionM[a, b], p[a, b] - q[a] - q[b])
  expect_identical(unname(odds$emissionI), rep(0, 5))
  expect_identical(odds$emissionD, odds$emissionI)
  expect_identical(dimnames(odds$emissionM), dimnames(p))
})

test_that("emissionTables' tables align sequences with any byte", {
  tables <- emissionTables(0.2, 0.05 / 3)
  res <- calculatevarlo("GATNACA", "gat-aca", 0.1, tables$emissionM, tables$emissionI,
                        tables$emissionD, 0.1, 0.1, 0.3, 0.3)
  want <- reference_varlo("GATNACA", "gat-aca", 0.1, tables$emissionM, tables$emissionI,
                          tables$emissionD, 0.1, 0.1, 0.3, 0.3)
  expect_identical(res$V, want$V)
  expect_identical(res$path, want$path)
})

test_that("emissionTables refuses what is not a probability", {
  bad <- list(-0.1, 1.5, NA_real_, NaN, c(0.1, 0.2), "0.2", numeric(0), NULL)
  for (value in bad) {
    expect_error(emissionTables(match = value, mismatch = 0.01),
                 "`match` must be a single probability between 0 and 1", fixed = TRUE)
    expect_error(emissionTables(0.2, 0.01, otherGap = value),
                 "`otherGap` must be a single probability between 0 and 1", fixed = TRUE)
  }
  expect_error(emissionTables(0.2, 0.01, logOdds = NA), "`logOdds` must be TRUE or FALSE",
               fixed = TRUE)
  expect_error(emissionTables(0.2, 0.01, otherGap = 0, logOdds = TRUE),
               "`gap` and `otherGap` must be above 0", fixed = TRUE)
  err <- tryCatch(emissionTables(0.2, 2), error = identity)
  expect_identical(conditionCall(err), quote(emissionTables(0.2, 2)))
  # 0 and 1 are probabilities too: a score of -Inf forbids an emission.
  expect_identical(emissionTables(1, 0)$emissionM[1, 2], -Inf)
})

test_that("alignedSequences writes out the gapped rows", {
  cases <- list(
    list("GATTACA", "GACTTACA", "MMDMMMMM", c("GA-TTACA", "GACTTACA")),
    list("ACGT", "AGT", c("M", "I", "M", "M"), c("ACGT", "A-GT")),
    list("A", "ACG", "MDD", c("A--", "ACG")),
    list("ACG", "A", "MII", c("ACG", "A--")),
    list("AC", "GT", "MID", c("AC-", "G-T")))
  for (case in cases) {
    rows <- alignedSequences(case[[1]], case[[2]], case[[3]])
    expect_identical(rows, c(seq1 = case[[4]][1], seq2 = case[[4]][2]))
  }
  # From a result of calculatevarlo, byte by byte.
  args <- any_byte_args("GATNACA", "gattaca")
  res <- do.call(calculatevarlo, args)
  rows <- alignedSequences(args$seq1, args$seq2, res$path)
  expect_identical(gsub("-", "", rows, fixed = TRUE), c(seq1 = "GATNACA", seq2 = "gattaca"))
  expect_identical(nchar(rows[[1]]), length(res$path))
})

test_that("the helpers take a missing string as calculatevarlo does, as \"NA\"", {
  args <- any_byte_args(NA_character_, "NAN")
  res <- do.call(calculatevarlo, args)
  expect_identical(res, do.call(calculatevarlo, modifyList(args, list(seq1 = "NA"))))
  expect_identical(alignedSequences(NA_character_, "NAN", res$path),
                   alignedSequences("NA", "NAN", res$path))
  expect_identical(unname(alignedSequences("AC", NA_character_, "MM")), c("AC", "NA"))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plotPath(NA_character_, "NAN", res$path), plotPath("NA", "NAN", res$path))
})

test_that("alignedSequences and plotPath refuse a path that does not fit", {
  errors <- list(
    list("ACGT", "ACGT", "MMM", "the path does not consume seq1: its M and I count 3, but seq1 has 4 bytes"),
    list("ACGT", "ACG", "MMMM", "the path does not consume seq2: its M and D count 4, but seq2 has 3 bytes"),
    list("A", "AC", "MI", "the path does not consume seq1: its M and I count 2, but seq1 has 1 byte"),
    list("ACGT", "ACGT", c("M", "X", "M", "M"), "`path` must be a character vector of \"M\", \"I\" and \"D\""),
    list("ACGT", "ACGT", c(1, 1, 1, 1), "`path` must be a character vector of \"M\", \"I\" and \"D\""),
    list("ACGT", "ACGT", c("M", NA), "`path` must be a character vector of \"M\", \"I\" and \"D\""),
    list(c("A", "C"), "AC", "MM", "`seq1` must be a single string"),
    list("AC", 12, "MM", "`seq2` must be a single string"))
  for (case in errors) {
    expect_error(alignedSequences(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
    expect_error(plotPath(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE)
  }
  err <- tryCatch(alignedSequences("AC", "AC", "M"), error = identity)
  expect_identical(conditionCall(err), quote(alignedSequences("AC", "AC", "M")))
})

test_that("alignedSequences dispatches: a method of another class is reached, the default refuses extras", {
  # What a package that holds its own alignments does: a method on the
  # generic, whatever is attached after it.
  registerS3method("alignedSequences", "twoRows", function(seq1, ...) c(seq1 = "A-", seq2 = "AC"),
                   envir = asNamespace("varlo"))
  expect_identical(alignedSequences(structure(list(), class = "twoRows")),
                   c(seq1 = "A-", seq2 = "AC"))
  expect_identical(alignedSequences(seq2 = "AGT", path = "MIMM", seq1 = "ACGT"),
                   c(seq1 = "ACGT", seq2 = "A-GT"))
  err <- tryCatch(alignedSequences("AC", "AC", "MM", "extra"), error = identity)
  expect_identical(conditionMessage(err),
                   "unused arguments: alignedSequences() takes `seq1`, `seq2` and `path`")
  expect_identical(conditionCall(err), quote(alignedSequences("AC", "AC", "MM", "extra")))
})

test_that("plotPath draws the path and returns its steps", {
  pdf(NULL)
  on.exit(dev.off())
  steps <- plotPath("GATTACA", "GACTTACA", "MMDMMMMM")
  expect_identical(steps$state, strsplit("MMDMMMMM", "")[[1]])
  expect_identical(steps$i, c(1L, 2L, 2L, 3L, 4L, 5L, 6L, 7L))
  expect_identical(steps$j, 1:8)
  expect_identical(steps$kind, c("match", "match", "gap in seq1", rep("match", 5)))
  expect_identical(plotPath("GATTACA", "GATCACA", "MMMMMMM")$kind,
                   c("match", "match", "match", "mismatch", "match", "match", "match"))
  expect_identical(plotPath("ACG", "A", "MII")$kind, c("match", "gap in seq2", "gap in seq2"))
  # Kinds as the model scores them: any byte but A, C, G, T is code 4, so
  # a lower-case or N pair is "other" even when the two bytes are the same.
  expect_identical(plotPath("AaNgC", "AaNGc", "MMMMM")$kind,
                   c("match", "other", "other", "other", "other"))
  # Long sequences get numbered axes instead of letters.
  set.seed(3)
  long <- paste(sample(c("A", "C", "G", "T"), 300, TRUE), collapse = "")
  expect_identical(nrow(plotPath(long, long, rep("M", 300))), 300L)
})

# Draws with plotPath() on a pdf device of the given size (inches) and
# returns what its axes and margin texts were given, with the plot's
# coordinates and size at the time of each call.
record_axes <- function(seq1, seq2, path, size) {
  calls <- list()
  record <- function(fun, args) {
    calls[[length(calls) + 1]] <<- c(list(fun = fun, usr = graphics::par("usr"),
                                          pin = graphics::par("pin")), args)
  }
  graphics_ns <- asNamespace("graphics")
  for (f in c("axis", "mtext")) {
    suppressMessages(trace(f, where = graphics_ns, print = FALSE, tracer = bquote(
      .(record)(.(f), mget(c("side", "at", "labels", "text", "cex", "cex.axis"),
                           ifnotfound = list(NULL))))))
  }
  on.exit(for (f in c("axis", "mtext")) suppressMessages(untrace(f, where = graphics_ns)))
  pdf(NULL, width = size[1], height = size[2])
  on.exit(dev.off(), add = TRUE, after = FALSE)
  plotPath(seq1, seq2, path)
  # What went to the two axes of the sequences: seq1 on side 2 at its rows,
  # seq2 on side 3. The track's own axis, on side 2, is at rows beyond n.
  n <- nchar(seq1, "bytes")
  on_axis <- function(side) Filter(function(call) {
    identical(call$side, side) && !is.null(call$at) && !anyNA(call$at) &&
      !identical(call$text, "seq1") && (side == 3 || all(call$at <= n + 0.5))
  }, calls)
  glyph <- function(call, what) {
    size <- if (is.null(call$cex)) 1 else call$cex
    if (what == "width") max(strwidth(call$text, "inches", cex = size, family = "mono"))
    else max(strheight(call$text, "inches", cex = size, family = "mono"))
  }
  lapply(list(seq1 = 2, seq2 = 3), function(side) {
    got <- on_axis(side)
    stopifnot(length(got) == 1)
    call <- got[[1]]
    letters <- !is.null(call$text)
    extent <- if (side == 3) call$pin[1] / diff(call$usr[1:2]) else
      call$pin[2] / abs(diff(call$usr[3:4]))
    list(letters = letters, at = call$at, labels = if (letters) call$text else call$labels,
         usr = call$usr, fits = !letters ||
           glyph(call, if (side == 3) "width" else "height") <= extent)
  })
}

test_that("plotPath's axes span the sequences, with every letter or with numbers", {
  set.seed(11)
  random <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  diagonal <- function(n, m) c(rep("M", min(n, m)), rep(if (n > m) "I" else "D", abs(n - m)))
  cases <- list(
    # seq1, seq2, device size, letters on seq1 and seq2
    list("GATtaCNA", "GACTTACA", c(7, 7), c(TRUE, TRUE)),
    list(random(60), random(59), c(7, 7), c(TRUE, TRUE)),
    list(random(60), random(60), c(3, 3), c(FALSE, FALSE)),
    list(random(60), random(2000), c(10, 10), c(TRUE, FALSE)),
    list(random(60), random(2000), c(7, 7), c(FALSE, FALSE)),
    list(random(2000), random(2000), c(7, 7), c(FALSE, FALSE)),
    list(random(804), random(2224), c(7, 7), c(FALSE, FALSE)),
    list(random(2224), random(804), c(7, 7), c(FALSE, FALSE)),
    list(random(20000), random(19801), c(7, 7), c(FALSE, FALSE)),
    # A tab has no letter to show, so its axis is numbered.
    list("AC\tGT", "ACGT", c(7, 7), c(FALSE, TRUE)))
  for (case in cases) {
    seqs <- case[1:2]
    axes <- record_axes(seqs[[1]], seqs[[2]], diagonal(nchar(seqs[[1]]), nchar(seqs[[2]])),
                        case[[3]])
    for (k in 1:2) {
      axis <- axes[[k]]
      len <- nchar(seqs[[k]], "bytes")
      label <- sprintf("%s of %d x %d on %g in", names(axes)[k], nchar(seqs[[1]]),
                       nchar(seqs[[2]]), case[[3]][1])
      expect_identical(axis$letters, case[[4]][k], label = label)
      if (axis$letters) {
        expect_identical(axis$labels, strsplit(seqs[[k]], "")[[1]], label = label)
        expect_equal(axis$at, seq_len(len), label = label)
        expect_true(axis$fits, label = label)
      } else {
        expect_equal(range(axis$at), c(1, len), label = label)
        expect_identical(axis$labels, as.character(axis$at), label = label)
      }
      # The grid spans the sequence: seq2 from 0.5 to m + 0.5 across, seq1
      # from 0.5 down (past n + 0.5 only where the track lies below it).
      if (k == 2) expect_identical(axis$usr[1:2], c(0.5, len + 0.5), label = label)
      else expect_identical(axis$usr[4], 0.5, label = label)
      if (k == 1 && all(case[[4]])) expect_identical(axis$usr[3], len + 0.5, label = label)
    }
  }
})

test_that("plotPath marks a single mismatch and a single gap on a long pair", {
  # 2000 bases: one mismatch at column 500, one base of seq1 in a gap at
  # 1200, one of seq2 in a gap at 1700.
  set.seed(12)
  a <- sample(c("A", "C", "G", "T"), 2000, TRUE)
  b <- a
  b[500] <- if (a[500] == "A") "C" else "A"
  b <- b[-1200]
  b <- append(b, "G", 1698)
  path <- rep("M", 2000)
  path[1200] <- "I"
  path <- append(path, "D", 1699)
  marks <- list()
  record <- function(x, y, col) marks[[length(marks) + 1]] <<- data.frame(x = x, y = y, col = col)
  graphics_ns <- asNamespace("graphics")
  suppressMessages(trace("points.default", where = graphics_ns, print = FALSE,
                         tracer = bquote(.(record)(x, y, list(...)$col))))
  on.exit(suppressMessages(untrace("points.default", where = graphics_ns)))
  pdf(NULL)
  steps <- plotPath(paste(a, collapse = ""), paste(b, collapse = ""), path)
  dev.off()
  marks <- do.call(rbind, marks)
  expect_identical(steps$kind[steps$kind != "match"], c("mismatch", "gap in seq2", "gap in seq1"))
  # One mark for each, at the cell of its step, in its kind's colour.
  want <- steps[steps$kind != "match", ]
  expect_identical(nrow(marks), 3L)
  for (k in seq_len(nrow(want))) {
    mark <- marks[marks$col == unname(varlo:::pathColours[want$kind[k]]), ]
    expect_identical(nrow(mark), 1L)
    # A step's mark sits halfway along it: within one cell of where it ends.
    expect_lte(abs(mark$x - want$j[k]), 1)
    expect_lte(abs(mark$y - want$i[k]), 1)
  }
})

test_that("Biostrings' sequences are taken as their strings", {
  skip_if_not_installed("Biostrings")
  args <- example_args("GATTACA", "GACTTACA")
  want <- do.call(calculatevarlo, args)
  args$seq1 <- Biostrings::DNAString(args$seq1)
  args$seq2 <- Biostrings::BString(args$seq2)
  expect_identical(do.call(calculatevarlo, args), want)
  expect_identical(alignedSequences(args$seq1, args$seq2, want$path),
                   c(seq1 = "GA-TTACA", seq2 = "GACTTACA"))
  args$seq1 <- Biostrings::DNAString("")
  expect_error(do.call(calculatevarlo, args), "seq1 is empty", class = "std::invalid_argument")
})
