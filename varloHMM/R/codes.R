# Sequences as the engine reads them: raw vectors of the codes of
# nucleotideCodes (engine.R), A C G T as 0 to 3 and the IUPAC codes as 4 to
# 14, read from the bytes of each string whatever its declared encoding.
# Each distinct sequence is encoded once; pairs refer to them by index.

# The letter of each code, in the order of the codes.
codeLetters <- function() names(nucleotideCodes)
refusedCode <- as.raw(255L)

# The code of every byte: the letters of the codes and U (as T), their
# lower case where folded, and with other = "any" every other ASCII byte as
# N. Bytes above 127 are never sequence letters.
byteCodes <- function(foldCase, other) {
  codes <- rep(refusedCode, 256)
  letters <- c(codeLetters(), "U")
  values <- as.raw(c(seq_along(nucleotideCodes) - 1L, 3L))
  if (other == "any") codes[2:128] <- as.raw(14L)
  codes[utf8ToInt(paste(letters, collapse = "")) + 1L] <- values
  if (foldCase) codes[utf8ToInt(tolower(paste(letters, collapse = ""))) + 1L] <- values
  codes
}

# The table that refuses only the bytes above 127, which are never sequence
# letters whatever the model reads.
asciiBytes <- as.raw(rep(c(0L, 255L), each = 128))

# The strings and names of one argument of sequences: a character vector,
# a list of strings and XStrings, or Biostrings' nucleotide XString(Set)s.
sequenceStrings <- function(x, name, call) {
  protein <- c("AAStringSet", "AAString", "AAMultipleAlignment")
  if (isS4(x)) {
    kind <- protein[vapply(protein, methods::is, NA, object = x)]
    if (length(kind))
      refuse(call, "`", name, "` is an ", kind[1], ": protein sequences cannot be aligned ",
             "under a nucleotide model")
    if (methods::is(x, "XStringSet")) return(list(strings = unname(as.character(x)),
                                                  names = names(x)))
    if (methods::is(x, "XString")) return(list(strings = as.character(x), names = NULL))
  }
  if (is.list(x) && !is.object(x)) {
    strings <- character(length(x))
    for (k in seq_along(x)) {
      s <- x[[k]]
      if (isS4(s) && methods::is(s, "AAString"))
        refuse(call, "`", name, "[[", k, "]]` is an AAString: protein sequences cannot be ",
               "aligned under a nucleotide model")
      if (isS4(s) && methods::is(s, "XString")) s <- as.character(s)
      if (!is.character(s) || length(s) != 1 || is.object(s))
        refuse(call, "`", name, "[[", k, "]]` is not a sequence: it must be a string or an ",
               "XString, and it is ", describe(s))
      strings[k] <- s
    }
    return(list(strings = strings, names = names(x)))
  }
  if (!is.character(x) || is.object(x) || !is.null(dim(x)))
    refuse(call, "`", name, "` must be a character vector, a Biostrings XStringSet or a list ",
           "of sequences: it is ", describe(x))
  list(strings = unname(x), names = names(x))
}

# One argument of sequences as codes: the distinct sequences (`seqs`, a
# list of raw vectors), the `index` of each given sequence among them, and
# the `names`. Refusals name the sequence by its place in the argument.
# With codes = FALSE the sequences are only checked, and `seqs` holds the
# distinct strings themselves, which share their bytes with the argument:
# sequenceCodes() makes their codes where they are needed.
encodeSequences <- function(x, name, foldCase, other, call, codes = TRUE) {
  given <- sequenceStrings(x, name, call)
  s <- given$strings
  if (length(s) == 0) refuse(call, "`", name, "` has no sequences")
  bad <- which(is.na(s))
  if (length(bad)) refuse(call, "`", name, "[", bad[1], "]` is NA")
  bad <- which(!nzchar(s, keepNA = FALSE))
  if (length(bad)) refuse(call, "`", name, "[", bad[1], "]` is empty")
  # Strings of ASCII bytes compare by their bytes whatever their mark, so
  # they are told apart only once the others are refused.
  bad <- .Call(`_varloHMM_refusedByte`, s, asciiBytes)
  if (length(bad)) {
    at <- bad[2]
    bytes <- as.integer(charToRaw(s[bad[1]]))
    refuse(call, "`", name, "[", bad[1], "]` holds the byte 0x", sprintf("%02x", bytes[at]),
           " at position ", at, ", which is not ASCII: sequences are read byte by byte as ",
           "nucleotide letters", fileHint(s[bad[1]]))
  }
  distinct <- unique(s)
  index <- match(s, distinct)
  table <- byteCodes(foldCase, other)
  seqs <- if (codes) .Call(`_varloHMM_encode`, distinct, table)
          else .Call(`_varloHMM_refusedByte`, distinct, table)
  if (is.numeric(seqs)) {
    at <- seqs[2]
    byte <- rawToChar(charToRaw(distinct[seqs[1]])[at])
    refuse(call, "`", name, "[", match(seqs[1], index), "]` holds ",
           encodeString(byte, quote = "'"), " at position ", at,
           ", which is not a nucleotide code",
           if (!foldCase && grepl("[a-z]", byte))
             " (lower case is kept as it is with foldCase = FALSE)",
           "; a model with other = \"any\" reads such bytes as N",
           fileHint(distinct[seqs[1]]))
  }
  list(seqs = if (codes) seqs else distinct, index = index, names = given$names,
       table = if (!codes) table)
}

