#' The two rows of an alignment
#'
#' Writes out the alignment that a path describes: each sequence with a
#' `"-"` wherever the other one has a base that it does not pair.
#'
#' The path must consume both sequences exactly: its `"M"` and `"I"` count
#' the bytes of `seq1`, and its `"M"` and `"D"` those of `seq2`. The paths
#' that [calculatevarlo()] returns do, except where a path enters from the
#' score floor on the border of the grid (see the section on the score floor
#' in [calculatevarlo()]), which this refuses. Sequences are taken byte by
#' byte, as [calculatevarlo()] takes them: a missing string (`NA`) is the
#' two bytes `"NA"`.
#'
#' @param seq1,seq2 The two sequences, each a character string or a
#'   Biostrings `XString` (such as a `DNAString`), as [calculatevarlo()]
#'   takes them.
#' @param path The path: a character vector of `"M"`, `"I"` and `"D"`, such
#'   as the `path` element of a result of [calculatevarlo()], or one string
#'   of those letters.
#' @param ... Nothing for these three arguments; other methods (such as
#'   varloHMM's, for its results) take what they need.
#' @return A character vector of two strings of the same length, named
#'   `seq1` and `seq2`.
#' @section Methods:
#' `alignedSequences()` is an S3 generic, and what is described here is
#' its default method. Packages that hold alignments of their own register
#' methods on it, so that one `alignedSequences()` serves them all
#' whichever package is attached last.
#' @seealso [plotPath()] for a picture of the same alignment.
#' @export
#' @examples
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3)
#' res <- calculatevarlo("GATTACA", "GACTTACA", 0.1, tables$emissionM,
#'                       tables$emissionI, tables$emissionD, 0.1, 0.1, 0.3, 0.3)
#' rows <- alignedSequences("GATTACA", "GACTTACA", res$path)
#' writeLines(rows)
#'
#' alignedSequences("ACGT", "AGT", "MIMM")
alignedSequences <- function(seq1, ...) UseMethod("alignedSequences")

#' @rdname alignedSequences
#' @export
alignedSequences.default <- function(seq1, seq2, path, ...) {
  # Errors name the call as it was written, not the method it reached.
  call <- sys.call()
  call[[1]] <- as.name("alignedSequences")
  if (...length())
    stop(simpleError("unused arguments: alignedSequences() takes `seq1`, `seq2` and `path`",
                     call))
  a <- checkAlignment(seq1, seq2, path, call)
  gap <- charToRaw("-")
  row1 <- row2 <- rep(gap, length(a$path))
  row1[a$path != "D"] <- a$bytes1
  row2[a$path != "I"] <- a$bytes2
  c(seq1 = rawToChar(row1), seq2 = rawToChar(row2))
}

