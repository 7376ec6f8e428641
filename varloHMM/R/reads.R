# Reads on a reference: both strands of each read, and the CIGAR of each
# alignment in SAM's terms, seq1 the reference and seq2 the read.

# Aligns each read (seq2) as given and reverse-complemented against its
# seq1, in one call over twice the pairs, and keeps the strand of the higher
# score; a tie keeps the forward strand. The kept read is the one the path
# was found for, so the result's spans, path and aligned sequences are
# those of the reverse-complemented read against the reference, as SAM
# stores a reverse read.
alignBothStrands <- function(pairs, model, type, scale, decode, threads, chunkSize, BPPARAM,
                             call) {
  n <- length(pairs$index1)
  distinct <- length(pairs$seqs2)
  both <- pairs
  both$seqs2 <- c(pairs$seqs2, reverseComplementStrings(pairs$seqs2))
  if (!is.null(pairs$quals2)) both$quals2 <- c(pairs$quals2, reverseStrings(pairs$quals2))
  both$index1 <- rep(pairs$index1, 2L)
  both$index2 <- c(pairs$index2, pairs$index2 + distinct)
  eta <- flankParameter(model, type, both)
  columns <- alignColumns(both, model, type, scale, decode, threads, chunkSize, BPPARAM, eta,
                          call)
  minus <- which(columns$score[n + seq_len(n)] > columns$score[seq_len(n)])
  chosen <- seq_len(n)
  chosen[minus] <- n + minus
  pairs$seqs2 <- both$seqs2
  pairs$quals2 <- both$quals2
  pairs$index2 <- both$index2[chosen]
  res <- pairResults(lapply(columns, `[`, chosen), pairs, model, type, scale, decode, eta)
  strand <- rep("+", n)
  strand[minus] <- "-"
  attr(res, "strand") <- strand
  res
}

# The reverse complement of strings of ASCII letters, the IUPAC codes with
# their complements in either case (U complements to A); other bytes, which
# a model with other = "any" reads as N, stay as they are.
reverseComplementStrings <- function(x)
  reverseStrings(chartr("ACGTUMRWSYKVHDBNacgtumrwsykvhdbn", "TGCAAKYWSRMBDHVNtgcaakywsrmbdhvn",
                        x))

# Strings of bytes reversed, all at once: the reverse of their
# concatenation holds each of them reversed, in the reverse order.
reverseStrings <- function(x) {
  if (!length(x)) return(x)
  size <- nchar(x, "bytes")
  all <- rawToChar(rev(charToRaw(paste(x, collapse = ""))))
  ends <- cumsum(rev(size))
  rev(substring(all, ends - rev(size) + 1L, ends))
}

# The result with its strand column, and its cigar column where asked
# for, after `emitted`.
readColumns <- function(res, ops) {
  strand <- attr(res, "strand")
  if (is.null(strand)) strand <- rep("+", nrow(res))
  attr(res, "strand") <- NULL
  columns <- unclass(res)
  at <- match("emitted", names(columns))
  kept <- attributes(res)
  added <- list(strand = strand)
  if (ops != "none") added$cigar <- cigarStrings(res, ops)
  columns <- c(columns[seq_len(at)], added, columns[-seq_len(at)])
  kept$names <- names(columns)
  attributes(columns) <- kept
  columns
}

# The CIGAR of each alignment, seq1 the reference and seq2 the read. The
# path's letters are the other way round: its I (a base of seq1 against a
# gap) is SAM's D, its D (a base of seq2 against a gap) SAM's I. Read bases
# outside the core are soft clips, so every CIGAR spans the whole read and
# end1 - start1 + 1 bases of the reference. With ops = "=X" a paired column
# is = for identical codes, as `matches` counts them, and X otherwise.
# Every result gets one, so the work is on the bytes of all paths at once
# and then on runs, never a loop over pairs.
cigarStrings <- function(x, ops = "M", call = sys.call(-1)) {
  n <- nrow(x)
  if (!n) return(character())
  none <- is.na(x$path)
  path <- x$path
  path[none] <- ""
  lens <- nchar(path, "bytes")
  bytes <- charToRaw(paste(path, collapse = ""))
  total <- length(bytes)
  if (ops == "=X" && total) {
    columns <- coreColumns(x, call)
    paired <- columns$step == 1L
    same <- columns$x$code == columns$y$code
    bytes[paired & same] <- charToRaw("=")
    bytes[paired & !same] <- charToRaw("X")
  }
  ends <- cumsum(lens)
  core <- character(n)
  if (total) {
    first <- c(TRUE, bytes[-1L] != bytes[-total])
    first[(ends - lens + 1L)[lens > 0L]] <- TRUE
    runs <- which(first)
    letter <- character(256)
    letter[c(77L, 73L, 68L, 61L, 88L) + 1L] <- c("M", "D", "I", "=", "X")
    tokens <- paste0(diff(c(runs, total + 1L)), letter[as.integer(bytes[runs]) + 1L])
    # The runs are in the order of the pairs: the tokens of a pair are one
    # stretch of their concatenation.
    last <- cumsum(tabulate(findInterval(runs - 1L, ends) + 1L, n))
    upTo <- c(0, cumsum(nchar(tokens, "bytes")))
    core <- substring(paste(tokens, collapse = ""), upTo[c(0L, last[-n]) + 1L] + 1,
                      upTo[last + 1L])
  }
  s <- attr(x, "sequences")
  readLength <- sequenceLengths(s$seqs2)[s$index2]
  empty <- lens == 0L
  before <- ifelse(empty, readLength, x$start2 - 1L)
  after <- ifelse(empty, 0L, readLength - x$end2)
  clip <- function(count) ifelse(!is.na(count) & count > 0L, paste0(count, "S"), "")
  out <- paste0(clip(before), core, clip(after))
  out[none] <- NA_character_
  out
}
