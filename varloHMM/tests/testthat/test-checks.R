# Arguments refused in R, before any work, by a message that names the
# argument and quotes what was given at a readable length.

# The whole condition of a call: a simpleError on the call itself (of the
# method, for a generic, with the same arguments).
expect_refused <- function(call, message, label = deparse(call)[1]) {
  err <- tryCatch(eval(call, parent.frame()), error = identity)
  expect_s3_class(err, "simpleError")
  expect_identical(conditionMessage(err), message, label = label)
  expect_identical(as.list(conditionCall(err))[-1], as.list(call)[-1], label = label)
}

test_that("threads beyond what the engine takes are refused in R, by every function", {
  range <- "`threads` must be a single whole number from 1 to 1024: it is "
  values <- list(list(1025, "1025"), list(2^31 - 1, "2147483647"), list(0, "0"),
                 list(1.5, "1.5"), list("4", "the string \"4\""))
  for (v in values) {
    calls <- list(bquote(alignPairs("ACGT", "ACG", threads = .(v[[1]]))),
                  bquote(alignPairs("ACGT", "ACG", decode = "posterior", threads = .(v[[1]]))),
                  bquote(pairLogLik("ACGT", "ACG", threads = .(v[[1]]))),
                  bquote(fitPairHMM("ACGT", "ACG", maxit = 1, threads = .(v[[1]]))))
    for (call in calls) expect_refused(call, paste0(range, v[[2]]))
  }
})

test_that("a long argument is quoted cut, with its whole length", {
  invalid <- strrep("\xff", 100)
  Encoding(invalid) <- "bytes"
  cases <- list(
    list(quote(alignPairs("ACGT", "ACG", threads = strrep("A", 1e5))),
         paste0("`threads` must be a single whole number from 1 to 1024: it is the string \"",
                strrep("A", 60), "\"... (100000 characters)")),
    # Sixty characters are shown whole.
    list(quote(alignPairs("ACGT", "ACG", type = strrep("g", 60))),
         paste0("`type` must be one of \"global\", \"local\", \"global-local\": it is the ",
                "string \"", strrep("g", 60), "\"")),
    # Bytes that are no characters are counted as bytes.
    list(bquote(alignPairs("ACGT", "ACG", decode = .(invalid))),
         paste0("`decode` must be one of \"viterbi\", \"posterior\": it is the string \"",
                strrep("\\xff", 60), "\"... (100 bytes)")),
    list(bquote(alignPairs("ACGT", "ACG", decode = .(substr(invalid, 1, 3)))),
         "`decode` must be one of \"viterbi\", \"posterior\": it is the string \"\\xff\\xff\\xff\""))
  # Characters, not bytes, with escapes as print() shows them.
  if (l10n_info()[["UTF-8"]])
    cases <- c(cases, list(list(
      quote(alignPairs("ACGT", "ACG", scale = strrep("\u00e9\n", 50))),
      paste0("`scale` must be one of \"logodds\", \"log\": it is the string \"",
             strrep("\u00e9\\n", 30), "\"... (100 characters)"))))
  for (case in cases) expect_refused(case[[1]], case[[2]])
  # An argument written out in the call is cut too.
  res <- alignPairs(c("ACGT", "GATTACA"), c("ACG", "GATACA"))
  kept <- res[rep(1:2, 500), c("score", "path")]
  err <- tryCatch(do.call(alignedSequences, list(kept)), error = identity)
  expect_match(conditionMessage(err), "^`structure\\(list\\(score = .{30,}\\.\\.\\.` has lost the ")
  expect_lt(nchar(conditionMessage(err)), 200)
})

