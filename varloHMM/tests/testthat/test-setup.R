# The clone's set-up (tools/setup.R), where the tests run inside a clone.
setup_file <- file.path("..", "..", "..", "tools", "setup.R")
setup_env <- function() {
  skip_if_not(file.exists(setup_file), "not inside a clone")
  env <- new.env()
  sys.source(setup_file, env)
  env
}

test_that("a package whose vignettes were built without an optional package is built again once it is there", {
  setup <- setup_env()
  root <- tempfile("setup-")
  on.exit(unlink(root, recursive = TRUE))
  dir <- file.path(root, "varloHMM")
  dir.create(file.path(dir, "vignettes"), recursive = TRUE)
  writeLines(c("Package: varloHMM", "Version: 0.0.1"), file.path(dir, "DESCRIPTION"))
  writeLines(c("```{r}", "have <- requireNamespace(\"varloProbeOne\", quietly = TRUE)", "```"),
             file.path(dir, "vignettes", "one.Rmd"))
  writeLines("if (requireNamespace(package = 'varloProbeTwo')) {}",
             file.path(dir, "vignettes", "two.Rmd"))
  lib <- file.path(root, "lib")
  extra <- file.path(root, "extra")
  dir.create(lib)
  dir.create(extra)
  paths <- .libPaths()
  on.exit(.libPaths(paths), add = TRUE)
  .libPaths(c(extra, paths))

  absent <- setup$varlo_source_hash(dir, lib, vignettes = TRUE)
  bare <- setup$varlo_source_hash(dir, lib, vignettes = FALSE)
  for (pkg in c("varloProbeOne", "varloProbeTwo")) {
    dir.create(file.path(extra, pkg))
    writeLines(c(paste("Package:", pkg), "Version: 1.0"), file.path(extra, pkg, "DESCRIPTION"))
    present <- setup$varlo_source_hash(dir, lib, vignettes = TRUE)
    expect_false(identical(present, absent), info = pkg)
    absent <- present
  }
  # Without its vignettes, nothing they could run with changes the build.
  expect_identical(setup$varlo_source_hash(dir, lib, vignettes = FALSE), bare)
})

test_that("a long command says now and then that it runs, and gives its exit status", {
  setup <- setup_env()
  # It watches the command from a child R, and counts seconds.
  skip_without_child_r()
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  log <- tempfile()
  on.exit(unlink(log))
  said <- capture_messages(
    status <- setup$varlo_run("sh", c("-c", shQuote("echo started; sleep 2.5; exit 3")), log,
                              progress = function() "still at it", every = 1)
  )
  expect_identical(status, 3L)
  expect_identical(readLines(log), "started")
  expect_gte(length(said), 2)
  expect_identical(said, sprintf("  %d s: still at it\n", seq_along(said)))
})
