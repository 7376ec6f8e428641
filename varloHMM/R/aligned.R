#' The aligned sequences of alignments
#'
#' For a result of [alignPairs()], the cores of all its pairs as two rows of
#' letters with `-` for a gap, at once: two aligned `DNAStringSet`s where
#' Biostrings is installed, two character vectors otherwise. This is a
#' method of varlo's generic [varlo::alignedSequences()], which varloHMM
#' exports as it is, so that either package may be attached last. Anything
#' else goes to its default method, which aligns one pair from its two
#' sequences and a path.
#'
#' The letters are those of the codes read (upper case, T for U, N for
#' what `other = "any"` read as N); flanks are left out, as Biostrings
#' leaves them out of its aligned patterns. A read aligned on the reverse
#' strand (`strand = "-"`) is shown reverse-complemented, as it was
#' aligned. A pair the model cannot emit (`emitted` is `FALSE`) has no
#' path, and its rows are empty.
#'
#' @param seq1 A result of [alignPairs()], or as in
#'   [varlo::alignedSequences()] the first sequence.
#' @param ... For a result, nothing; otherwise `seq2` and `path`, as
#'   [varlo::alignedSequences()] takes them.
#' @return For a result, a list of `seq1` and `seq2`, each a `DNAStringSet`
#'   (or a character vector) with one element per row: the elements of
#'   `seq1` are named by the result's `names1` and those of `seq2` by its
#'   `names2` (a missing name is `""`, and a side with no names at all is
#'   left unnamed), so that each side keeps its own names when written out
#'   with `Biostrings::writeXStringSet()`. Otherwise what
#'   [varlo::alignedSequences()] returns.
#' @seealso [asPairwiseAlignments()] for Biostrings' own object.
#' @name alignedSequences
#' @aliases alignedSequences.pairAlignments
#' @importFrom varlo alignedSequences
#' @export alignedSequences
#' @examples
#' res <- alignPairs(c("GATTACA", "ACGTTGCA"), c("GATACA", "TTGCA"), type = "global-local")
#' alignedSequences(res)
#' # varlo's form, one pair from its sequences and path:
#' alignedSequences("GATTACA", "GATACA", c("M", "M", "M", "I", "M", "M", "M"))
NULL

#' @rdname alignedSequences
#' @export
alignedSequences.pairAlignments <- function(seq1, ...) {
  x <- seq1
  call <- sys.call()
  call[[1]] <- as.name("alignedSequences")
  columns <- coreColumns(x, call)
  rows <- list(seq1 = alignedRow(columns, 1L), seq2 = alignedRow(columns, 2L))
  named <- list(seq1 = sideNames(x$names1), seq2 = sideNames(x$names2))
  if (requireNamespace("Biostrings", quietly = TRUE))
    return(Map(function(r, n) stats::setNames(Biostrings::DNAStringSet(r), n), rows, named))
  Map(stats::setNames, rows, named)
}

# The names of one side of the pairs for a set of its sequences: "" where
# a pair has none, and none at all where no pair has one.
sideNames <- function(names) {
  if (is.null(names) || all(is.na(names))) return(NULL)
  ifelse(is.na(names), "", names)
}

# Every core column of every pair of a result, with the position in its
# sequence of the base each side consumes, over all pairs at once.
coreColumns <- function(x, call) {
  s <- attr(x, "sequences")
  if (is.null(s) || is.null(x$path) || is.null(x$start1) || is.null(x$start2))
    refuse(call, "`", callText(call[[2]]), "` has lost the sequences or columns of its ",
           "alignments: use a result of alignPairs() or rows of it")
  # A pair the model cannot emit has no path, and no columns.
  path <- ifelse(is.na(x$path), "", x$path)
  lens <- nchar(path)
  step <- match(as.integer(charToRaw(paste(path, collapse = ""))), c(77L, 73L, 68L))
  pair <- rep.int(seq_along(lens), lens)
  side <- function(seqs, index, start, consumes) {
    all <- unlist(seqs, use.names = FALSE)
    first <- c(0, cumsum(as.numeric(lengths(seqs))))[index] + start - 1
    count <- cumsum(consumes)
    before <- c(0, count)[cumsum(lens) - lens + 1L]
    position <- count - before[pair]
    list(code = all[first[pair] + ifelse(consumes, position, 1)], position = position,
         start = start)
  }
  list(step = step, pair = pair, lens = lens,
       x = side(sequenceCodes(s$seqs1, s$table), s$index1, x$start1, step != 3L),
       y = side(sequenceCodes(s$seqs2, s$table), s$index2, x$start2, step != 2L))
}

# One row of letters per pair, "-" where the side has a gap.
alignedRow <- function(columns, which) {
  side <- if (which == 1L) columns$x else columns$y
  gap <- if (which == 1L) 3L else 2L
  letters <- charToRaw(paste(codeLetters(), collapse = ""))
  bytes <- rep(charToRaw("-"), length(columns$step))
  keep <- columns$step != gap
  bytes[keep] <- letters[as.integer(side$code[keep]) + 1L]
  ends <- cumsum(columns$lens)
  substring(rawToChar(bytes), ends - columns$lens + 1L, ends)
}

