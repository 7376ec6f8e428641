# Set-up shared by the README's commands: installs whatever R packages are
# missing into a library inside this clone (.Rlib), then installs varlo and
# varloHMM from the working tree into the same library, varlo first, each
# unless the copy there was built from the same sources. Nothing outside the
# clone changes.

# What the commands need from CRAN, beyond R itself: the package to build and
# load varlo, and the tests (the suite skips the parts of any Suggests not
# listed here, such as Biostrings, which comes from Bioconductor).
varlo_needs <- c("Rcpp", "parallelly")
varlo_test_needs <- c(varlo_needs, "testthat", "callr", "future", "progressr", "R.utils")
# What building the vignettes needs, with pandoc from the system. Without
# them the packages are installed all the same, without their vignettes.
varlo_vignette_needs <- c("knitr", "rmarkdown")
# The packages of this repository, in the order they build on each other.
varlo_packages <- c("varlo", "varloHMM")

varlo_root <- function() {
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  normalizePath(file.path(dirname(file), ".."))
}

# The packages installed in VARLO_LIBRARY (one library, or several
# separated as in R_LIBS) where it is set, for the scripts that test or
# measure a build made elsewhere; else the set-up, with `needed`.
varlo_library_or_setup <- function(needed = varlo_needs, root = varlo_root()) {
  given <- Sys.getenv("VARLO_LIBRARY")
  if (!nzchar(given)) return(varlo_setup(needed, root))
  .libPaths(c(strsplit(given, .Platform$path.sep, fixed = TRUE)[[1]], .libPaths()))
  invisible(.libPaths()[1])
}

