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
#' natural-log scale it is the score, and on the log-odds scale the path is
#' scored again on the natural-log tables with the operations of the
#' recursion in its order, so that it is bit for bit the score that
#' [calculatevarlo()] gives on that scale wherever it finds the same path.
#' Where two paths tie, or nearly, the two scales may pick different ones,
#' and their probabilities then differ by rounding alone.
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
#' writeLines(alignedSequences("GATTACA", "GATACA", res$path[1]))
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
                       foldCase = TRUE, chunkSize = NULL) {
  call <- sys.call()
  checkModel(model, call)
  scale <- match.arg(scale)
  pairs <- checkPairs(seq1, seq2, foldCase, model$other == "refuse", call)
  checkChunkSize(chunkSize, call)
  res <- alignChecked(pairs, model, scale, chunkSize)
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
alignChecked <- function(pairs, model, scale, chunkSize = NULL) {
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
  args <- varloArguments(model, scale = scale)
  natural <- if (scale == "logodds") varloArguments(model, scale = "log")
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = n) else function(...) NULL
  parts <- if (useFuture)
    future.apply::future_lapply(chunks, alignChunk, args = args, natural = natural,
                                progress = progress, future.packages = "varlo",
                                future.seed = FALSE)
  else lapply(chunks, alignChunk, args = args, natural = natural, progress = progress)
  if (length(parts) == 1) return(asDataFrame(parts[[1]]))
  res <- lapply(names(parts[[1]]), function(column) unlist(lapply(parts, `[[`, column)))
  names(res) <- names(parts[[1]])
  asDataFrame(res)
}

asDataFrame <- function(columns) {
  structure(columns, class = "data.frame", row.names = .set_row_names(length(columns[[1]])))
}

# One chunk of pairs, aligned in this process. calculatevarlo() enters R's
# random-number scope, which creates .Random.seed where there was none; it
# is removed again, so that a future worker's state is left as found.
alignChunk <- function(chunk, args, natural, progress) {
  seedless <- !exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (seedless && exists(".Random.seed", envir = globalenv(), inherits = FALSE))
    rm(list = ".Random.seed", envir = globalenv()))
  seq1 <- chunk$seq1
  seq2 <- chunk$seq2
  n <- length(seq1)
  tau <- args$tau
  emissionM <- args$emissionM
  emissionI <- args$emissionI
  emissionD <- args$emissionD
  deltaI <- args$deltaI
  deltaD <- args$deltaD
  epsilonI <- args$epsilonI
  epsilonD <- args$epsilonD
  score <- numeric(n)
  paths <- vector("list", n)
  for (k in seq_len(n)) {
    res <- calculatevarlo(seq1[k], seq2[k], tau, emissionM, emissionI, emissionD, deltaI, deltaD,
                          epsilonI, epsilonD)
    score[k] <- res$V
    paths[[k]] <- res$path
  }
  progress(amount = n)
  if (is.null(natural)) summarisePaths(seq1, seq2, score, paths, args, rescore = FALSE)
  else summarisePaths(seq1, seq2, score, paths, natural, rescore = TRUE)
}

# Turns the paths of a chunk into strings, finds which are complete and
# gives their natural-log probabilities, all pairs at once.
summarisePaths <- function(seq1, seq2, score, paths, natural, rescore) {
  n <- length(seq1)
  lens <- lengths(paths)
  steps <- match(unlist(paths, use.names = FALSE), c("M", "I", "D"))
  total <- length(steps)
  pair <- rep.int(seq_len(n), lens)
  counts <- matrix(tabulate((pair - 1L) * 3L + steps, 3L * n), 3L)
  complete <- counts[1, ] + counts[2, ] == nchar(seq1, "bytes") &
    counts[1, ] + counts[3, ] == nchar(seq2, "bytes")

  # All paths in one string, a newline after each, split once.
  buffer <- raw(total + n)
  buffer[seq_len(total) + pair - 1L] <- as.raw(c(77L, 73L, 68L))[steps]
  buffer[cumsum(lens + 1L)] <- as.raw(10L)
  path <- strsplit(rawToChar(buffer), "\n", fixed = TRUE)[[1]]

  logProb <- score
  if (rescore && any(complete)) {
    keep <- complete[pair]
    logProb[complete] <- rescorePaths(seq1[complete], seq2[complete], steps[keep],
                                      lens[complete], natural)
  }
  logProb[!complete] <- NA_real_
  list(score = score, logProb = logProb, path = path, complete = complete)
}

# Scores complete paths on the natural-log tables with the recursion's
# operations in its order: from the free first M, each step adds its
# transition to the score so far and then its emission, and the end adds
# log(tau). The steps of all pairs are laid out as a matrix, one row per
# pair padded with zeros, so that each step is one vector operation over
# the pairs; pairs are grouped by length so that padding at most doubles
# the work.
rescorePaths <- function(seq1, seq2, steps, lens, natural) {
  total <- length(steps)
  emissions <- with(natural, c(rbind(as.vector(emissionM), rep(emissionI, 5),
                                     rep(emissionD, each = 5))))
  # By state M, I, D, then code of seq1, then code of seq2.
  emission <- emissions[steps + 3L * stepCodes(seq1, steps != 3L) +
                          15L * stepCodes(seq2, steps != 2L)]
  lt <- suppressWarnings(with(natural, log(c(
    1 - deltaI - deltaD - tau, 1 - epsilonI - tau, 1 - epsilonD - tau,
    deltaI, epsilonI, 0, deltaD, 0, epsilonD))))
  # lt[from + 3 * (to - 1)]; a pair's first step takes the previous
  # pair's last as its source, but the free first M is never added.
  transition <- lt[c(1L, steps[-total]) + 3L * (steps - 1L)]

  first <- cumsum(lens) - lens
  group <- floor(log2(max(lens) / lens))
  score <- numeric(length(lens))
  for (g in unique(group)) {
    members <- which(group == g)
    count <- length(members)
    step <- sequence(lens[members])
    at <- rep.int(first[members], lens[members]) + step
    cell <- rep.int(seq_len(count), lens[members]) + count * (step - 1L)
    width <- max(lens[members])
    added <- matrix(0, count, width)
    emitted <- matrix(0, count, width)
    added[cell] <- transition[at]
    emitted[cell] <- emission[at]
    s <- numeric(count)
    for (k in seq_len(width)[-1]) s <- (s + added[, k]) + emitted[, k]
    score[members] <- s
  }
  score + log(natural$tau)
}

# The code (0 to 3 for A, C, G, T, 4 for any other byte) of the base of a
# sequence at each step of complete paths, given which steps consume that
# sequence. A complete path consumes its pair exactly, so the bases consumed
# so far over all the paths index the bases of all the pairs in one run.
stepCodes <- function(seqs, consumes) {
  code <- rep(4L, 256)
  code[c(65L, 67L, 71L, 84L) + 1L] <- 0:3
  code[as.integer(charToRaw(paste(seqs, collapse = ""))) + 1L][cumsum(consumes)]
}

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
