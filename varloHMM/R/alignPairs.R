#' Align many pairs of sequences under a pair HMM
#'
#' Aligns `seq1[k]` with `seq2[k]` for every `k` with [calculatevarlo()],
#' under a [pairHMM()], and returns one row per pair. A sequence given alone
#' is recycled against all the others.
#'
#' @section Scales and the score floor:
#' By default pairs are aligned on the log-odds scale (see
#' [varloArguments()]), where a score stays near 0 whatever the lengths.
#' On the natural-log scale a score falls by about 1.4 per base, and once
#' the best alignment scores below about -10000 an alignment that enters
#' from the border of the grid wins (see the score floor in
#' [calculatevarlo()]): its path covers only part of a sequence, and
#' `complete` is `FALSE`. One warning gives the number of such pairs and
#' their first rows. On the log-odds scale this needs a pair that is far
#' from homologous, such as a short read against a long sequence.
#'
#' `logProb` is the natural-log probability of the path found: on the
#' natural-log scale it is the score, and on the log-odds scale the score
#' plus the log background probabilities of every base but those of the
#' first pair, which each emission of a complete path divides out once. It
#' is then the score that [calculatevarlo()] gives on the natural-log scale
#' up to rounding (a few units in the last place of a sum over the bases).
#'
#' @section Many cores and machines:
#' Pairs are aligned in the calling process unless a plan of the future
#' package is set, as with `future::plan(future::multisession)`; they are
#' then aligned in chunks through future.apply on that plan: forked or
#' background R processes, a cluster of machines, or jobs of an HPC
#' scheduler through future.batchtools. The package never sets a plan.
#' Each worker gets its chunks of sequences and sends back the compact
#' results. The random-number state is left as it was found (nothing here
#' draws random numbers), so future raises no warning about it.
#'
#' Progress is reported through progressr, chunk by chunk: wrap the call in
#' `progressr::with_progress()` or set `progressr::handlers(global = TRUE)`
#' to see it.
#'
#' @param seq1,seq2 The sequences: character vectors, Biostrings
#'   `XStringSet`s (such as a `DNAStringSet`), lists of strings or `XString`s,
#'   or a single sequence, which is recycled. Otherwise both have the same
#'   length.
#' @param model A [pairHMM()].
#' @param scale `"logodds"` (the default) or `"log"` (natural logs), the
#'   scale of `score`.
#' @param foldCase Whether lower-case a, c, g and t are read as A, C, G and
#'   T (the default). With `FALSE` the bytes are taken as they are, and a
#'   lower-case base is scored as a byte other than A, C, G and T.
#' @param chunkSize The number of pairs aligned in one piece: the unit of
#'   progress and of work sent to a future worker. By default it is 500, or
#'   less where that gives fewer than four chunks per worker.
#' @param type `"global"` (the default: the path covers both sequences),
#'   `"local"` (unaligned flanks of both sequences come from the background)
#'   or `"global-local"` (`seq2` is aligned whole inside `seq1`).
#' @param threads The number of threads of the compiled engine; by default
#'   [parallelly::availableCores()], which is 1 inside a future worker.
#' @return A data frame with one row per pair: `score`, the score of the
#'   best alignment on `scale`; `logProb`, its natural-log probability (`NA`
#'   where it is not complete); `path`, a string of `"M"`, `"I"` and `"D"`;
#'   and `complete`, whether the path consumes both sequences.
#' @seealso [alignedSequences()] and [plotPath()] show one alignment of the
#'   result.
#' @export
#' @examples
#' model <- pairHMM()
#' res <- alignPairs(c("GATTACA", "ACGTACGT"), c("GATACA", "ACGTTACGT"), model)
#' res
#' writeLines(varlo::alignedSequences("GATTACA", "GATACA", res$path[1]))
#'
#' # One sequence against many, lower case folded to upper case:
#' alignPairs("ACGTTGCA", c("acgttgca", "ACGTGCA", "TTGCA"), model)
#'
#' # On the natural-log scale, a short read against a long sequence hits the
#' # score floor; on the log-odds scale it does not.
#' set.seed(1)
#' long <- paste(sample(c("A", "C", "G", "T"), 8000, TRUE), collapse = "")
#' read <- substr(long, 4001, 4060)
#' alignPairs(long, read, model, scale = "log")[, c("score", "complete")]
#' alignPairs(long, read, model)[, c("score", "complete")]
#' \donttest{
#' if (requireNamespace("future.apply", quietly = TRUE)) {
#'   future::plan(future::multisession, workers = 2)
#'   res <- alignPairs(rep("GATTACA", 10), rep("GATACA", 10), model)
#'   future::plan(future::sequential)
#' }
#' }
alignPairs <- function(seq1, seq2, model = pairHMM(), scale = c("logodds", "log"),
                       foldCase = TRUE, chunkSize = NULL, type = c("global", "local", "global-local"),
                       threads = parallelly::availableCores()) {
  call <- sys.call()
  checkModel(model, call)
  scale <- match.arg(scale)
  type <- match.arg(type)
  pairs <- checkPairs(seq1, seq2, foldCase, model$other == "refuse", call)
  checkChunkSize(chunkSize, call)
  res <- alignChecked(pairs, model, scale, chunkSize, type, threads)
  floorWarning(res, call)
  res
}

