# Calls through a function of our own, so that the condition's call is a
# known expression.
call_with <- function(args) {
  calculatevarlo(args$seq1, args$seq2, args$tau, args$emissionM, args$emissionI,
                 args$emissionD, args$deltaI, args$deltaD, args$epsilonI, args$epsilonD)
}
the_call <- quote(calculatevarlo(args$seq1, args$seq2, args$tau, args$emissionM,
                                 args$emissionI, args$emissionD, args$deltaI, args$deltaD,
                                 args$epsilonI, args$epsilonD))
with_args <- function(...) {
  args <- example_args("ACGT", "ACGT")
  args[names(list(...))] <- list(...)
  args
}
failure <- function(args) tryCatch(call_with(args), error = identity)
classes <- function(kind) c(kind, "C++Error", "error", "condition")

test_that("each bad argument gets its conversion error, whole", {
  single_string <- "Expecting a single string value: [type=%s; extent=%d]."
  not_double <- "Not compatible with requested type: [type=%s; target=double]."
  cases <- list(
    list("seq1", c("ACGT", "A"), sprintf(single_string, "character", 2)),
    list("seq2", character(0), sprintf(single_string, "character", 0)),
    list("seq1", 5, sprintf(single_string, "double", 1)),
    list("seq1", factor("A"), sprintf(single_string, "integer", 1)),
    list("seq1", NA, sprintf(single_string, "logical", 1)),
    list("seq2", list("A"), sprintf(single_string, "list", 1)),
    list("seq2", quote(A), sprintf(single_string, "symbol", 1)),
    list("tau", c(0.1, 0.2), "Expecting a single value: [extent=2]."),
    list("tau", NULL, "Expecting a single value: [extent=0]."),
    list("tau", "0.1", sprintf(not_double, "character")),
    list("deltaI", list(0.1), sprintf(not_double, "list")),
    list("epsilonD", "x", sprintf(not_double, "character")),
    list("emissionM", rep(0, 25), "Not a matrix."),
    list("emissionM", matrix("a", 5, 5), sprintf(not_double, "character")),
    list("emissionM", as.data.frame(matrix(0, 5, 5)), sprintf(not_double, "list")),
    list("emissionI", NULL, sprintf(not_double, "NULL")),
    list("emissionD", mean, sprintf(not_double, "closure"))
  )
  for (case in cases) {
    args <- with_args()
    args[case[[1]]] <- list(case[[2]])
    err <- failure(args)
    kind <- if (case[[3]] == "Not a matrix.") "Rcpp::not_a_matrix" else "Rcpp::not_compatible"
    expect_identical(class(err), classes(kind), label = case[[1]])
    expect_identical(conditionMessage(err), case[[3]], label = case[[1]])
    expect_identical(err$message, case[[3]])
    expect_identical(err$call, the_call)
    expect_error(call_with(args), case[[3]], fixed = TRUE)
  }
})

test_that("of several bad arguments, the last in argument order decides", {
  not_double <- "Not compatible with requested type: [type=character; target=double]."
  expect_error(call_with(with_args(seq1 = 5, epsilonD = "x")), not_double, fixed = TRUE)
  expect_error(call_with(with_args(emissionI = "x", emissionM = 1:25)), not_double, fixed = TRUE)
  expect_error(call_with(with_args(emissionM = 1:25, tau = "x")), "Not a matrix.", fixed = TRUE)
  expect_error(call_with(with_args(seq2 = 1, seq1 = 2)),
               "Expecting a single string value: [type=double; extent=1].", fixed = TRUE)
})

test_that("numbers of other storage types are taken as doubles", {
  want <- call_with(with_args(tau = 1, emissionM = matrix(0, 4, 4), emissionI = rep(1, 4)))
  expect_identical(call_with(with_args(tau = TRUE, emissionM = matrix(0, 4, 4),
                                       emissionI = rep(1, 4))), want)
  expect_identical(call_with(with_args(tau = 1L, emissionM = matrix(0L, 4, 4),
                                       emissionI = rep(1L, 4))), want)
  expect_identical(call_with(with_args(tau = as.raw(1), emissionM = matrix(as.raw(0), 4, 4),
                                       emissionI = rep(1 + 0i, 4))), want)
})

test_that("a missing string is aligned as its text, N then A", {
  args <- any_byte_args(NA_character_, "ACA")
  expect_identical(call_with(args), call_with(any_byte_args("NA", "ACA")))
})

