# The result of alignPairs(): the engine's columns with the names, logProb
# and identity, as a data frame of class "pairAlignments". The encoded
# sequences stay with it, so that the aligned sequences can be shown.

resultColumns <- c("names1", "names2", "score", "logProb", "path", "start1", "end1", "start2",
                   "end2", "identity", "matches", "mismatches", "gapsI", "gapsD", "emitted")

pairResults <- function(columns, pairs, model, type, scale, decode, eta,
                        background = pairBackground(pairs, model, scale)) {
  n <- length(pairs$index1)
  # A pair whose every path needs a move or an emission of probability 0
  # has no best path: the engine gives it a score of -Inf and a path that
  # stands for nothing, which is not shown.
  emitted <- columns$score > -Inf
  if (!all(emitted)) columns <- withoutPaths(columns, !emitted)
  logProb <- columns$score
  if (scale == "logodds") logProb <- logProb + background[[1]] + background[[2]]
  core <- columns$matches + columns$mismatches + columns$gapsI + columns$gapsD
  identity <- columns$matches / core
  identity[!is.na(core) & core == 0] <- NA_real_
  names1 <- if (is.null(pairs$names1)) rep(NA_character_, n) else pairs$names1
  names2 <- if (is.null(pairs$names2)) rep(NA_character_, n) else pairs$names2
  logProb[!emitted] <- -Inf
  res <- c(list(names1 = names1, names2 = names2, score = columns$score, logProb = logProb),
           columns[c("path", "start1", "end1", "start2", "end2")],
           list(identity = identity), columns[c("matches", "mismatches", "gapsI", "gapsD")],
           list(emitted = emitted), columns[setdiff(names(columns), resultColumns)])
  structure(res, class = c("pairAlignments", "data.frame"),
            row.names = if (is.null(pairs$rows)) .set_row_names(n)
                        else make.unique(as.character(pairs$rows)),
            type = type, scale = scale, decode = decode, eta = eta,
            sequences = pairs[intersect(c("seqs1", "index1", "seqs2", "index2", "table",
                                          "quals2"), names(pairs))])
}

# The log background of the seq1 and of the seq2 of each pair, which the
# log-odds scale takes out of a score; NULL on the natural-log scale.
pairBackground <- function(pairs, model, scale) {
  if (scale != "logodds") return(NULL)
  logBackground <- log(as.vector(model$background %*% codeBases))
  # Reads with qualities: their bases' background through the channel.
  reads <- if (is.null(pairs$quals2)) logBackground
           else log(channelProbabilities(model)$background)
  pairs <- scoredPairs(pairs)
  list(backgroundSums(pairs$seqs1, logBackground, pairs$table)[pairs$index1],
       backgroundSums(pairs$seqs2, reads, pairs$table)[pairs$index2])
}

# The engine's columns with the pairs `none` emptied: NA in every column
# (the score too, as no path has one), no confidences in a list column.
withoutPaths <- function(columns, none) {
  lapply(columns, function(values) {
    if (is.list(values)) values[none] <- list(numeric(0)) else values[none] <- NA
    values
  })
}

# The natural-log background probability of each encoded sequence, the sum
# over its bases of the log probability of its code, added as
# colSums(counts * logBackground) adds the counts of its codes. Strings
# (see sequenceCodes()) are read through their table.
backgroundSums <- function(seqs, logBackground, table = NULL)
  .Call(`_varloHMM_backgroundSums`, seqs, as.double(logBackground), table)

# What a result says of how it was made, kept by its rows and by binds
# that share it.
resultAttributes <- c("type", "scale", "decode", "eta", "strands")

# Rows of a result keep their encoded sequences.
#' @export
`[.pairAlignments` <- function(x, i, j, ..., drop) {
  out <- NextMethod()
  sequences <- attr(x, "sequences")
  if (is.data.frame(out) && !is.null(sequences)) {
    rows <- seq_len(nrow(x))
    if (!missing(i)) rows <- stats::setNames(rows, row.names(x))[i]
    if (anyNA(rows)) {
      sequences <- NULL
    } else {
      sequences$index1 <- sequences$index1[rows]
      sequences$index2 <- sequences$index2[rows]
    }
    for (a in resultAttributes) attr(out, a) <- attr(x, a)
    attr(out, "sequences") <- sequences
  }
  out
}

# New columns and changed ones keep the result whole, its sequences too.
#' @export
transform.pairAlignments <- function(`_data`, ...) {
  x <- `_data`
  values <- eval(substitute(list(...)), as.list(x), parent.frame())
  for (k in names(values)) x[[k]] <- values[[k]]
  x
}