# Both sets of sequences as character vectors of the same length, checked,
# recycled and folded, with errors that name the first bad element.
checkPairs <- function(seq1, seq2, foldCase, refuseOther, call) {
  fail <- function(...) stop(simpleError(paste0(...), call))
  if (!is.logical(foldCase) || length(foldCase) != 1 || is.na(foldCase))
    fail("`foldCase` must be TRUE or FALSE")
  prepare <- function(x, name) {
    if (isS4(x) && (methods::is(x, "XStringSet") || methods::is(x, "XString"))) {
      x <- as.character(x)
    } else if (is.list(x)) {
      for (k in seq_along(x)) {
        x[[k]] <- asSequence(x[[k]])
        if (!is.character(x[[k]]) || length(x[[k]]) != 1)
          fail("`", name, "[[", k, "]]` is not a sequence: it must be a string or an XString")
      }
      x <- as.character(unlist(x, use.names = FALSE))
    } else if (!is.character(x) || !is.null(dim(x))) {
      fail("`", name, "` must be a character vector, a Biostrings XStringSet or a list of ",
           "sequences")
    }
    if (length(x) == 0) fail("`", name, "` has no sequences")
    bad <- which(is.na(x))
    if (length(bad)) fail("`", name, "[", bad[1], "]` is NA")
    bad <- which(!nzchar(x, keepNA = FALSE))
    if (length(bad)) fail("`", name, "[", bad[1], "]` is empty")
    x <- unname(x)
    if (foldCase) {
      lower <- grepl("[acgt]", x, perl = TRUE, useBytes = TRUE)
      x[lower] <- chartr("acgt", "ACGT", x[lower])
    }
    if (refuseOther) {
      bad <- which(grepl("[^ACGT]", x, useBytes = TRUE))
      if (length(bad))
        fail("`", name, "[", bad[1], "]` holds a byte other than A, C, G and T, which the ",
             "model refuses")
    }
    x
  }
  seq1 <- prepare(seq1, "seq1")
  seq2 <- prepare(seq2, "seq2")
  n1 <- length(seq1)
  n2 <- length(seq2)
  if (n1 != n2 && n1 != 1 && n2 != 1)
    fail("`seq1` and `seq2` must have the same number of sequences, or one of them just one: ",
         "they have ", n1, " and ", n2)
  n <- max(n1, n2)
  list(seq1 = rep_len(seq1, n), seq2 = rep_len(seq2, n))
}

checkChunkSize <- function(chunkSize, call) {
  if (!is.null(chunkSize) && (!is.numeric(chunkSize) || length(chunkSize) != 1 ||
                              is.na(chunkSize) || chunkSize < 1 || chunkSize != round(chunkSize)))
    stop(simpleError("`chunkSize` must be a single whole number of pairs, at least 1", call))
}

# Aligns checked pairs, in chunks, on the future plan if one is set.
alignChecked <- function(pairs, model, scale, chunkSize = NULL, type = "global", threads = 1L) {
  n <- length(pairs$seq1)
  useFuture <- isNamespaceLoaded("future") && !inherits(future::plan(), "sequential")
  if (useFuture && !requireNamespace("future.apply", quietly = TRUE))
    stop("a future plan is set, and aligning on it needs the future.apply package", call. = FALSE)
  workers <- if (useFuture) future::nbrOfWorkers() else 1
  # Small chunks keep the vectors of a chunk in cache; four per worker at
  # least keep the workers busy to the end.
  if (is.null(chunkSize)) chunkSize <- min(500, ceiling(n / (4 * workers)))
  chunks <- lapply(seq(1, n, by = chunkSize), function(first) {
    k <- first:min(n, first + chunkSize - 1)
    list(seq1 = pairs$seq1[k], seq2 = pairs$seq2[k])
  })
  # eta: one over the mean length of the flanked sequences, plus one.
  flanked <- switch(type, global = NULL, local = c(pairs$seq1, pairs$seq2), `global-local` = pairs$seq1)
  eta <- if (length(flanked)) 1 / (mean(nchar(flanked, "bytes")) + 1)
  args <- engineTables(model, type, scale, eta)
  args$threads <- as.integer(threads)
  # On the log-odds scale, the log background of each of the engine's codes.
  logBackground <- if (scale == "logodds") engineTables(model, "global", "log")$eI
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = n) else function(...) NULL
  parts <- if (useFuture)
    future.apply::future_lapply(chunks, alignChunk, args = args, logBackground = logBackground,
                                progress = progress, future.packages = "varloHMM",
                                future.seed = FALSE)
  else lapply(chunks, alignChunk, args = args, logBackground = logBackground, progress = progress)
  if (length(parts) == 1) return(asDataFrame(parts[[1]]))
  res <- lapply(names(parts[[1]]), function(column) unlist(lapply(parts, `[[`, column)))
  names(res) <- names(parts[[1]])
  asDataFrame(res)
}

