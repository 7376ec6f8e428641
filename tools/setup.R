# Set-up shared by the README's commands: installs whatever R packages are
# missing into a library inside this clone (.Rlib), then installs varlo and
# varloHMM from the working tree into the same library, varlo first, each
# unless the copy there was built from the same sources. Nothing outside the
# clone changes.

# What the commands need from CRAN, beyond R itself: the package to build and
# load varlo, and the tests (the suite skips the parts of any Suggests not
# listed here, such as Biostrings, which comes from Bioconductor).
varlo_needs <- c("Rcpp", "parallelly")
varlo_test_needs <- c(varlo_needs, "testthat", "callr", "future", "future.apply", "progressr",
                      "R.utils")
# The packages of this repository, in the order they build on each other.
varlo_packages <- c("varlo", "varloHMM")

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

  for (pkg in varlo_packages) varlo_install_local(pkg, root, lib)
  invisible(lib)
}

# Installs one package of this repository into lib, unless the copy there
# was built from the same sources (and, for varloHMM, the same varlo).
varlo_install_local <- function(pkg, root, lib) {
  hash <- varlo_source_hash(file.path(root, pkg), lib)
  stamp <- file.path(lib, pkg, "varlo-source.md5")
  if (file.exists(stamp) && identical(readLines(stamp, warn = FALSE), hash))
    return(invisible())
  log <- tempfile(paste0(pkg, "-install-"), fileext = ".log")
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--preclean", "--clean",
                      paste0("--library=", shQuote(lib)), shQuote(file.path(root, pkg))),
                    stdout = log, stderr = log)
  if (!identical(status, 0L)) {
    writeLines(readLines(log))
    stop("R CMD INSTALL of ", pkg, " failed")
  }
  writeLines(hash, stamp)
  invisible()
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

# A digest of what R CMD INSTALL builds a package from, with the versions of
# R and Rcpp it builds against and the stamp of any package of this
# repository installed in lib (varloHMM compiles varlo's headers).
varlo_source_hash <- function(dir, lib) {
  under <- function(sub) file.path(sub, list.files(file.path(dir, sub), recursive = TRUE,
                                                   all.files = TRUE))
  files <- c("DESCRIPTION", "NAMESPACE", under("R"), under("src"), under("inst"),
             under("vignettes"))
  files <- files[file.exists(file.path(dir, files))]
  files <- sort(method = "radix", files[!grepl("\\.(o|so|dll)$", files)])
  sums <- tools::md5sum(file.path(dir, files))
  before <- varlo_packages[seq_len(match(basename(dir), varlo_packages) - 1L)]
  upstream <- file.path(lib, before, "varlo-source.md5")
  upstream <- upstream[file.exists(upstream)]
  lines <- c(R.version.string, paste("Rcpp", utils::packageVersion("Rcpp")),
             paste(unname(sums), files), unlist(lapply(upstream, readLines, warn = FALSE)))
  listing <- tempfile()
  writeLines(lines, listing)
  on.exit(unlink(listing))
  unname(tools::md5sum(listing))
}