#' Alignments as Biostrings' PairwiseAlignments
#'
#' Turns a result of [alignPairs()] into a `PairwiseAlignments` object, so
#' that the accessors of Bioconductor's alignments (`pattern()`,
#' `subject()`, `aligned()`, `nmismatch()`, `nindel()`, `pid()`, ...) work
#' on it. The classes are pwalign's where pwalign is installed (it holds
#' them since Bioconductor 3.19) and Biostrings' otherwise; where every
#' pair has the same `seq1`, as reads placed on one reference have, the
#' object is a `PairwiseAlignmentsSingleSubject`, which holds that subject
#' once, as `pairwiseAlignment()` returns it for one subject.
#'
#' `seq2` is the pattern and `seq1` the subject, so that `"global-local"`
#' means what it means in Biostrings: the pattern (`seq2`) aligned whole,
#' the subject (`seq1`) in part. As in Biostrings, the aligned range of
#' each sequence runs from the first to the last paired base, and gaps at
#' the ends of the core lie outside it. `score()` gives the score of
#' [alignPairs()]; the gap penalties are 0, since the pair HMM has none of
#' that form. Patterns are named by `names2` and subjects by `names1`. A
#' read aligned on the reverse strand is the pattern reverse-complemented,
#' as it was aligned; a pair the model cannot emit has empty ranges.
#'
#' @param x A result of [alignPairs()].
#' @return A `PairwiseAlignments` (or `PairwiseAlignmentsSingleSubject`)
#'   object with one alignment per row of `x`.
#' @export
#' @examples
#' if (requireNamespace("Biostrings", quietly = TRUE)) {
#'   res <- alignPairs("ACGTTGCA", c("TTGCA", "TTCCA"), type = "global-local")
#'   pa <- asPairwiseAlignments(res)
#'   pa
#'   Biostrings::nmismatch(pa)
#' }
asPairwiseAlignments <- function(x) {
  call <- sys.call()
  if (!requireNamespace("Biostrings", quietly = TRUE))
    refuse(call, "asPairwiseAlignments() needs the Biostrings package")
  if (!inherits(x, "pairAlignments"))
    refuse(call, "`x` must be a result of alignPairs(): it is ", describe(x))
  columns <- coreColumns(x, call)
  s <- attr(x, "sequences")
  n <- nrow(x)
  step <- columns$step
  pair <- columns$pair
  # The paired part of each core: from its first M column to its last.
  isM <- step == 1L
  firstM <- rep(NA_integer_, n)
  lastM <- firstM
  at <- seq_along(step) - (cumsum(columns$lens) - columns$lens)[pair]
  firstM[rev(pair[isM])] <- rev(at[isM])
  lastM[pair[isM]] <- at[isM]
  inside <- !is.na(firstM[pair]) & at >= firstM[pair] & at <= lastM[pair]
  mismatched <- isM & columns$x$code != columns$y$code
  # pwalign holds Biostrings' classes of alignments since Bioconductor 3.19.
  home <- if (requireNamespace("pwalign", quietly = TRUE)) "pwalign" else "Biostrings"
  make <- function(class, ...) methods::new(methods::getClass(class, where = asNamespace(home)),
                                            ...)
  # One seq1 for every pair is the subject of Biostrings' single-subject
  # class, held once.
  single <- length(unique(s$index1)) == 1L
  aligned <- function(side, seqs, index, gapStep, names, once = FALSE) {
    unaligned <- Biostrings::DNAStringSet(codeStrings(sequenceCodes(seqs, s$table)))
    unaligned <- unaligned[if (once) index[1] else index]
    names(unaligned) <- if (once) sideNames(names)[1] else sideNames(names)
    consumed <- inside & step != gapStep
    width <- tabulate(pair[consumed], n)
    begin <- side$start + tabulate(pair[!inside & at < firstM[pair] & step != gapStep], n)
    begin[is.na(firstM)] <- side$start[is.na(firstM)]
    # A pair the model cannot emit has no span: an empty range at its start.
    begin[is.na(begin)] <- 1L
    mismatch <- split(side$start[pair[mismatched]] - 1L + side$position[mismatched],
                      factor(pair[mismatched], levels = seq_len(n)))
    # Gaps of this side inside the paired part, placed by the bases of this
    # side before them, as Biostrings places them.
    gaps <- inside & step == gapStep
    run <- gaps & !c(FALSE, gaps[-length(gaps)] & pair[-1] == pair[-length(pair)])
    runId <- cumsum(run)[gaps]
    runPair <- pair[gaps][!duplicated(runId)]
    runWidth <- tabulate(runId, max(c(0L, runId)))
    before <- (side$position - (begin - side$start)[pair])[gaps][!duplicated(runId)]
    indel <- IRanges::IRanges(start = before + 1L, width = runWidth)
    make("AlignedXStringSet", unaligned = unaligned,
                 range = IRanges::IRanges(start = begin, width = width),
                 mismatch = IRanges::IntegerList(unname(mismatch)),
                 indel = S4Vectors::splitAsList(indel, factor(runPair, levels = seq_len(n))))
  }
  type <- attr(x, "type")
  make(if (single) "PairwiseAlignmentsSingleSubject" else "PairwiseAlignments",
       pattern = aligned(columns$y, s$seqs2, s$index2, 2L, x$names2),
       subject = aligned(columns$x, s$seqs1, s$index1, 3L, x$names1, once = single),
       type = if (is.null(type)) "global" else type, score = x$score, gapOpening = 0,
       gapExtension = 0)
}
