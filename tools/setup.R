# Set-up shared by the README's commands: installs whatever R packages are
# missing into a library inside this clone (.Rlib), then installs varlo from
# the working tree into the same library, unless the copy there was built
# from the same sources. Nothing outside the clone changes.

# What the commands need from CRAN, beyond R itself: the package to build and
# load varlo, and the tests (the suite skips the parts of any Suggests not
# listed here, such as Biostrings, which comes from Bioconductor).
varlo_needs <- "Rcpp"
varlo_test_needs <- c(varlo_needs, "testthat", "callr", "future", "future.apply", "progressr")

varlo_root <- function() {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  normalizePath(file.path(dirname(file), ".."))
}

varlo_setup <- function(needed = varlo_needs, root = varlo_root()) {
  lib <- file.path(root, ".Rlib")
  dir.create(lib, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  # Child R processes (R CMD INSTALL, and tests that start one) see it too.
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  varlo_install_cran(needed, lib)

  hash <- varlo_source_hash(root)
  stamp <- file.path(lib, "varlo", "varlo-source.md5")
  if (file.exists(stamp) && identical(readLines(stamp, warn = FALSE), hash))
    return(invisible(lib))
  log <- tempfile("varlo-install-", fileext = ".log")
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--preclean", "--clean",
                      paste0("--library=", shQuote(lib)), shQuote(root)),
                    stdout = log, stderr = log)
  if (!identical(status, 0L)) {
    writeLines(readLines(log))
    stop("R CMD INSTALL of varlo failed")
  }
  writeLines(hash, stamp)
  invisible(lib)
}

# Installs the packages of `needed` that cannot be loaded, with their
# dependencies, from CRAN into `lib`. The installation runs in a child R
# process whose output goes to a log, so that a failure can show the
# compiler's own words for each package that did not install.
varlo_install_cran <- function(needed, lib) {
  have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
  missing <- needed[!vapply(needed, have, logical(1))]
  if (length(missing) == 0) return(invisible())
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    stop("no CRAN mirror is set; set options(repos = ...) in your .Rprofile and run again")

  logs <- tempfile("varlo-cran-")
  dir.create(logs)
  log <- file.path(logs, "install.log")
  cores <- max(1L, parallel::detectCores(), na.rm = TRUE)
  message("installing ", paste(missing, collapse = ", "), " and their dependencies into ",
          lib, " on ", cores, if (cores == 1) " core" else " cores")
  script <- file.path(logs, "install.R")
  writeLines(c(
    sprintf("options(repos = %s)", paste(deparse(repos), collapse = "")),
    sprintf("utils::install.packages(%s, lib = %s, Ncpus = %d, quiet = TRUE, keep_outputs = %s)",
            paste(deparse(missing), collapse = ""), deparse(lib), cores, deparse(logs))),
    script)
  # fs, which testthat needs through pkgload, builds its own copy of libuv
  # with this set, so that no system library is needed.
  env <- if (nzchar(Sys.getenv("USE_BUNDLED_LIBUV"))) character() else "USE_BUNDLED_LIBUV=1"
  system2(file.path(R.home("bin"), "Rscript"), c("--no-init-file", shQuote(script)),
          stdout = log, stderr = log, env = env)

  failed <- missing[!vapply(missing, have, logical(1))]
  if (length(failed) > 0) {
    # The log of each package that is not in lib, whether it was asked for or
    # came in as a dependency, then the installer's own messages.
    outputs <- list.files(logs, "\\.out$", full.names = TRUE)
    broken <- outputs[!dir.exists(file.path(lib, sub("\\.out$", "", basename(outputs))))]
    for (out in broken) {
      cat("---- installation log of", sub("\\.out$", "", basename(out)), "\n")
      writeLines(readLines(out, warn = FALSE))
    }
    cat("---- installer's messages\n")
    writeLines(readLines(log, warn = FALSE))
    stop("could not install ", paste(failed, collapse = ", "), " (see the logs above)")
  }
  invisible()
}

# A digest of what R CMD INSTALL builds varlo from, with the versions of R
# and Rcpp it builds against.
varlo_source_hash <- function(root) {
  under <- function(dir) file.path(dir, list.files(file.path(root, dir), recursive = TRUE,
                                                   all.files = TRUE))
  files <- c("DESCRIPTION", "NAMESPACE", under("R"), under("src"), under("inst"))
  files <- sort(method = "radix", files[!grepl("\\.(o|so|dll)$", files)])
  sums <- tools::md5sum(file.path(root, files))
  lines <- c(R.version.string, paste("Rcpp", utils::packageVersion("Rcpp")),
             paste(unname(sums), files))
  listing <- tempfile()
  writeLines(lines, listing)
  on.exit(unlink(listing))
  unname(tools::md5sum(listing))
}