test_that("empty sequences are refused by name", {
  for (name in c("seq1", "seq2")) {
    args <- with_args()
    args[[name]] <- ""
    err <- failure(args)
    expect_identical(conditionMessage(err),
                     paste(name, "is empty: both sequences need at least one base"))
    expect_identical(class(err), classes("std::invalid_argument"))
    expect_identical(err$call, the_call)
  }
})

test_that("emission tables must cover every code that occurs", {
  other <- "a byte other than A, C, G, T"
  cases <- list(
    list(with_args(seq1 = "ACGN"), paste("emissionM has 4 rows, but seq1 holds", other, "and needs 5")),
    list(with_args(seq2 = "acgt", emissionM = matrix(0, 5, 4)),
         paste("emissionM has 4 columns, but seq2 holds", other, "and needs 5")),
    list(with_args(seq1 = "GATTACA", emissionM = matrix(0, 5, 5), emissionI = 0),
         "emissionI has 1 element, but seq1 holds T and needs 4"),
    list(with_args(seq2 = "CA", emissionD = numeric(0)),
         "emissionD has 0 elements, but seq2 holds C and needs 2"),
    list(with_args(seq1 = "AA", emissionM = matrix(0, 0, 4)),
         "emissionM has 0 rows, but seq1 holds A and needs 1")
  )
  for (case in cases) {
    err <- failure(case[[1]])
    expect_identical(conditionMessage(err), case[[2]])
    expect_identical(class(err), classes("std::invalid_argument"))
  }
  # Tables larger than needed are fine, and 4 x 4 ones serve A, C, G, T.
  expect_type(call_with(with_args(emissionM = matrix(0, 9, 7), emissionI = rep(0, 6))), "list")
})

test_that("a pair whose traceback cannot fit in memory is refused, stating the size", {
  # The borders of 4096 x 4096 tiles: 40 bytes a row and a column of each.
  long <- strrep("ACGT", 5e6)
  err <- failure(with_args(seq1 = long, seq2 = long))
  expect_identical(class(err), classes("std::length_error"))
  expect_match(conditionMessage(err),
               "^the working storage of a 20000000 x 20000000 alignment needs 3\\.9 TB of memory, ")
})

test_that("a stop of the user's own cannot hide an error", {
  assign("stop", function(...) invisible(NULL), envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  expect_error(call_with(with_args(tau = "x")),
               "Not compatible with requested type: [type=character; target=double].",
               fixed = TRUE)
  expect_error(call_with(with_args(seq1 = "")), "seq1 is empty", fixed = TRUE)
})

test_that("the random-number scope is entered and left once, on success and on failure", {
  # Leaving the outermost scope writes .Random.seed; a scope left unbalanced
  # would stop that from happening on later calls.
  seed_written_by <- function(args) {
    suppressWarnings(rm(".Random.seed", envir = globalenv()))
    try(call_with(args), silent = TRUE)
    exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  }
  old <- get0(".Random.seed", envir = globalenv(), inherits = FALSE)
  on.exit(if (!is.null(old)) assign(".Random.seed", old, envir = globalenv()))
  expect_true(seed_written_by(with_args()))
  expect_true(seed_written_by(with_args(epsilonD = "x")))
  expect_true(seed_written_by(with_args(seq1 = "")))
  expect_true(seed_written_by(with_args()))

  set.seed(1)
  call_with(with_args())
  after_call <- runif(1)
  set.seed(1)
  expect_identical(runif(1), after_call)
})

test_that("an R error inside the routine releases what the call holds", {
  big <- matrix(1L, 4000, 4000)      # 128 MB once coerced to double
  coerced_first <- rep(1L, 5e6)      # 40 MB once coerced, before emissionM
  args <- with_args(emissionM = big, emissionI = coerced_first)
  gc()
  before <- gc()[2, "used"]
  old <- mem.maxVSize()
  mem.maxVSize(gc()[2, "(Mb)"] + 100)
  err <- tryCatch(call_with(args), error = identity)
  mem.maxVSize(old)
  expect_s3_class(err, "error")
  expect_false(inherits(err, "C++Error"))
  expect_lt(abs(gc()[2, "used"] - before), 1e6)
  expect_identical(call_with(with_args())$path, rep("M", 4))
})
