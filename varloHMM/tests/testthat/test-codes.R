codesOf <- function(x, foldCase = TRUE, other = "refuse")
  varloHMM:::encodeSequences(x, "seq1", foldCase, other, quote(f()))

test_that("letters become the engine's codes: U as T, IUPAC kept, lower case folded", {
  want <- as.raw(c(0:3, 3, 4:14))
  expect_identical(codesOf("ACGTURYSWKMBDHVN")$seqs[[1]], want)
  expect_identical(codesOf("acgturyswkmbdhvn")$seqs[[1]], want)
  expect_identical(codesOf("A-C.x", other = "any")$seqs[[1]], as.raw(c(0, 14, 1, 14, 14)))
  # Kept as it is, lower case is a byte like any other.
  expect_identical(codesOf("aC", foldCase = FALSE, other = "any")$seqs[[1]], as.raw(c(14, 1)))
})

test_that("each distinct sequence is encoded once, and names are kept", {
  got <- codesOf(c(r1 = "ACGT", r2 = "GG", r3 = "ACGT", r4 = "acgt"))
  expect_length(got$seqs, 3)
  expect_identical(got$index, c(1L, 2L, 1L, 3L))
  expect_identical(got$names, c("r1", "r2", "r3", "r4"))
  pairs <- varloHMM:::encodePairs("ACGTACGT", c(a = "ACG", b = "CGT", c = "ACG"), TRUE, "refuse",
                                  quote(f()))
  expect_length(pairs$seqs1, 1)
  expect_identical(pairs$index1, c(1L, 1L, 1L))
  expect_identical(pairs$index2, c(1L, 2L, 1L))
  expect_null(pairs$names1)
})

test_that("Biostrings' nucleotide sets are read, protein refused by name", {
  skip_if_not_installed("Biostrings")
  rna <- Biostrings::RNAStringSet(c(x = "ACGU", y = "UUAG"))
  got <- codesOf(rna)
  expect_identical(got$seqs, codesOf(c("ACGT", "TTAG"))$seqs)
  expect_identical(got$names, c("x", "y"))
  expect_identical(codesOf(list(Biostrings::DNAString("ACGN"), "ac"))$seqs,
                   list(as.raw(c(0:2, 14)), as.raw(0:1)))
  expect_error(codesOf(Biostrings::AAStringSet("MKV")),
               "`seq1` is an AAStringSet: protein sequences cannot be aligned", fixed = TRUE)
  expect_error(codesOf(Biostrings::AAString("MKV")), "`seq1` is an AAString", fixed = TRUE)
  expect_error(codesOf(list("ACGT", Biostrings::AAString("MKV"))), "`seq1[[2]]` is an AAString",
               fixed = TRUE)
})

test_that("bytes are read as bytes whatever the mark, and refused by index and byte", {
  latin1 <- "ACG\xe9"
  Encoding(latin1) <- "latin1"
  bytes <- "acg\xe9"
  Encoding(bytes) <- "bytes"
  notAscii <- "which is not ASCII"
  cases <- list(
    list(c("ACGT", latin1), "`seq1[2]` holds the byte 0xe9 at position 4, which is not ASCII"),
    list(c("ACGT", "AC", bytes), "`seq1[3]` holds the byte 0xe9 at position 4"),
    list(c("\xff\xfeAC"), "`seq1[1]` holds the byte 0xff at position 1"),
    list(enc2utf8("AC\u00e9"), "`seq1[1]` holds the byte 0xc3 at position 3"),
    list(c("ACGT", "ACGT", "ACXT"), "`seq1[3]` holds 'X' at position 3, which is not a nucleotide code"),
    list(c("ACGT", "AC-T", "AC-T"), "`seq1[2]` holds '-' at position 3"),
    list(c("ACGT", NA), "`seq1[2]` is NA"),
    list(c("ACGT", "AC", ""), "`seq1[3]` is empty"),
    list(character(0), "`seq1` has no sequences"),
    list(list("ACGT", 3), "`seq1[[2]]` is not a sequence: it must be a string or an XString, and it is 3"),
    list(list("ACGT", c("A", "C")), "`seq1[[2]]` is not a sequence"),
    list(factor("ACGT"), "`seq1` must be a character vector, a Biostrings XStringSet or a list of sequences: it is a factor"),
    list(1:3, "it is an integer vector of length 3"),
    list(matrix("A", 2, 2), "it is a 2 x 2 matrix"))
  for (case in cases) {
    err <- tryCatch(codesOf(case[[1]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
    expect_identical(conditionCall(err), quote(f()))
  }
  # Not even other = "any" takes a byte above 127: it is no letter.
  expect_error(codesOf(latin1, other = "any"), notAscii, fixed = TRUE)
  expect_error(codesOf("ACgT", foldCase = FALSE),
               "`seq1[1]` holds 'g' at position 3, which is not a nucleotide code (lower case is kept",
               fixed = TRUE)
})
