#' Draw the alignment of one pair on the grid of its sequences
#'
#' Draws the path of row `which` of a result of [alignPairs()] on the grid
#' of the two whole sequences, as varlo's [varlo::plotPath()] does: `seq1`
#' down the rows, `seq2` along the columns, every letter on an axis where
#' all of them fit and numbered positions otherwise, and for long pairs a
#' mark on each gap and run of mismatches with a track of the kinds of
#' columns below the grid. The core starts where the alignment found it,
#' so a local or global-local path is drawn in place: the flanks (the bases
#' outside `start1` to `end1` and `start2` to `end2`) are shaded grey, and
#' the title gives the spans. A pair of an ambiguity code (N, R, ...) is
#' drawn as "other".
#'
#' @param x A result of [alignPairs()].
#' @param y Not used.
#' @param which The row to draw; or several rows (no more of them than
#'   `x` has), which are drawn one
#'   above the other as the spans of their cores in `seq1`: for each, a
#'   grey bar of the length of its `seq1` with its core on it, coloured by
#'   its identity (reads placed on a reference, say).
#' @param main Title, a single string or an expression (see
#'   [grDevices::plotmath]); by default the type, the row and the spans of
#'   the core.
#' @param xlab,ylab Labels of the axes of `seq2` and `seq1`, single
#'   strings or expressions; by default their names where they have them.
#' @param ... Further graphical parameters, as [varlo::plotPath()] takes
#'   them.
#' @return For one row, invisibly, a data frame with one row per column of
#'   the path:
#'   its `state`, the cell `i` (position in `seq1`) and `j` (in `seq2`) it
#'   reaches, and its `kind`, as [varlo::plotPath()] gives it. The plot's
#'   coordinates are those positions. For several rows, invisibly, a data
#'   frame of their `row` names, the `length1` of `seq1`, the span
#'   `start1` to `end1` and the `identity`.
#' @export
#' @examples
#' set.seed(3)
#' genome <- paste(sample(c("A", "C", "G", "T"), 300, TRUE), collapse = "")
#' read <- paste0(substr(genome, 101, 140), "T", substr(genome, 141, 180))
#' res <- alignPairs(c(genome = genome), c(read = read), type = "global-local")
#' plot(res)
#' plot(alignPairs(genome, read, type = "local"))
#'
#' # Several reads placed on one sequence:
#' reads <- substring(genome, c(1, 60, 150, 230), c(50, 120, 200, 290))
#' plot(alignPairs(genome, reads, type = "global-local"), which = 1:4)
plot.pairAlignments <- function(x, y, which = 1, main = NULL, xlab = NULL, ylab = NULL, ...) {
  call <- sys.call()
  # The length first: a compact sequence such as 1:1e9 is refused before
  # its values are read, which would expand it.
  if (!is.numeric(which) || is.object(which) || length(which) == 0 ||
      length(which) > nrow(x) || anyNA(which) || any(which != round(which)) ||
      any(which < 1) || any(which > nrow(x)))
    refuse(call, "`which` must be rows of `x`, which has ", nrow(x),
           if (nrow(x) == 1) " row" else " rows", ": it is ", describe(which))
  checkText(main, "main", call)
  checkText(xlab, "xlab", call)
  checkText(ylab, "ylab", call)
  if (length(which) > 1) return(invisible(drawSpans(x, as.integer(which), main, xlab, ylab, ...)))
  which <- as.integer(which)
  columns <- coreColumns(x[which, ], call)
  s <- attr(x, "sequences")
  codes1 <- as.integer(sequenceCodes(s$seqs1[s$index1[which]], s$table)[[1]])
  codes2 <- as.integer(sequenceCodes(s$seqs2[s$index2[which]], s$table)[[1]])
  if (length(columns$step) == 0)
    refuse(call, "row ", which, " has an empty core: there is no path to draw")
  state <- c("M", "I", "D")[columns$step]
  i <- x$start1[which] - 1L + cumsum(state != "D")
  j <- x$start2[which] - 1L + cumsum(state != "I")
  kind <- ifelse(state == "I", "gap in seq2", ifelse(state == "D", "gap in seq1", "mismatch"))
  paired <- state == "M"
  a <- codes1[i[paired]]
  b <- codes2[j[paired]]
  kind[paired] <- ifelse(a > 3L | b > 3L, "other", ifelse(a == b, "match", "mismatch"))
  steps <- data.frame(state = state, i = i, j = j, kind = kind, stringsAsFactors = FALSE)

  span <- unlist(x[which, c("start1", "end1", "start2", "end2")])
  name <- function(k) {
    v <- x[[paste0("names", k)]][which]
    if (is.null(v) || is.na(v)) paste0("seq", k) else v
  }
  if (is.null(main))
    main <- sprintf("%s, row %s: %s %d-%d, %s %d-%d", if (is.null(attr(x, "type"))) "alignment" else attr(x, "type"),
                    row.names(x)[which], name(1), span[1], span[2], name(2), span[3], span[4])
  n <- length(codes1)
  m <- length(codes2)
  flanks <- function() {
    shade <- "grey88"
    if (span[1] > 1) graphics::rect(0.5, 0.5, m + 0.5, span[1] - 0.5, col = shade, border = NA)
    if (span[2] < n) graphics::rect(0.5, span[2] + 0.5, m + 0.5, n + 0.5, col = shade, border = NA)
    if (span[3] > 1) graphics::rect(0.5, 0.5, span[3] - 0.5, n + 0.5, col = shade, border = NA)
    if (span[4] < m) graphics::rect(span[4] + 0.5, 0.5, m + 0.5, n + 0.5, col = shade, border = NA)
  }
  letters <- charToRaw(paste(codeLetters(), collapse = ""))
  drawPath <- get("drawPath", envir = asNamespace("varlo"), mode = "function")
  if (is.null(xlab)) xlab <- name(2)
  if (is.null(ylab)) ylab <- name(1)
  drawPath(steps, letters[codes1 + 1L], letters[codes2 + 1L], main, xlab, ylab, ...,
           under = flanks)
  invisible(steps)
}

