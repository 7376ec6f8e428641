# The argument checks of the toolkit, one per kind of argument. Each
# refuses with a simpleError on the caller's call, naming the argument and
# what was given.

refuse <- function(call, ...) stop(simpleError(paste0(...), call))

# What a value is, in a few words, for a message.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.object(x)) return(paste("an object of class", class(x)[1]))
  article <- function(word) paste(if (grepl("^[aeiou]", word)) "an" else "a", word)
  if (!is.atomic(x)) return(article(typeof(x)))
  if (!is.null(dim(x))) return(sprintf("a %s matrix", paste(dim(x), collapse = " x ")))
  if (length(x) != 1)
    return(sprintf("%s vector of length %s", article(typeof(x)),
                   format(length(x), scientific = FALSE)))
  if (is.character(x)) return(if (is.na(x)) "NA" else paste("the string", quoteText(x)))
  if (is.logical(x)) return(as.character(x))
  format(x, digits = 15)
}

# A string in quotes as print() escapes it, cut after `width` characters
# with its whole length, so that a message stays readable whatever it was
# given. A string whose characters cannot be counted (bytes, or not valid
# in its encoding) is cut and counted in bytes.
quoteText <- function(x, width = 60) {
  size <- tryCatch(nchar(x, "chars", allowNA = TRUE), error = function(e) NA_integer_)
  unit <- "characters"
  if (is.na(size)) {
    # Bytes lose their mark, so that the ones that are not characters show
    # as \x escapes, as print() shows them in a string of unknown encoding.
    x <- rawToChar(charToRaw(x))
    size <- nchar(x, "bytes")
    unit <- "bytes"
  }
  if (size <= width) return(encodeString(x, quote = "\""))
  cut <- if (unit == "characters") substr(x, 1, width)
         else rawToChar(charToRaw(x)[seq_len(width)])
  sprintf("%s... (%d %s)", encodeString(cut, quote = "\""), size, unit)
}

# The threshold of posteriorMatrix()'s cells: NULL for the whole grids,
# else a number above 0 and at most 1 (0 would keep every cell).
checkThreshold <- function(threshold, format, call) {
  if (format == "dense") {
    if (!is.null(threshold))
      refuse(call, "`threshold` keeps cells of the \"cells\" or \"sparse\" format: ",
             "it must be NULL for the dense grids")
    return(invisible(threshold))
  }
  if (is.null(threshold))
    refuse(call, "`format = \"", format, "\"` needs a `threshold` above 0")
  checkNumber(threshold, "threshold", call, lower = 0, upper = 1)
  if (threshold == 0)
    refuse(call, "`threshold` must be above 0: 0 would keep every cell; use the dense grids")
  if (format == "sparse" && !requireNamespace("Matrix", quietly = TRUE))
    refuse(call, "`format = \"sparse\"` needs the Matrix package")
  invisible(threshold)
}

# A single plain number, from `lower` to `upper`; whole where asked.
checkNumber <- function(x, name, call, lower = -Inf, upper = Inf, whole = FALSE,
                        finite = TRUE) {
  ok <- is.numeric(x) && !is.object(x) && length(x) == 1 && is.null(dim(x)) && !is.na(x) &&
    x >= lower && x <= upper && (!finite || is.finite(x)) && (!whole || x == round(x))
  if (!ok) {
    what <- if (whole) "a single whole number" else "a single number"
    range <- if (lower > -Inf && upper < Inf)
               sprintf(" from %s to %s", format(lower), format(upper))
             else if (lower > -Inf) sprintf(", at least %s", format(lower))
             else if (upper < Inf) sprintf(", at most %s", format(upper)) else ""
    refuse(call, "`", name, "` must be ", what, range, ": it is ", describe(x))
  }
  invisible(x)
}

# A count such as a number of pairs, threads or rounds: whole, at least
# `lower`, at most the largest integer.
checkCount <- function(x, name, call, lower = 1) {
  checkNumber(x, name, call, lower = lower, upper = .Machine$integer.max, whole = TRUE)
  as.integer(x)
}

# An argument as it was written in a call, cut as quoteText() cuts a string.
callText <- function(expr, width = 60) {
  text <- paste(deparse(expr, width.cutoff = 500L, nlines = 2L), collapse = " ")
  if (nchar(text) <= width) text else paste0(substr(text, 1, width), "...")
}

# A number of threads: a count no larger than the compiled engine takes.
# The default is threadDefault()'s (threads.R).
maxThreads <- 1024L
checkThreads <- function(x, call, name = "threads") {
  checkNumber(x, name, call, lower = 1, upper = maxThreads, whole = TRUE)
  as.integer(x)
}

checkProbability <- function(x, name, call) checkNumber(x, name, call, lower = 0, upper = 1)

checkFlag <- function(x, name, call) {
  if (!is.logical(x) || length(x) != 1 || is.na(x) || !is.null(attributes(x)))
    refuse(call, "`", name, "` must be TRUE or FALSE: it is ", describe(x))
  x
}