asDataFrame <- function(columns) {
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1]])))
}

# One chunk of pairs, aligned in this process by the engine, each distinct
# sequence passed once.
alignChunk <- function(chunk, args, logBackground, progress) {
  codes <- function(s) lapply(s, function(x) as.raw(engineByteCodes[as.integer(charToRaw(x)) + 1L]))
  u1 <- unique(chunk$seq1)
  u2 <- unique(chunk$seq2)
  threads <- args$threads
  args$threads <- NULL
  res <- engineAlign(codes(u1), match(chunk$seq1, u1), codes(u2), match(chunk$seq2, u2), args,
                     threads)
  progress(amount = length(chunk$seq1))
  summarisePaths(chunk$seq1, chunk$seq2, res$score, strsplit(res$path, ""), logBackground)
}

# Turns the paths of a chunk into strings, finds which are complete and
# gives their natural-log probabilities, all pairs at once.
summarisePaths <- function(seq1, seq2, score, paths, logBackground) {
  n <- length(seq1)
  lens <- lengths(paths)
  steps <- match(unlist(paths, use.names = FALSE), c("M", "I", "D"))
  total <- length(steps)
  pair <- rep.int(seq_len(n), lens)
  # The engine has no score floor: every path is the best of its type, its
  # flanks (local types) scored from the background.
  complete <- rep(TRUE, n)

  # All paths in one string, a newline after each, split once.
  buffer <- raw(total + n)
  buffer[seq_len(total) + pair - 1L] <- as.raw(c(77L, 73L, 68L))[steps]
  buffer[cumsum(lens + 1L)] <- as.raw(10L)
  path <- strsplit(rawToChar(buffer), "\n", fixed = TRUE)[[1]]

  logProb <- score
  if (!is.null(logBackground) && any(complete)) {
    k <- sum(complete)
    sums <- backgroundSums(c(seq1[complete], seq2[complete]), logBackground)
    logProb[complete] <- score[complete] + sums[seq_len(k)] + sums[k + seq_len(k)]
  }
  logProb[!complete] <- NA_real_
  list(score = score, logProb = logProb, path = path, complete = complete)
}

# The natural-log background probability of every base of each sequence:
# on the log-odds scale each base is divided by its background once, by M, I
# or D, so these sums turn a complete path's score back into its log
# probability.
backgroundSums <- function(seqs, logBackground) {
  lens <- nchar(seqs, "bytes")
  codes <- engineByteCodes[as.integer(charToRaw(paste(seqs, collapse = ""))) + 1L]
  counts <- matrix(tabulate(rep.int(seq_along(lens) - 1L, lens) * 15L + codes + 1L,
                            15L * length(lens)), 15L)
  # A code that does not occur adds nothing, even where its log is -Inf.
  each <- ifelse(counts == 0, 0, counts * logBackground)
  colSums(each)
}

# The code of the base of a sequence at each step of complete paths, given
# which steps consume that sequence. A complete path consumes its pair
# exactly, so the bases consumed so far over all the paths index the bases
# of all the pairs in one run (NA before the first, where a path opens with
# a gap).
stepCodes <- function(seqs, consumes)
  byteCodes[as.integer(charToRaw(paste(seqs, collapse = ""))) + 1L][
    replace(cumsum(consumes), cumsum(consumes) == 0L, NA)]

# One warning for all the pairs whose path the score floor decided.
floorWarning <- function(res, call) {
  partial <- which(!res$complete)
  if (length(partial) == 0) return(invisible())
  shown <- utils::head(partial, 5)
  warning(simpleWarning(paste0(
    "the score floor decided ", length(partial), " of ", length(res$complete),
    if (length(res$complete) == 1) " pair" else " pairs", " (row",
    if (length(partial) > 1) "s", " ", paste(shown, collapse = ", "),
    if (length(partial) > length(shown)) ", ...", "): ",
    if (length(partial) > 1) "their paths do" else "its path does",
    " not cover both sequences; see ?alignPairs"), call))
}
