# Installs what is missing, installs varlo and varloHMM from this clone, and
# runs the tests of both.
# Run from a clone: Rscript tools/test.R
# With VARLO_LIBRARY set (one library, or several separated as in R_LIBS), it
# tests the packages already installed there instead
# (tools/memcheck.R does so, with the packages it needs on R_LIBS).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
root <- varlo_root()
varlo_library_or_setup(varlo_test_needs, root)

# A spinner only where it redraws in place; in a log, one line per file.
reporter <- testthat::ProgressReporter$new(update_interval = if (isatty(stdout())) 0.1 else Inf)
# Tests that CRAN's machines skip (a child R, several threads) run here.
if (!nzchar(Sys.getenv("NOT_CRAN"))) Sys.setenv(NOT_CRAN = "true")
counts <- do.call(rbind, lapply(varlo_packages, function(pkg) {
  cat("---- tests of", pkg, "\n")
  results <- testthat::test_dir(file.path(root, pkg, "tests", "testthat"),
                                package = pkg, load_package = "installed",
                                reporter = reporter, stop_on_failure = FALSE)
  as.data.frame(results)
}))
failed <- sum(counts$failed) + sum(counts$error)
cat(sprintf("tests: %d passed, %d failed, %d skipped\n",
            sum(counts$passed), failed, sum(counts$skipped)))
quit(status = if (failed > 0) 1 else 0)
