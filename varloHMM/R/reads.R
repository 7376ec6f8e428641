# Reads on a reference: both strands of each read, and the CIGAR of each
# alignment in SAM's terms, seq1 the reference and seq2 the read.

# Aligns each read (seq2) as given and reverse-complemented against its
# seq1, in one call over twice the pairs, and keeps the strand of the higher
# score; a tie keeps the forward strand. The kept read is the one the path
# was found for, so the result's spans, path and aligned sequences are
# those of the reverse-complemented read against the reference, as SAM
# stores a reverse read.
alignBothStrands <- function(pairs, model, type, scale, decode, threads, chunkSize, call) {
  n <- length(pairs$index1)
  distinct <- length(pairs$seqs2)
  both <- pairs
  both$seqs2 <- c(pairs$seqs2, reverseComplementStrings(pairs$seqs2))
  both$index1 <- rep(pairs$index1, 2L)
  both$index2 <- c(pairs$index2, pairs$index2 + distinct)
  eta <- flankParameter(model, type, both)
  columns <- alignColumns(both, model, type, scale, decode, threads, chunkSize, eta, call)
  minus <- which(columns$score[n + seq_len(n)] > columns$score[seq_len(n)])
  chosen <- seq_len(n)
  chosen[minus] <- n + minus
  pairs$seqs2 <- both$seqs2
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

# The result with its strand and cigar columns, after `emitted`.
readColumns <- function(res, ops) {
  strand <- attr(res, "strand")
  if (is.null(strand)) strand <- rep("+", nrow(res))
  attr(res, "strand") <- NULL
  columns <- unclass(res)
  at <- match("emitted", names(columns))
  kept <- attributes(res)
  columns <- c(columns[seq_len(at)], list(strand = strand, cigar = cigarStrings(res, ops)),
               columns[-seq_len(at)])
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
cigarStrings <- function(x, ops = "M", call = sys.call(-1)) {
  n <- nrow(x)
  if (!n) return(character())
  s <- attr(x, "sequences")
  none <- is.na(x$path)
  path <- ifelse(none, "", x$path)
  lens <- nchar(path)
  step <- match(as.integer(charToRaw(paste(path, collapse = ""))), c(77L, 73L, 68L))
  op <- c("M", "D", "I")[step]
  if (ops == "=X") {
    columns <- coreColumns(x, call)
    paired <- step == 1L
    op[paired] <- ifelse(columns$x$code[paired] == columns$y$code[paired], "=", "X")
  }
  pair <- rep.int(seq_len(n), lens)
  first <- c(TRUE, op[-1] != op[-length(op)] | pair[-1] != pair[-length(pair)])[seq_along(op)]
  runs <- which(first)
  runLength <- diff(c(runs, length(op) + 1L))
  readLength <- sequenceLengths(s$seqs2)[s$index2]
  before <- x$start2 - 1L
  after <- readLength - x$end2
  empty <- lens == 0L
  before[empty] <- readLength[empty]
  after[empty] <- 0L
  lead <- which(!none & before > 0L)
  trail <- which(!none & after > 0L)
  # paste0() of no counts would still give one "S".
  token <- function(count, letter) if (length(count)) paste0(count, letter) else character()
  text <- c(token(before[lead], "S"), token(runLength, op[runs]), token(after[trail], "S"))
  owner <- c(lead, pair[runs], trail)
  place <- c(rep(0, length(lead)), seq_along(runs), rep(Inf, length(trail)))
  sorted <- order(owner, place)
  text <- text[sorted]
  chars <- numeric(n)
  chars[sort(unique(owner))] <- rowsum(nchar(text), owner[sorted], reorder = TRUE)[, 1]
  ends <- cumsum(chars)
  out <- substring(paste(text, collapse = ""), ends - chars + 1, ends)
  out[none] <- NA_character_
  out
}
