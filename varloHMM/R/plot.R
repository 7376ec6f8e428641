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
#' @param which The row to draw.
#' @param main Title; by default the type, the row and the spans of the
#'   core.
#' @param xlab,ylab Labels of the axes of `seq2` and `seq1`; by default
#'   their names where they have them.
#' @param ... Further graphical parameters, as [varlo::plotPath()] takes
#'   them.
#' @return Invisibly, a data frame with one row per column of the path:
#'   its `state`, the cell `i` (position in `seq1`) and `j` (in `seq2`) it
#'   reaches, and its `kind`, as [varlo::plotPath()] gives it. The plot's
#'   coordinates are those positions.
#' @export
#' @examples
#' set.seed(3)
#' genome <- paste(sample(c("A", "C", "G", "T"), 300, TRUE), collapse = "")
#' read <- paste0(substr(genome, 101, 140), "T", substr(genome, 141, 180))
#' res <- alignPairs(c(genome = genome), c(read = read), type = "global-local")
#' plot(res)
#' plot(alignPairs(genome, read, type = "local"))
plot.pairAlignments <- function(x, y, which = 1, main = NULL, xlab = NULL, ylab = NULL, ...) {
  call <- sys.call()
  which <- checkCount(which, "which", call, lower = 1)
  if (which > nrow(x))
    refuse(call, "`which` must be a row of `x`, which has ", nrow(x), " rows: it is ", which)
  columns <- coreColumns(x[which, ], call)
  s <- attr(x, "sequences")
  codes1 <- as.integer(s$seqs1[[s$index1[which]]])
  codes2 <- as.integer(s$seqs2[[s$index2[which]]])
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