test_that("plot() checks its rows by their number first, and its texts", {
  res <- alignPairs(c("ACGTTGCA", "GATTACA"), c("TTGCA", "GATACA"), type = "global-local")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  rows <- "`which` must be rows of `x`, which has 2 rows: it is "
  cases <- list(
    # Refused by its length, without reading a billion values.
    list(quote(plot(res, which = 1:1e9)), paste0(rows, "an integer vector of length 1000000000")),
    list(quote(plot(res, which = c(1, 2, 1))), paste0(rows, "a double vector of length 3")),
    list(quote(plot(res, which = 3)), paste0(rows, "3")),
    list(quote(plot(res[1, ], which = 2)),
         "`which` must be rows of `x`, which has 1 row: it is 2"),
    list(quote(plot(res, main = 1)), "`main` must be a single string, an expression or NULL: it is 1"),
    list(quote(plot(res, which = 1:2, main = c("a", "b"))),
         "`main` must be a single string, an expression or NULL: it is a character vector of length 2"),
    list(quote(plot(res, xlab = NA_character_)), "`xlab` must be a single string, an expression or NULL: it is NA"),
    list(quote(plot(res, ylab = list("seq1"))), "`ylab` must be a single string, an expression or NULL: it is a list"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
  expect_identical(nrow(plot(res, which = 2:1, main = "reads", xlab = "", ylab = "rows")), 2L)
  expect_identical(plot(res, main = "a read", xlab = "read", ylab = "reference")$i[1], 4L)
  expect_identical(plot(res, main = expression(alpha ~ "read"), xlab = quote(x[1]))$i[1], 4L)
})

test_that("print() of a model checks its digits", {
  model <- pairHMM()
  for (bad in list(list("a", "the string \"a\""), list(0, "0"), list(23, "23"),
                   list(2.5, "2.5"), list(NA, "NA"), list(c(2, 3), "a double vector of length 2")))
    expect_refused(bquote(print.pairHMM(model, digits = .(bad[[1]]))),
                   paste0("`digits` must be a single whole number from 1 to 22: it is ", bad[[2]]))
  expect_output(print(model, digits = 5), "A 0.200000 0.016667", fixed = TRUE)
  expect_output(print(update(model, eta = 1 / 3), digits = 2), "left with eta: 0.33", fixed = TRUE)
})

test_that("varloArguments() checks its scale and takes one sequence a side, as the bare call", {
  model <- pairHMM()
  cases <- list(
    list(quote(varloArguments(model, scale = "odds")),
         "`scale` must be one of \"log\", \"logodds\": it is the string \"odds\""),
    list(quote(varloArguments(model, c("ACGT", "AC"), "ACG")),
         "`seq1` must be a single sequence, a string or a Biostrings XString: it is a character vector of length 2"),
    list(quote(varloArguments(model, "ACGT", 7)),
         "`seq2` must be a single sequence, a string or a Biostrings XString: it is 7"),
    list(quote(varloArguments(model, "ACGT", list("ACG"))),
         "`seq2` must be a single sequence, a string or a Biostrings XString: it is a list"),
    list(quote(varloArguments(model, NA_character_, "ACG")), "`seq1[1]` is NA"),
    list(quote(varloArguments(model, "ACGT", "")), "`seq2[1]` is empty"),
    list(quote(varloArguments(model, "AC-GT", "ACG")),
         paste("`seq1[1]` holds '-' at position 3, which is not a nucleotide code; a model",
               "with other = \"any\" reads such bytes as N")),
    list(quote(varloArguments(model, "ACGT")),
         "`seq1` and `seq2` must be given together: the bare call aligns the two"))
  for (case in cases) expect_refused(case[[1]], case[[2]])
  # What the toolkit reads is passed on as given.
  args <- varloArguments(pairHMM(other = "any"), "ac-gt", "ACG")
  expect_identical(args[c("seq1", "seq2")], list(seq1 = "ac-gt", seq2 = "ACG"))
  expect_identical(varloArguments(model), varloArguments(model, scale = "log"))
  skip_if_not_installed("Biostrings")
  dna <- Biostrings::DNAString("GATTACA")
  expect_identical(varloArguments(model, dna, "GATACA")$seq1, dna)
  expect_refused(quote(varloArguments(model, Biostrings::AAString("MKV"), "ACG")),
                 "`seq1` is an AAString: protein sequences cannot be aligned under a nucleotide model")
  expect_refused(quote(varloArguments(model, Biostrings::DNAStringSet("ACGT"), "ACG")),
                 paste("`seq1` must be a single sequence, a string or a Biostrings XString: it is",
                       "an object of class DNAStringSet"))
})