# A sequence refused for a byte that may be the name of a file (one that
# exists, or a string with a "/" or the extension of FASTA or FASTQ) gets
# a hint that files are not read here.
fileHint <- function(x) {
  named <- nchar(x, "bytes") < 4096 && (grepl("/", x, fixed = TRUE, useBytes = TRUE) ||
    grepl("\\.(fa|fas|fasta|fna|fq|fastq)(\\.gz)?$", x, ignore.case = TRUE, useBytes = TRUE) ||
    isTRUE(tryCatch(file.exists(x), error = function(e) FALSE)))
  if (!named) return("")
  paste0(". It looks like the name of a file, and sequences are not read from files: ",
         "read them first, e.g. with Biostrings::readDNAStringSet() or ",
         "Biostrings::readQualityScaledDNAStringSet() for FASTQ")
}

# The codes of sequences kept as encodeSequences() keeps them: a list of
# raw vectors as it is, or strings checked against `table`.
sequenceCodes <- function(seqs, table) {
  if (!is.character(seqs)) return(seqs)
  codes <- .Call(`_varloHMM_encode`, seqs, table)
  if (is.numeric(codes)) stop("the sequences of the alignments hold a byte that is not a ",
                              "nucleotide code", call. = FALSE)
  codes
}

# The number of bases of each of those sequences.
sequenceLengths <- function(seqs) if (is.character(seqs)) nchar(seqs, "bytes") else lengths(seqs)

# Both arguments of a call as codes, a single sequence of either recycled
# against all of the other: its index repeats, so it is encoded and sent
# once. `given2` is the number of sequences seq2 gave.
encodePairs <- function(seq1, seq2, foldCase, other, call, codes = TRUE) {
  x <- encodeSequences(seq1, "seq1", foldCase, other, call, codes)
  y <- encodeSequences(seq2, "seq2", foldCase, other, call, codes)
  n1 <- length(x$index)
  n2 <- length(y$index)
  if (n1 != n2 && n1 != 1 && n2 != 1)
    refuse(call, "`seq1` and `seq2` must have the same number of sequences, or one of them ",
           "just one: they have ", n1, " and ", n2)
  n <- max(n1, n2)
  names1 <- recycledNames(x$names, n)
  names2 <- recycledNames(y$names, n)
  list(seqs1 = x$seqs, index1 = rep_len(x$index, n), names1 = names1,
       seqs2 = y$seqs, index2 = rep_len(y$index, n), names2 = names2,
       rows = pairNames(if (n1 == n) x$names, if (n2 == n) y$names, names1, names2),
       table = x$table, given2 = n2)
}

recycledNames <- function(names, n) if (is.null(names)) NULL else rep_len(names, n)

# Names for the pairs: "name1/name2" where both sides have names, the names
# of the one side that has them otherwise. The name of a sequence recycled
# against many does not tell the pairs apart, so it is left out unless it
# is all there is.
pairNames <- function(names1, names2, given1, given2) {
  if (is.null(names1) && is.null(names2)) {
    names1 <- given1
    names2 <- given2
  }
  if (!is.null(names1) && !is.null(names2)) paste(names1, names2, sep = "/")
  else if (!is.null(names1)) names1 else names2
}

# The letters of code vectors, as one string each.
codeStrings <- function(seqs) {
  letters <- charToRaw(paste(codeLetters(), collapse = ""))
  vapply(seqs, function(codes) rawToChar(letters[as.integer(codes) + 1L]), "")
}
