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
#' @return A character vector of two strings of the same length, named
#'   `seq1` and `seq2`.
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
alignedSequences <- function(seq1, seq2, path) {
  a <- checkAlignment(seq1, seq2, path, sys.call())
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
#' @inheritParams alignedSequences
#' @param main Title of the plot.
#' @param xlab,ylab Labels of the axes of `seq2` (above the grid) and `seq1`
#'   (left of it).
#' @param ... Further graphical parameters for [graphics::plot.default()],
#'   such as `cex.axis`.
#' @return Invisibly, a data frame with one row per step of the path: its
#'   `state`, the cell `i` (row, `seq1`) and `j` (column, `seq2`) that it
#'   reaches, and its `kind` (`"match"`, `"mismatch"` or `"other"` for M,
#'   `"gap in seq2"` for I, `"gap in seq1"` for D).
#' @seealso [alignedSequences()] for the same alignment as text.
#' @export
#' @examples
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3)
#' res <- calculatevarlo("GATTACA", "GACTTACA", 0.1, tables$emissionM,
#'                       tables$emissionI, tables$emissionD, 0.1, 0.1, 0.3, 0.3)
#' plotPath("GATTACA", "GACTTACA", res$path)
plotPath <- function(seq1, seq2, path, main = "Alignment path", xlab = "seq2", ylab = "seq1",
                     ...) {
  a <- checkAlignment(seq1, seq2, path, sys.call())
  state <- a$path
  i <- cumsum(state != "D")
  j <- cumsum(state != "I")
  n <- length(a$bytes1)
  m <- length(a$bytes2)
  kind <- ifelse(state == "I", "gap in seq2", ifelse(state == "D", "gap in seq1", "mismatch"))
  paired <- state == "M"
  code1 <- baseCodes(a$bytes1)[i[paired]]
  code2 <- baseCodes(a$bytes2)[j[paired]]
  kind[paired] <- ifelse(code1 == 4L | code2 == 4L, "other",
                         ifelse(code1 == code2, "match", "mismatch"))
  colours <- c(match = "#1a7f37", mismatch = "#d4721c", other = "#7a7a7a",
               "gap in seq2" = "#1b6ca8", "gap in seq1" = "#8e44ad")

  # seq2 runs along the top, as the columns of the grid, so the margins
  # make room above for its letters, its label and the title, and below for
  # the legend, which inside the grid could hide the path.
  old <- graphics::par(mar = c(3, 4.5, 6, 1))
  on.exit(graphics::par(old))
  graphics::plot.default(NA, xlim = c(0.5, m + 0.5), ylim = c(n + 0.5, 0.5), asp = 1,
                         xaxs = "i", yaxs = "i", axes = FALSE, xlab = "", ylab = "", ...)
  graphics::title(main = main, line = 4)
  graphics::mtext(xlab, side = 3, line = 2.2)
  graphics::mtext(ylab, side = 2, line = 3)
  if (n <= 60 && m <= 60) {
    graphics::abline(h = seq(0.5, n + 0.5), v = seq(0.5, m + 0.5), col = "grey90")
    letters1 <- strsplit(rawToChar(a$bytes1), "", useBytes = TRUE)[[1]]
    letters2 <- strsplit(rawToChar(a$bytes2), "", useBytes = TRUE)[[1]]
    graphics::axis(2, at = seq_len(n), labels = letters1, las = 1, tick = FALSE)
    graphics::axis(3, at = seq_len(m), labels = letters2, tick = FALSE)
  } else {
    graphics::axis(2, las = 1)
    graphics::axis(3)
  }
  graphics::box(col = "grey60")
  # Each step is drawn from the cell before it; the first M enters (1, 1).
  from_i <- c(0.5, i[-length(i)])
  from_j <- c(0.5, j[-length(j)])
  graphics::segments(from_j, from_i, j, i, col = colours[kind], lwd = 3)
  graphics::points(j, i, pch = 19, cex = if (length(state) > 200) 0.3 else 0.8,
                   col = colours[kind])
  shown <- colours[names(colours) %in% kind]
  usr <- graphics::par("usr")
  graphics::legend(mean(usr[1:2]), usr[3], names(shown), col = shown, lwd = 3, bty = "n",
                   cex = 0.8, horiz = TRUE, xjust = 0.5, yjust = 1, xpd = NA)
  invisible(data.frame(state = state, i = i, j = j, kind = kind, stringsAsFactors = FALSE))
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