varlo_setup <- function(needed = varlo_needs, root = varlo_root()) {
  lib <- file.path(root, ".Rlib")
  dir.create(lib, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  # Child R processes (R CMD INSTALL, and tests that start one) see it too.
  Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  varlo_install_cran(needed, lib, optional = varlo_vignette_needs)

  unbuilt <- varlo_vignettes_unbuilt()
  for (pkg in varlo_packages) varlo_install_local(pkg, root, lib, unbuilt)
  invisible(lib)
}

# Why vignettes cannot be built here, or NULL when they can.
varlo_vignettes_unbuilt <- function() {
  have <- vapply(varlo_vignette_needs, requireNamespace, logical(1), quietly = TRUE)
  if (!all(have)) {
    paste0("the R package", if (sum(!have) > 1) "s", " ",
           paste(varlo_vignette_needs[!have], collapse = " and "), " could not be installed")
  } else if (!rmarkdown::pandoc_available()) {
    "pandoc was not found (install it, e.g. apt-get install pandoc, or set RSTUDIO_PANDOC)"
  }
}

# Installs one package of this repository into lib, unless the copy there
# was built from the same sources (and, for varloHMM, the same varlo), with
# its vignettes built when it has some, unless `unbuilt` says why they
# cannot be.
varlo_install_local <- function(pkg, root, lib, unbuilt = NULL) {
  dir <- file.path(root, pkg)
  has_vignettes <- length(list.files(file.path(dir, "vignettes"), "\\.Rmd$")) > 0
  vignettes <- has_vignettes && is.null(unbuilt)
  hash <- varlo_source_hash(dir, lib, vignettes)
  stamp <- file.path(lib, pkg, "varlo-source.md5")
  if (file.exists(stamp) && identical(readLines(stamp, warn = FALSE), hash))
    return(invisible())
  if (has_vignettes && !vignettes)
    message("installing ", pkg, " without its vignettes: ", unbuilt,
            "; run the command again once it is there")
  log <- tempfile(paste0(pkg, "-install-"), fileext = ".log")
  R <- file.path(R.home("bin"), "R")
  # Each compiles on the cores it may use, unless make is told otherwise; past
  # eight, the longest file sets the time, and more compilers only take memory.
  env <- if (!nzchar(Sys.getenv("MAKEFLAGS"))) paste0("MAKEFLAGS=-j", min(8L, varlo_cores()))
  source <- dir
  if (vignettes) {
    # Only a built tarball carries the vignettes' output and index, so that
    # vignette() and browseVignettes() find them once it is installed.
    built <- tempfile(paste0(pkg, "-build-"))
    dir.create(built)
    on.exit(unlink(built, recursive = TRUE), add = TRUE)
    owd <- setwd(built)
    what <- paste("building", pkg, "and its vignettes")
    message(what)
    status <- varlo_run(R, c("CMD", "build", "--no-manual", "--no-resave-data", shQuote(dir)),
                        log, env, function() what)
    setwd(owd)
    tarball <- list.files(built, "\\.tar\\.gz$", full.names = TRUE)
    if (identical(status, 0L) && length(tarball) == 1) {
      source <- tarball
    } else {
      writeLines(utils::tail(readLines(log), 30))
      message("building the vignettes of ", pkg, " failed (the end of the log is above): ",
              "installing it without them")
      hash <- varlo_source_hash(dir, lib, FALSE)
    }
  }
  what <- paste("installing", pkg)
  message(what, " into ", lib)
  status <- varlo_run(R, c("CMD", "INSTALL", "--preclean", "--clean",
                           paste0("--library=", shQuote(lib)), shQuote(source)),
                      log, env, function() what)
  if (!identical(status, 0L)) {
    writeLines(readLines(log))
    stop("R CMD INSTALL of ", pkg, " failed")
  }
  writeLines(hash, stamp)
  invisible()
}

# Installs the packages of `needed` and `optional` that cannot be loaded,
# with their dependencies, from CRAN into `lib`; only a failure among
# `needed` stops. The installation runs in a child R process whose output
# goes to a log, so that a failure can show the compiler's own words for
# each package that did not install.
varlo_install_cran <- function(needed, lib, optional = character()) {
  have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
  wanted <- unique(c(needed, optional))
  missing <- wanted[!vapply(wanted, have, logical(1))]
  if (length(missing) == 0) return(invisible())
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@"))
    stop("no CRAN mirror is set; set options(repos = ...) in your .Rprofile and run again")

  logs <- tempfile("varlo-cran-")
  dir.create(logs)
  # The child reads the index read here, which tells what will be installed.
  available <- suppressWarnings(tryCatch(utils::available.packages(repos = repos),
                                         error = function(e) NULL))
  if (!is.null(available) && nrow(available) == 0) available <- NULL
  if (!is.null(available)) saveRDS(available, file.path(logs, "available.rds"))
  coming <- function(pkgs) {
    if (is.null(available)) return(pkgs)
    deps <- tools::package_dependencies(pkgs, db = available, recursive = TRUE,
                                        which = c("Depends", "Imports", "LinkingTo"))
    all <- unique(c(pkgs, unlist(deps, use.names = FALSE)))
    all[!all %in% rownames(utils::installed.packages())]
  }
  # fs, which testthat and rmarkdown need, links the system's libuv when
  # it finds one, and otherwise builds its own copy, with cmake, when this is
  # set.
  bundled <- !nzchar(Sys.getenv("USE_BUNDLED_LIBUV")) && !varlo_have_libuv()
  env <- if (bundled) "USE_BUNDLED_LIBUV=1" else character()
  hint <- paste0("\nfs, which testthat and rmarkdown need, could not be built: it needs cmake ",
                 "to build its own libuv, or the system's libuv headers. Install cmake or ",
                 "libuv1-dev (on Debian and Ubuntu: apt-get install cmake) and run again.")
  cores <- varlo_cores()

  # Without cmake, fs goes first and alone: where it cannot be built, that is
  # known in seconds, not after all else has been.
  no_cmake <- bundled && !nzchar(Sys.which("cmake"))
  if (no_cmake && "fs" %in% coming(missing)) {
    message("installing fs into ", lib, " first: there is no cmake to build its libuv")
    if (length(varlo_cran_run("fs", lib, logs, repos, env, 1L, "fs")) > 0) {
      if ("fs" %in% coming(intersect(needed, missing)))
        stop("could not install fs (see the logs above)", hint, call. = FALSE)
      without <- missing[vapply(missing, function(pkg) "fs" %in% coming(pkg), logical(1))]
      message("could not install fs (see the logs above), so not ",
              paste(without, collapse = " nor "), " either", hint)
      missing <- setdiff(missing, without)
      if (length(missing) == 0) return(invisible())
    }
  }

  pkgs <- coming(missing)
  message("installing ", paste(missing, collapse = ", "), " and their dependencies",
          if (!is.null(available)) paste0(" (", length(pkgs), " packages)"),
          " into ", lib, " on ", cores, if (cores == 1) " core" else " cores")
  start <- Sys.time()
  failed <- varlo_cran_run(missing, lib, logs, repos, env, cores, pkgs)
  if (length(failed) == 0) {
    message("installed them in ", varlo_duration(Sys.time() - start))
    return(invisible())
  }
  if (!(no_cmake && !have("fs") && "fs" %in% pkgs)) hint <- NULL
  if (any(failed %in% needed))
    stop("could not install ", paste(intersect(failed, needed), collapse = ", "),
         " (see the logs above)", hint, call. = FALSE)
  message("could not install ", paste(failed, collapse = ", "), " (see the logs above)", hint)
  invisible()
}

# One run of install.packages() in a child R for varlo_install_cran(), with
# a line now and then on how many of `coming` are in lib and which are being
# built. Returns those of `pkgs` that cannot be loaded after it, having shown
# the log of each package that did not install and the installer's messages.
varlo_cran_run <- function(pkgs, lib, logs, repos, env, cores, coming) {
  have <- function(pkg) requireNamespace(pkg, quietly = TRUE)
  log <- file.path(logs, "install.log")
  script <- file.path(logs, "install.R")
  index <- file.path(logs, "available.rds")
  writeLines(c(
    sprintf("options(repos = %s)", paste(deparse(repos), collapse = "")),
    sprintf("utils::install.packages(%s, lib = %s, Ncpus = %d, quiet = TRUE, keep_outputs = %s%s)",
            paste(deparse(pkgs), collapse = ""), deparse(lib), cores, deparse(logs),
            if (file.exists(index)) sprintf(", available = readRDS(%s)", deparse(index)) else "")),
    script)
  progress <- function() {
    building <- sub("^00LOCK-", "", list.files(lib, "^00LOCK-"))
    done <- sum(file.exists(file.path(lib, coming, "DESCRIPTION")) & !coming %in% building)
    paste0(done, " of ", length(coming), " installed",
           if (length(building) > 0) paste0(", building ", paste(building, collapse = ", ")))
  }
  varlo_run(file.path(R.home("bin"), "Rscript"), c("--no-init-file", shQuote(script)),
            log, env, progress)

  failed <- pkgs[!vapply(pkgs, have, logical(1))]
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
  }
  failed
}