# Many rows at once: for each, a bar of the whole length of seq1 with its
# core's span on it, coloured by the core's identity, one row above the next.
drawSpans <- function(x, which, main, xlab, ylab, ...) {
  s <- attr(x, "sequences")
  lengths1 <- sequenceLengths(s$seqs1)[s$index1[which]]
  spans <- data.frame(row = row.names(x)[which], length1 = lengths1,
                      start1 = x$start1[which], end1 = x$end1[which],
                      identity = x$identity[which], stringsAsFactors = FALSE)
  k <- length(which)
  if (is.null(main)) main <- sprintf("%s alignments of %d pairs: the cores' spans in seq1",
                                     if (is.null(attr(x, "type"))) "" else attr(x, "type"), k)
  old <- graphics::par(mar = c(4.5, 5, 4, 6))
  on.exit(graphics::par(old))
  graphics::plot.default(NA, xlim = c(0.5, max(lengths1) + 0.5), ylim = c(k + 0.5, 0.5),
                         xaxs = "i", yaxs = "i", axes = FALSE, main = main,
                         xlab = if (is.null(xlab)) "position in seq1" else xlab,
                         ylab = if (is.null(ylab)) "" else ylab, ...)
  at <- unique(pmax(1, round(pretty(c(1, max(lengths1))))))
  graphics::axis(1, at = at[at <= max(lengths1)])
  graphics::axis(2, at = seq_len(k), labels = spans$row, las = 1, tick = FALSE,
                 cex.axis = if (k > 30) 0.5 else 0.8)
  ramp <- grDevices::colorRampPalette(c("#d4721c", "#e8d44d", "#1a7f37"))(101)
  colour <- ifelse(is.na(spans$identity), NA, ramp[1 + round(100 * pmax(0, spans$identity))])
  half <- 0.4
  graphics::rect(0.5, seq_len(k) - half / 3, spans$length1 + 0.5, seq_len(k) + half / 3,
                 col = "grey88", border = NA)
  core <- spans$end1 >= spans$start1
  # A core narrower than a pixel still shows: its bar is at least 0.3% of the axis wide.
  wide <- pmax(spans$end1 - spans$start1 + 1, 0.003 * max(lengths1)) / 2
  middle <- (spans$start1 + spans$end1) / 2
  graphics::rect(middle[core] - wide[core], which(core) - half, middle[core] + wide[core],
                 which(core) + half, col = colour[core], border = NA)
  graphics::legend(graphics::par("usr")[2], 0.5, c("100%", "50%", "0%"), title = "identity",
                   fill = ramp[c(101, 51, 1)], bty = "n", xpd = NA, cex = 0.8)
  spans
}