# One of the strings of `choices`; the whole vector of choices, as a
# function's default gives it, means the first.
checkChoice <- function(x, choices, name, call) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || is.object(x) || length(x) != 1 || is.na(x) || !x %in% choices)
    refuse(call, "`", name, "` must be one of ",
           paste0("\"", choices, "\"", collapse = ", "), ": it is ", describe(x))
  x
}

checkModel <- function(model, call, name = "model") {
  if (!inherits(model, "pairHMM"))
    refuse(call, "`", name, "` must be a pairHMM, as made by pairHMM(): it is ", describe(model))
  invisible(model)
}

# A table of probabilities of the given shape (c(4, 4) for a matrix, 4 for
# a vector) that sums to 1 within rounding; it is returned as plain
# doubles, scaled to sum to 1.
checkTable <- function(x, name, shape, call) {
  size <- if (length(shape) == 2) "a 4 x 4 matrix" else "a vector of length 4"
  fits <- if (length(shape) == 2) is.matrix(x) && identical(dim(x), as.integer(shape))
          else is.null(dim(x)) && length(x) == shape
  if (!is.numeric(x) || is.object(x) || !fits)
    refuse(call, "`", name, "` must be ", size, " of probabilities: it is ", describe(x))
  if (anyNA(x) || any(x < 0) || any(x > 1))
    refuse(call, "`", name, "` must hold probabilities between 0 and 1")
  total <- sum(x)
  if (abs(total - 1) > 1e-6) refuse(call, "`", name, "` must sum to 1: it sums to ", format(total))
  as.vector(x) / total
}

# A text for a plot: a single string or an expression for plotmath, or
# NULL where that means the default.
checkText <- function(x, name, call) {
  if (is.null(x) || (is.expression(x) && length(x) == 1) || is.call(x) || is.name(x))
    return(invisible(x))
  if (!is.character(x) || is.object(x) || length(x) != 1 || !is.null(dim(x)) || is.na(x))
    refuse(call, "`", name, "` must be a single string, an expression or NULL: it is ",
           describe(x))
  invisible(x)
}

# One sequence, as varlo's bare call takes it: a single string or a
# nucleotide XString, whose bytes the model reads (see encodeSequences()).
checkSequence <- function(x, name, call, other = "refuse") {
  single <- if (isS4(x)) methods::is(x, "XString")
            else is.character(x) && !is.object(x) && length(x) == 1 && is.null(dim(x))
  if (!single)
    refuse(call, "`", name, "` must be a single sequence, a string or a Biostrings XString: ",
           "it is ", describe(x))
  encodeSequences(x, name, TRUE, other, call, codes = FALSE)
  invisible(x)
}

# A BiocParallel back-end, or NULL for none. A list that only carries one
# of its class names passes is() alone.
checkBPPARAM <- function(x, call) {
  if (!is.null(x) && !(isS4(x) && methods::is(x, "BiocParallelParam")))
    refuse(call, "`BPPARAM` must be NULL or a BiocParallel back-end (a BiocParallelParam ",
           "such as BiocParallel::SnowParam(2)): it is ", describe(x))
  invisible(x)
}

# Phred+33 qualities of reads: a character vector, a Biostrings BStringSet
# of them, an XStringQuality (PhredQuality, or SolexaQuality and the like,
# turned into Phred) or a QualityScaledXStringSet, whose qualities are
# taken; one string for each of the `sizes` (the lengths of the reads, the
# `what` of the message), of its length, its bytes from ! to ~. Returns the
# strings, unnamed.
checkQualities <- function(qualities, sizes, what, call) {
  if (isS4(qualities)) {
    if (methods::is(qualities, "QualityScaledXStringSet"))
      qualities <- Biostrings::quality(qualities)
    if (methods::is(qualities, "XStringQuality") && !methods::is(qualities, "PhredQuality"))
      qualities <- methods::as(qualities, "PhredQuality")
    if (methods::is(qualities, "XStringSet")) qualities <- as.character(qualities)
  }
  n <- length(sizes)
  if (!is.character(qualities) || is.object(qualities) || length(qualities) != n ||
      anyNA(qualities))
    refuse(call, "`qualities` must hold one string of qualities for each of the ", n, " ",
           what, ": it is ", describe(qualities))
  bad <- which(nchar(qualities, "bytes") != sizes)
  if (length(bad))
    refuse(call, "`qualities[", bad[1], "]` has ", nchar(qualities[bad[1]], "bytes"),
           " qualities for a read of ", sizes[bad[1]], " bases")
  bad <- which(grepl("[^!-~]", qualities, useBytes = TRUE))
  if (length(bad))
    refuse(call, "`qualities[", bad[1], "]` holds a byte outside ! to ~, which are the ",
           "Phred+33 qualities SAM takes")
  unname(qualities)
}