#' A picture of an alignment path
#'
#' Draws the path of an alignment on the grid of the two sequences, with
#' base graphics: `seq1` runs down the rows and `seq2` along the columns, as
#' in the recursion. A step of M goes diagonally and is drawn as the model
#' scores it: a match (the same one of upper-case A, C, G and T), a mismatch
#' (two different ones) or other (either byte has code 4, as lower case, N
#' and any other byte have, and is scored from row or column 5 of
#' `emissionM`: a/a is other, not a match). A step of I goes down (a base of
#' `seq1` against a gap) and one of D goes right (a base of `seq2` against a
#' gap). The legend, of the kinds that occur, sits below the grid.
#'
#' The picture suits pairs of any length. Each axis spans its sequence, from
#' position 1 to its last. An axis shows every base letter of its sequence
#' where all of them fit the cells at a readable size, and numbered
#' positions otherwise; it never shows only some of the letters. Once the
#' cells are too small for letters, the path is drawn as a line on which
#' each gap and each run of mismatches keeps a mark of fixed size, so that a
#' single one stays visible on a grid of 20000 bases, and a track below the
#' grid shows, for
#' each window of positions of `seq2`, the share of the alignment's columns
#' of each kind there: its green share is the identity of the window.
#'
#' @inheritParams alignedSequences
#' @param main Title of the plot.
#' @param xlab,ylab Labels of the axes of `seq2` (above the grid) and `seq1`
#'   (left of it).
#' @param ... Further graphical parameters for [graphics::plot.default()],
#'   such as `cex.axis`.
#' @return Invisibly, a data frame with one row per step of the path: its
#'   `state`, the cell `i` (row, `seq1`) and `j` (column, `seq2`) that it
#'   reaches, and its `kind` (`"match"`, `"mismatch"` or `"other"` for M,
#'   `"gap in seq2"` for I, `"gap in seq1"` for D). The plot's coordinates
#'   stay those of the grid, so `graphics::points(j, i)` marks cells on it.
#' @seealso [alignedSequences()] for the same alignment as text.
#' @export
#' @examples
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3)
#' res <- calculatevarlo("GATTACA", "GACTTACA", 0.1, tables$emissionM,
#'                       tables$emissionI, tables$emissionD, 0.1, 0.1, 0.3, 0.3)
#' plotPath("GATTACA", "GACTTACA", res$path)
#'
#' # A longer pair: numbered axes, and the kinds of columns along seq2.
#' set.seed(1)
#' a <- sample(c("A", "C", "G", "T"), 600, TRUE)
#' b <- a[-(201:215)]
#' b[sample(585, 60)] <- "A"
#' a <- paste(a, collapse = "")
#' b <- paste(b, collapse = "")
#' res <- calculatevarlo(a, b, 0.001, tables$emissionM, tables$emissionI,
#'                       tables$emissionD, 0.01, 0.01, 0.5, 0.5)
#' plotPath(a, b, res$path)
plotPath <- function(seq1, seq2, path, main = "Alignment path", xlab = "seq2", ylab = "seq1",
                     ...) {
  a <- checkAlignment(seq1, seq2, path, sys.call())
  state <- a$path
  i <- cumsum(state != "D")
  j <- cumsum(state != "I")
  kind <- ifelse(state == "I", "gap in seq2", ifelse(state == "D", "gap in seq1", "mismatch"))
  paired <- state == "M"
  code1 <- baseCodes(a$bytes1)[i[paired]]
  code2 <- baseCodes(a$bytes2)[j[paired]]
  kind[paired] <- ifelse(code1 == 4L | code2 == 4L, "other",
                         ifelse(code1 == code2, "match", "mismatch"))
  steps <- data.frame(state = state, i = i, j = j, kind = kind, stringsAsFactors = FALSE)
  drawPath(steps, a$bytes1, a$bytes2, main, xlab, ylab, ...)
  invisible(steps)
}

pathColours <- c(match = "#1a7f37", mismatch = "#d4721c", other = "#7a7a7a",
                 "gap in seq2" = "#1b6ca8", "gap in seq1" = "#8e44ad")

