# Building the condition of a failure must run nothing the user defined:
# each mask runs in a child R process, since a fault here kills R.
test_that("masking the functions that find the caller changes nothing about an error", {
  masks <- c(
    string = 'sys.calls <- function() "abc"',
    list = "sys.calls <- function() list(1, 2)",
    copied = "sys.calls <- function() as.list(base::sys.calls())",
    attached = 'attach(list(sys.calls = function() "abc"), name = "masks", warn.conflicts = FALSE)',
    eval = 'eval <- function(...) "abc"; quote <- function(x) 1',
    builders = 'simpleError <- function(...) "abc"; identity <- function(x) NULL'
  )
  report <- paste(
    'err <- tryCatch(calculatevarlo("A", "A", "x", diag(4), rep(0, 4), rep(0, 4), .1, .1, .3, .3),',
    '                error = function(e) e)',
    'cat(class(err), conditionMessage(err), deparse(conditionCall(err)), sep = "\\n")',
    'cat(is.null(err$cppstack), "\\n")',
    sep = "\n")
  run_child <- function(mask) {
    code <- paste("suppressMessages(library(varlo))", mask, report, sep = "\n")
    file <- tempfile(fileext = ".R")
    on.exit(unlink(file))
    writeLines(code, file)
    out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file)),
                                    stdout = TRUE, stderr = TRUE))
    list(status = attr(out, "status"), lines = as.character(out))
  }
  want <- run_child("")
  expect_null(want$status)
  expect_identical(want$lines[1:4], c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  expect_identical(want$lines[5],
                   "Not compatible with requested type: [type=character; target=double].")
  expect_match(want$lines[6], "^calculatevarlo\\(\"A\", \"A\", \"x\"")
  for (name in names(masks)) {
    got <- run_child(masks[[name]])
    expect_null(got$status, label = name)
    expect_identical(got$lines, want$lines, label = name)
  }
})
