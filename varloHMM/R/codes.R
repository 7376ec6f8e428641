# Sequences as the model reads them: byte codes, A, C, G, T as 0 to 3 and
# every other byte as 4.
byteCodes <- local({
  code <- rep(4L, 256)
  code[c(65L, 67L, 71L, 84L) + 1L] <- 0:3
  code
})

# Biostrings' sequences (any XString) as character strings; all else as is.
asSequence <- function(x) {
  if (isS4(x) && methods::is(x, "XString")) as.character(x) else x
}