# Runs a command with its output in `log` and returns its exit status (NA if
# it gave none). While it runs, a line every `every` seconds says for how
# long, and what progress() tells, so that no installation is silent for
# minutes. The command runs under a child R that writes the status to a file
# when it ends: R gives its children back the interrupt that a background job
# would ignore, so that Ctrl-C stops the whole installation.
varlo_run <- function(command, args, log, env = character(), progress = function() "",
                      every = 30) {
  job <- tempfile("varlo-run-")
  dir.create(job)
  on.exit(unlink(job, recursive = TRUE))
  file <- function(name) file.path(job, name)
  saveRDS(list(command = command, args = args, log = log, env = env), file("job.rds"))
  writeLines(c(
    sprintf("job <- readRDS(%s)", deparse(file("job.rds"))),
    # Each file appears whole, never half written.
    "put <- function(x, name) {",
    "  writeLines(as.character(x), paste0(name, \".new\"))",
    "  invisible(file.rename(paste0(name, \".new\"), name))",
    "}",
    sprintf("put(Sys.getpid(), %s)", deparse(file("pid"))),
    "status <- system2(job$command, job$args, stdout = job$log, stderr = job$log, env = job$env)",
    sprintf("put(status, %s)", deparse(file("status")))),
    file("run.R"))
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file("run.R"))),
          stdout = file("run.log"), stderr = file("run.log"), wait = FALSE)
  start <- Sys.time()
  beat <- every
  # Whether the child R ended without a status (only asked where a signal 0
  # asks, and kills nothing).
  gone <- function() {
    .Platform$OS.type == "unix" && file.exists(file("pid")) && !file.exists(file("status")) &&
      !tools::pskill(as.integer(readLines(file("pid"))), 0L)
  }
  while (!file.exists(file("status")) && !gone()) {
    Sys.sleep(0.25)
    if (as.numeric(Sys.time() - start, units = "secs") >= beat) {
      message("  ", varlo_duration(beat), ": ", progress())
      beat <- beat + every
    }
  }
  if (file.exists(file("status"))) return(as.integer(readLines(file("status"))))
  # What the child R said of its end, after what the command wrote.
  cat(readLines(file("run.log"), warn = FALSE), file = log, sep = "\n", append = TRUE)
  NA_integer_
}

