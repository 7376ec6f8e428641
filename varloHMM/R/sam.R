#' Alignments of reads as SAM, BAM or GAlignments
#'
#' Writes a result of [alignPairs()] as the alignments of reads (`seq2`) on
#' references (`seq1`): SAM text, or BAM where `file` ends in `.bam`, or
#' GenomicAlignments' `GAlignments` object, which `coverage()`,
#' `findOverlaps()` and the rest of Bioconductor take.
#'
#' Each row is one record. Its position (`POS`) is `start1` on the forward
#' strand of the reference, its `CIGAR` the result's `cigar` column (made
#' with `M` where the result has none), and
#' its `FLAG` 16 for a read aligned reverse-complemented (`strand = "-"`,
#' from `alignPairs(..., strand = "both")`), 0 otherwise. `SEQ` is the read
#' as it was aligned, in the letters of its codes (upper case, T for U),
#' reverse-complemented on the reverse strand as SAM stores it, and `QUAL`
#' its qualities, reversed there: those given here, else those it was
#' aligned with (`alignPairs(..., qualities =)`), or `*` where there are
#' none. `MAPQ` is the result's `mapq` column, from
#' `alignPairs(..., mapq = TRUE)`, and 255 (unavailable) where it is `NA`
#' or the result has none. Each aligned
#' record carries the tags `AS`, the score rounded to a whole number (SAM
#' types it as an integer), and `NM`, the edit distance of the core: its
#' mismatches and gap columns. A read whose core holds no base of the
#' reference (an empty local core, or a pair the model cannot emit) is
#' written unmapped: `FLAG` 4, no reference, position or CIGAR.
#'
#' The header has `@HD`, one `@SQ` line for each reference, with its name
#' and length, in the order of first use, and an `@PG` line. A reference
#' or read is named by its name up to the first space (SAM's names hold
#' none); a reference without a name is `seq1`, or `seq1.1`, `seq1.2`, ...
#' when several have none, and a read without a name is the number of its
#' row. Two different references of one name are refused.
#'
#' A BAM file is written through Rsamtools: sorted by position and indexed
#' (a `.bai` file beside it), as tools that read BAM expect.
#' `asGAlignments()` keeps the aligned rows only, as
#' `GenomicAlignments::readGAlignments()` reads only those, named as their
#' records are, with the `score` as a metadata column, and the `mapq` where
#' the result has one.
#'
#' @param x A result of [alignPairs()], references in `seq1` and reads in
#'   `seq2`.
#' @param file The file to write: SAM text, or BAM if its name ends in
#'   `.bam`.
#' @param qualities The base qualities of the reads as given to
#'   [alignPairs()] (forward, one per row of `x`): a character vector of
#'   Phred+33 strings, a Biostrings `BStringSet` of them, an `XStringQuality`
#'   (such as `Biostrings::PhredQuality`, or `SolexaQuality`, which is turned
#'   into Phred) or a `QualityScaledDNAStringSet`, whose qualities are
#'   taken. `NULL` (the default) writes the qualities `x` was aligned with,
#'   or `*` where it was aligned without.
#' @return `writeAlignments()`: `file`, invisibly. `asGAlignments()`: a
#'   `GAlignments` object with one alignment per aligned row of `x`.
#' @seealso [alignPairs()] for `strand` and `cigar`.
#' @export
#' @examples
#' ref <- c(chr = "ACGTTGCAGGATCCATTGACCA")
#' reads <- c(r1 = "TTGCAGG", r2 = "TGGATCC", r3 = "GACC")
#' res <- alignPairs(ref, reads, type = "global-local", strand = "both", cigar = "M")
#' res[, c("strand", "start1", "cigar")]
#' sam <- tempfile(fileext = ".sam")
#' writeAlignments(res, sam, qualities = c("IIIIIII", "IIIIIHH", "IIII"))
#' writeLines(readLines(sam))
#' if (requireNamespace("GenomicAlignments", quietly = TRUE)) asGAlignments(res)
writeAlignments <- function(x, file, qualities = NULL) {
  call <- sys.call()
  checkReads(x, call)
  if (!is.character(file) || length(file) != 1 || is.na(file) || !nzchar(file))
    refuse(call, "`file` must be a single file name: it is ", describe(file))
  bam <- grepl("\\.bam$", file, ignore.case = TRUE)
  if (bam && !requireNamespace("Rsamtools", quietly = TRUE))
    refuse(call, "writing BAM needs the Rsamtools package; a file name without .bam ",
           "writes SAM")
  qual <- readQualities(qualities, x, call)
  lines <- samLines(x, qual, call)
  if (!bam) {
    writeLines(lines, file, useBytes = TRUE)
    return(invisible(file))
  }
  sam <- tempfile(fileext = ".sam")
  on.exit(unlink(sam), add = TRUE)
  writeLines(lines, sam, useBytes = TRUE)
  Rsamtools::asBam(sam, sub("\\.bam$", "", file, ignore.case = TRUE), overwrite = TRUE,
                   indexDestination = TRUE)
  invisible(file)
}