# Draws the steps of a path on the grid of bytes1 (rows) and bytes2
# (columns). The user coordinates are the grid's own, row 1 at the top;
# the track of kinds, where there is one, sits below row n in the same
# coordinates, so that nothing has to split the device into panels.
# `under`, where given, is called in those coordinates once the grid's
# frame is drawn and before the path, to mark regions beneath it.
drawPath <- function(steps, bytes1, bytes2, main, xlab, ylab, ..., under = NULL) {
  n <- length(bytes1)
  m <- length(bytes2)
  # seq2 runs along the top, as the columns of the grid, so the margins
  # make room above for its letters, its label and the title, and below for
  # the legend, which inside the grid could hide the path. The left margin
  # grows with the digits of the last row's number, which the label of seq1
  # must clear, as the track's label must clear its "100%".
  cex <- graphics::par("cex.axis")
  dots <- list(...)
  if (!is.null(dots$cex.axis)) cex <- dots$cex.axis
  left <- 2.6 + 0.55 * cex * max(4, nchar(format(n, scientific = FALSE)))
  old <- graphics::par(mar = c(3, left, 6, 2.5))
  on.exit(graphics::par(old))
  # The track's height, and the gap above it, in rows: a fifth of the plot.
  track <- 0.25 * n
  gap <- 0.06 * n
  graphics::plot.default(NA, xlim = c(0.5, m + 0.5), ylim = c(n + 0.5, 0.5), xaxs = "i",
                         yaxs = "i", axes = FALSE, xlab = "", ylab = "", ...)
  rows <- letterFit(bytes1, "rows", n, cex)
  cols <- letterFit(bytes2, "cols", m, cex)
  long <- is.null(rows) || is.null(cols)
  if (long) {
    # Redo the window with room for the track below the grid.
    graphics::plot.window(xlim = c(0.5, m + 0.5), ylim = c(n + 0.5 + gap + track, 0.5),
                          xaxs = "i", yaxs = "i")
    rows <- letterFit(bytes1, "rows", n, cex, n + gap + track)
  }

  graphics::title(main = main, line = 4)
  graphics::mtext(xlab, side = 3, line = 2.2)
  graphics::mtext(ylab, side = 2, line = left - 1.3, at = (n + 1) / 2)
  if (!is.null(rows)) {
    graphics::mtext(rows$letters, side = 2, at = seq_len(n), line = 0.4, las = 1,
                    cex = rows$cex, family = "mono")
  } else {
    at <- positionTicks(n)
    graphics::axis(2, at = at, labels = format(at, scientific = FALSE, trim = TRUE), las = 1,
                   cex.axis = cex)
  }
  if (!is.null(cols)) {
    graphics::mtext(cols$letters, side = 3, at = seq_len(m), line = 0.3, cex = cols$cex,
                    family = "mono")
  } else {
    at <- positionTicks(m)
    graphics::axis(3, at = at, labels = format(at, scientific = FALSE, trim = TRUE),
                   cex.axis = cex)
  }

  graphics::rect(0.5, n + 0.5, m + 0.5, 0.5, border = "grey60")
  if (!is.null(under)) under()
  kind <- steps$kind
  # Each step is drawn from the cell before it. The first comes from the
  # cell its state steps from, or from the corner of the grid where that is
  # outside it, as for the first M of a global path, which enters (1, 1);
  # so a path may start anywhere, as a local one does.
  start <- steps[1, ]
  from_i <- c(max(0.5, start$i - (start$state != "D")), steps$i[-nrow(steps)])
  from_j <- c(max(0.5, start$j - (start$state != "I")), steps$j[-nrow(steps)])
  if (!long) {
    graphics::abline(h = seq(0.5, n + 0.5), v = seq(0.5, m + 0.5), col = "grey90")
    graphics::segments(from_j, from_i, steps$j, steps$i, col = pathColours[kind], lwd = 3)
    graphics::points(steps$j, steps$i, pch = 19, cex = if (nrow(steps) > 200) 0.3 else 0.8,
                     col = pathColours[kind])
  } else {
    # A run of steps of one state and kind is one straight segment. Matches
    # go first, so that what differs is drawn over them, each mismatch and
    # gap with a mark that keeps its size however many bases a pixel holds.
    run <- cumsum(c(TRUE, steps$state[-1] != steps$state[-nrow(steps)] |
                           kind[-1] != kind[-nrow(steps)]))
    first <- !duplicated(run)
    last <- !duplicated(run, fromLast = TRUE)
    runs <- data.frame(i0 = from_i[first], j0 = from_j[first], i1 = steps$i[last],
                       j1 = steps$j[last], kind = kind[first], stringsAsFactors = FALSE)
    for (k in names(pathColours)) {
      r <- runs[runs$kind == k, ]
      if (nrow(r) == 0) next
      differs <- k != "match"
      graphics::segments(r$j0, r$i0, r$j1, r$i1, col = pathColours[[k]],
                         lwd = if (differs) 2.5 else 1.5, lend = 1)
      if (differs)
        graphics::points((r$j0 + r$j1) / 2, (r$i0 + r$i1) / 2, pch = 19,
                         cex = if (k == "mismatch") 0.35 else 0.7, col = pathColours[[k]])
    }
    drawTrack(steps, m, top = n + 0.5 + gap, height = track, cex = cex, line = left - 1.6)
  }

  shown <- pathColours[names(pathColours) %in% kind]
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[3], names(shown), col = shown, lwd = 3, bty = "n",
                   cex = 0.8, horiz = TRUE, xjust = 0.5, yjust = 1, xpd = NA)
  invisible()
}