# "45 s", "2 min 5 s"
varlo_duration <- function(seconds) {
  seconds <- round(as.numeric(seconds, units = "secs"))
  if (seconds < 60) return(paste(seconds, "s"))
  if (seconds %% 60 == 0) return(paste(seconds %/% 60, "min"))
  paste(seconds %/% 60, "min", seconds %% 60, "s")
}

# The cores this process may use: its affinity mask and its control group's
# quota, which can be far fewer than the machine has.
varlo_cores <- function() {
  if (requireNamespace("parallelly", quietly = TRUE))
    return(max(1L, parallelly::availableCores()))
  n <- if (nzchar(Sys.which("nproc"))) {
    suppressWarnings(as.integer(system2("nproc", stdout = TRUE, stderr = FALSE)[1]))
  }
  if (length(n) != 1 || is.na(n)) n <- parallel::detectCores()
  max(1L, n, na.rm = TRUE)
}

# Whether pkg-config finds the libuv headers, which fs then links.
varlo_have_libuv <- function() {
  nzchar(Sys.which("pkg-config")) &&
    identical(suppressWarnings(system2("pkg-config", c("--exists", "libuv"))), 0L)
}

# A digest of what R CMD INSTALL builds a package from, with the versions of
# R and Rcpp it builds against and the stamp of any package of this
# repository installed in lib (varloHMM compiles varlo's headers). With its
# vignettes, it also says which of the packages they run code with only
# where present are there, so that a package built without one is built
# again once it is installed.
varlo_source_hash <- function(dir, lib, vignettes = FALSE) {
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
  optional <- if (vignettes) varlo_vignettes_optional(dir)
  present <- vapply(optional, function(pkg) nzchar(system.file(package = pkg)), logical(1))
  lines <- c(R.version.string, paste("Rcpp", utils::packageVersion("Rcpp")),
             if (vignettes) "with vignettes",
             paste(optional, ifelse(present, "present", "absent")),
             paste(unname(sums), files), unlist(lapply(upstream, readLines, warn = FALSE)))
  listing <- tempfile()
  writeLines(lines, listing)
  on.exit(unlink(listing))
  unname(tools::md5sum(listing))
}

# The packages that the vignettes of the package in `dir` ask for with
# requireNamespace(), to run code only where they are installed.
varlo_vignettes_optional <- function(dir) {
  files <- list.files(file.path(dir, "vignettes"), "\\.[Rr](md|nw)$", full.names = TRUE)
  text <- unlist(lapply(files, readLines, warn = FALSE))
  calls <- unlist(regmatches(text, gregexpr(
    "requireNamespace\\(\\s*(package\\s*=\\s*)?[\"'][[:alnum:].]+[\"']", text)))
  sort(unique(sub(".*[\"']([[:alnum:].]+)[\"']$", "\\1", calls)), method = "radix")
}