#' @rdname writeAlignments
#' @export
asGAlignments <- function(x) {
  call <- sys.call()
  if (!requireNamespace("GenomicAlignments", quietly = TRUE))
    refuse(call, "asGAlignments() needs the GenomicAlignments package")
  checkReads(x, call)
  refs <- readReferences(x, call)
  placed <- placedRows(x)
  cigar <- readCigars(x, call)
  out <- GenomicAlignments::GAlignments(
    seqnames = factor(refs$row[placed], levels = refs$names), pos = x$start1[placed],
    cigar = cigar[placed], strand = factor(x$strand[placed], levels = c("+", "-", "*")),
    names = readNames(x)[placed], seqlengths = stats::setNames(refs$lengths, refs$names))
  S4Vectors::mcols(out)$score <- x$score[placed]
  if (!is.null(x$mapq)) S4Vectors::mcols(out)$mapq <- x$mapq[placed]
  out
}

# A result with what the records need: its sequences and the columns of
# strands and CIGARs.
checkReads <- function(x, call) {
  if (!inherits(x, "pairAlignments"))
    refuse(call, "`x` must be a result of alignPairs(): it is ", describe(x))
  needed <- c("names1", "names2", "score", "start1", "end1", "mismatches", "gapsI", "gapsD",
              "emitted", "strand", if (is.null(x$cigar)) c("path", "start2", "end2"))
  if (is.null(attr(x, "sequences")) || !all(needed %in% names(x)))
    refuse(call, "`", callText(call[[2]]), "` has lost the sequences or columns of its ",
           "alignments: use a result of alignPairs() or rows of it")
  invisible(x)
}

# The result's CIGARs, or where it has none, those of its paths with M.
readCigars <- function(x, call) if (is.null(x$cigar)) cigarStrings(x, "M", call) else x$cigar

# The rows whose core holds a base of the reference: the others are
# written unmapped.
placedRows <- function(x) x$emitted & !is.na(x$start1) & x$end1 >= x$start1

# A name as SAM's fields take it: up to the first white space.
samName <- function(x) sub("[[:space:]].*$", "", x)

# The reference of each row, and the references in their order of first
# use with their lengths. A distinct sequence of seq1 is one reference
# under each of its names; unnamed ones are seq1, or seq1.1, seq1.2, ...
readReferences <- function(x, call) {
  s <- attr(x, "sequences")
  named <- !is.na(x$names1)
  unnamed <- unique(s$index1[!named])
  label <- if (length(unnamed) == 1) "seq1" else paste0("seq1.", seq_along(unnamed))
  row <- ifelse(named, samName(x$names1), label[match(s$index1, unnamed)])
  names <- unique(row)
  index <- s$index1[match(names, row)]
  uses <- !duplicated(data.frame(row, index = s$index1))
  twice <- unique(row[uses][duplicated(row[uses])])
  if (length(twice))
    refuse(call, "`names1` gives the name ", encodeString(twice[1], quote = "\""),
           " to different sequences, and a reference is known by its name in SAM")
  list(row = row, names = names, lengths = sequenceLengths(s$seqs1)[index])
}

readNames <- function(x) ifelse(is.na(x$names2), as.character(seq_len(nrow(x))),
                                samName(x$names2))

# Phred+33 strings of the reads, one a row: those given, checked against
# the reads' lengths and reversed for the rows aligned on the reverse
# strand; else those the reads were aligned with, kept as the reads were
# aligned; "*" for none.
readQualities <- function(qualities, x, call) {
  s <- attr(x, "sequences")
  if (is.null(qualities)) return(if (is.null(s$quals2)) rep("*", nrow(x)) else s$quals2[s$index2])
  qualities <- checkQualities(qualities, sequenceLengths(s$seqs2)[s$index2], "rows of `x`",
                              call)
  minus <- x$strand == "-"
  qualities[minus] <- reverseStrings(qualities[minus])
  qualities
}

# The header and one record a row.
samLines <- function(x, qualities, call) {
  refs <- readReferences(x, call)
  s <- attr(x, "sequences")
  placed <- placedRows(x)
  reads <- codeStrings(sequenceCodes(s$seqs2, s$table))[s$index2]
  mapq <- if (is.null(x$mapq)) rep(255L, nrow(x))
          else ifelse(is.na(x$mapq), 255L, as.integer(round(x$mapq)))
  flag <- ifelse(placed, ifelse(x$strand == "-", 16L, 0L), 4L)
  tags <- sprintf("\tAS:i:%.0f\tNM:i:%d", x$score, as.integer(x$mismatches + x$gapsI + x$gapsD))
  records <- paste(readNames(x), flag, ifelse(placed, refs$row, "*"),
                   ifelse(placed, x$start1, 0L), ifelse(placed, mapq, 0L),
                   ifelse(placed, readCigars(x, call), "*"), "*", 0L, 0L, unname(reads), qualities,
                   sep = "\t")
  records[placed] <- paste0(records[placed], tags[placed])
  c("@HD\tVN:1.6\tSO:unsorted",
    sprintf("@SQ\tSN:%s\tLN:%d", refs$names, refs$lengths),
    sprintf("@PG\tID:varloHMM\tPN:varloHMM\tVN:%s", utils::packageVersion("varloHMM")),
    records)
}
