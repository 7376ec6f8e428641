# Set-up shared by the README's commands: installs whatever R packages are
# missing into a library inside this clone (.Rlib), then installs varlo from
# the working tree into the same library. Nothing outside the clone changes.

varlo_root <- function() {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  normalizePath(file.path(dirname(file), ".."))
}

varlo_setup <- function(needed = "Rcpp", root = varlo_root()) {
  lib <- file.path(root, ".Rlib")
  dir.create(lib, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  # Child R processes (R CMD INSTALL, and tests that start one) see it too.
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

  have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
  missing <- needed[!vapply(needed, have, logical(1))]
  if (length(missing) > 0) {
    if (identical(unname(getOption("repos")["CRAN"]), "@CRAN@"))
      stop("no CRAN mirror is set; set options(repos = ...) in your .Rprofile and run again")
    message("installing ", paste(missing, collapse = ", "), " into ", lib)
    utils::install.packages(missing, lib = lib, quiet = TRUE)
    failed <- missing[!vapply(missing, have, logical(1))]
    if (length(failed) > 0) stop("could not install ", paste(failed, collapse = ", "))
  }

  log <- tempfile("varlo-install-", fileext = ".log")
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--preclean", "--clean",
                      paste0("--library=", shQuote(lib)), shQuote(root)),
                    stdout = log, stderr = log)
  if (!identical(status, 0L)) {
    writeLines(readLines(log))
    stop("R CMD INSTALL of varlo failed")
  }
  invisible(lib)
}