# The track of kinds below the grid: for each window of positions of seq2,
# stacked bars of the share of the alignment's columns of each kind there.
# A column of I counts at the position of seq2 it follows.
drawTrack <- function(steps, m, top, height, cex, line) {
  width <- max(1L, ceiling(m / 200))
  bins <- ceiling(m / width)
  bin <- pmin(bins, pmax(1L, ceiling(pmax(steps$j, 1L) / width)))
  counts <- vapply(names(pathColours), function(k) tabulate(bin[steps$kind == k], bins),
                   numeric(bins))
  counts <- matrix(counts, nrow = bins)
  share <- counts / pmax(1, rowSums(counts))
  left <- (seq_len(bins) - 1) * width + 0.5
  right <- pmin(m, seq_len(bins) * width) + 0.5
  bottom <- top + height
  below <- rep(0, bins)
  for (k in seq_along(pathColours)) {
    above <- below + share[, k]
    drawn <- share[, k] > 0
    if (any(drawn))
      graphics::rect(left[drawn], bottom - below[drawn] * height, right[drawn],
                     bottom - above[drawn] * height, col = pathColours[[k]], border = NA)
    below <- above
  }
  graphics::rect(0.5, bottom, m + 0.5, top, border = "grey60")
  graphics::axis(2, at = bottom - c(0, 0.5, 1) * height, labels = c("0", "50%", "100%"),
                 las = 1, cex.axis = 0.8 * cex)
  graphics::mtext(if (width == 1) "columns\nper base" else sprintf("columns\nper %d bases", width),
                  side = 2, line = line, at = top + height / 2, cex = 0.8 * cex)
}

# Numbered positions of an axis of `length` bases: 1, round numbers and the
# last base, which takes the place of a round number too close to it.
positionTicks <- function(length) {
  at <- unique(pmax(1, round(pretty(c(1, length)))))
  at <- at[at <= length]
  last <- at[length(at)]
  if (last != length) {
    if (length - last < 0.1 * length && length(at) > 1) at[length(at)] <- length
    else at <- c(at, length)
  }
  at
}

# The letters of a sequence and the size at which all of them fit the cells
# of one axis of the current plot, or NULL where they do not fit at a
# readable size or a byte has no letter to show. `span` is the height of the
# plot in rows, which is more than `length` when the track lies below.
letterFit <- function(bytes, axis, length, cex, span = length) {
  if (any(bytes < as.raw(0x21) | bytes > as.raw(0x7e))) return(NULL)
  pin <- graphics::par("pin")
  glyphs <- c("M", "W", "A", "C", "G", "T", "N")
  if (axis == "cols") {
    cell <- pin[1] / length
    need <- 1.15 * max(graphics::strwidth(glyphs, "inches", cex = 1, family = "mono"))
  } else {
    cell <- pin[2] / span
    need <- 1.3 * max(graphics::strheight(glyphs, "inches", cex = 1, family = "mono"))
  }
  size <- min(cex, cell / need)
  if (size < 0.6) return(NULL)
  list(letters = strsplit(rawToChar(bytes), "", useBytes = TRUE)[[1]], cex = size)
}

# Checks a pair of sequences and a path that must consume both, and returns
# their bytes and the path as a vector of letters.
checkAlignment <- function(seq1, seq2, path, call) {
  fail <- function(...) stop(simpleError(paste0(...), call))
  # Taken as calculatevarlo() takes them: a missing string is its text, "NA".
  bytes <- function(x, name) {
    x <- asSequence(x)
    if (!is.character(x) || length(x) != 1)
      fail("`", name, "` must be a single string")
    charToRaw(if (is.na(x)) "NA" else x)
  }
  bytes1 <- bytes(seq1, "seq1")
  bytes2 <- bytes(seq2, "seq2")
  if (!is.character(path) || anyNA(path))
    fail("`path` must be a character vector of \"M\", \"I\" and \"D\"")
  if (length(path) == 1) path <- strsplit(path, "", fixed = TRUE)[[1]]
  if (!all(path %in% c("M", "I", "D")))
    fail("`path` must be a character vector of \"M\", \"I\" and \"D\"")
  consumes <- function(used, have, name, letters)
    if (used != have)
      fail("the path does not consume ", name, ": its ", letters, " count ", used,
           ", but ", name, " has ", have, if (have == 1) " byte" else " bytes")
  consumes(sum(path != "D"), length(bytes1), "seq1", "M and I")
  consumes(sum(path != "I"), length(bytes2), "seq2", "M and D")
  list(bytes1 = bytes1, bytes2 = bytes2, path = path)
}

# The codes the model scores bytes by, looked up by byte value: 0 to 3 for
# upper-case A, C, G and T, 4 for any other byte.
byteCodes <- local({
  code <- rep(4L, 256)
  code[c(65L, 67L, 71L, 84L) + 1L] <- 0:3
  code
})
baseCodes <- function(bytes) byteCodes[as.integer(bytes) + 1L]

# Biostrings' sequences (any XString) as character strings; all else as is.
asSequence <- function(x) {
  if (isS4(x) && methods::is(x, "XString")) as.character(x) else x
}