#' Print the alignments of pairs
#'
#' Shows the result of [alignPairs()] as a data frame, with each path cut to
#' its first `width` columns (the number of columns follows in brackets),
#' the posterior decode's `confidence` of each column cut to `width`
#' characters the same way (two decimals each), and the name columns left
#' out where no sequence has a name, `emitted` where the model emits every
#' pair, and `strand` where every `seq2` is on the forward strand and
#' `strand = "both"` was not asked for.
#'
#' @param x The result of [alignPairs()].
#' @param width The longest path (and list of confidences, in characters)
#'   shown in full.
#' @param ... Passed to the data frame's `print()`.
#' @return `x`, invisibly.
#' @export
print.pairAlignments <- function(x, width = 30, ...) {
  width <- checkCount(width, "width", sys.call(), lower = 1)
  type <- attr(x, "type")
  # Bound results that differ in decode or scale say only what they share.
  if (!is.null(type)) {
    scale <- attr(x, "scale")
    cat(sprintf("%d %s%s alignment%s%s\n", nrow(x), type,
                if (is.null(attr(x, "decode"))) "" else paste0(" ", attr(x, "decode")),
                if (nrow(x) == 1) "" else "s",
                if (is.null(scale)) ""
                else sprintf(", scores on the %s scale",
                             if (scale == "log") "natural-log" else "log-odds")))
  }
  shown <- structure(unclass(x), sequences = NULL, class = "data.frame")
  for (k in intersect(c("names1", "names2"), names(shown)))
    if (all(is.na(shown[[k]]))) shown[[k]] <- NULL
  if (isTRUE(all(shown$emitted))) shown$emitted <- NULL
  if (!identical(attr(x, "strands"), "both") && !is.null(shown$strand) &&
      all(shown$strand == "+")) shown$strand <- NULL
  if (!is.null(shown$path)) {
    long <- nchar(shown$path) > width
    shown$path[long] <- sprintf("%s... (%d)", substr(shown$path[long], 1, width),
                                nchar(shown$path[long]))
  }
  # A list column (the posterior decode's confidence of each column) would
  # print every value of every pair: it is cut as the paths are.
  for (k in names(shown)[vapply(shown, is.list, NA)])
    shown[[k]] <- vapply(shown[[k]], shortValues, "", width = width)
  print(shown, ...)
  invisible(x)
}

# The values of one list entry, to two decimals, cut after `width`
# characters with their number in brackets, as a long path is.
shortValues <- function(values, width) {
  text <- paste(formatC(values, format = "f", digits = 2), collapse = " ")
  if (nchar(text) <= width) return(text)
  sprintf("%s... (%d)", trimws(substr(text, 1, width)), length(values))
}

# Results bound by rows keep the sequences of every row; what the parts do
# not share is dropped: the columns that not every result has (those of
# the posterior decode, bound to a Viterbi result), and the type, scale,
# decode and eta where they differ.
#' @export
rbind.pairAlignments <- function(..., deparse.level = 1) {
  parts <- list(...)
  results <- Filter(function(p) inherits(p, "pairAlignments"), parts)
  shared <- Reduce(intersect, lapply(results, names))
  plain <- lapply(parts, function(p) if (inherits(p, "pairAlignments"))
    structure(p, sequences = NULL, type = NULL, scale = NULL, decode = NULL, eta = NULL,
              strands = NULL, class = "data.frame")[shared] else p)
  out <- do.call(rbind, c(plain, list(deparse.level = deparse.level)))
  sequences <- lapply(parts, attr, "sequences")
  # Rows bound to other data frames stay a result, but without sequences
  # to show, as rows of a result that lost them.
  if (!all(vapply(parts, inherits, NA, "pairAlignments")) ||
      any(vapply(sequences, is.null, NA))) {
    class(out) <- c("pairAlignments", "data.frame")
    return(out)
  }
  # Strings read through one table stay strings; otherwise all become codes.
  tables <- lapply(sequences, `[[`, "table")
  strings <- !is.null(tables[[1]]) && all(vapply(tables, identical, NA, tables[[1]]))
  side <- function(k) {
    seqs <- lapply(sequences, function(s) {
      seqs <- s[[paste0("seqs", k)]]
      if (strings) seqs else sequenceCodes(seqs, s$table)
    })
    offset <- cumsum(c(0L, lengths(seqs)))
    index <- unlist(Map(function(s, o) s[[paste0("index", k)]] + o, sequences,
                        offset[-length(offset)]))
    list(seqs = if (strings) unlist(seqs) else unlist(seqs, recursive = FALSE), index = index)
  }
  x <- side(1)
  y <- side(2)
  for (a in resultAttributes) {
    values <- lapply(parts, attr, a)
    if (all(vapply(values, identical, NA, values[[1]]))) attr(out, a) <- values[[1]]
  }
  kept <- list(seqs1 = x$seqs, index1 = x$index, seqs2 = y$seqs, index2 = y$index,
               table = if (strings) tables[[1]])
  # The reads' qualities stay where every part has them.
  quals <- lapply(sequences, `[[`, "quals2")
  if (!any(vapply(quals, is.null, NA))) kept$quals2 <- unlist(quals)
  attr(out, "sequences") <- kept
  class(out) <- c("pairAlignments", "data.frame")
  out
}
