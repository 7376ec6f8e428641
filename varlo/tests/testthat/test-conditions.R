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
  skip_if_not_installed("callr")
  run_masked <- function(mask) {
    out <- run_child(c("suppressMessages(library(varlo))", mask, report))
    list(status = out$status, lines = c(out$stdout, out$stderr))
  }
  want <- run_masked("")
  expect_identical(want$status, 0L)
  expect_identical(want$lines[1:4], c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  expect_identical(want$lines[5],
                   "Not compatible with requested type: [type=character; target=double].")
  expect_match(want$lines[6], "^calculatevarlo\\(\"A\", \"A\", \"x\"")
  for (name in names(masks)) {
    got <- run_masked(masks[[name]])
    expect_identical(got$status, 0L, label = name)
    expect_identical(got$lines, want$lines, label = name)
  }
})
