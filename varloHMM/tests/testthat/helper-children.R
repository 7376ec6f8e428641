# Tests that start a child R: not on CRAN, not on Windows, and not under
# ThreadSanitizer, whose runtime the shell that starts R cannot run under.
skip_without_child_r <- function() {
  testthat::skip_on_cran()
  testthat::skip_on_os("windows")
  testthat::skip_if_not_installed("callr")
  testthat::skip_if(identical(Sys.getenv("VARLO_MEMCHECK"), "tsan"), "no child R under tsan")
}
