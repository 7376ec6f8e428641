# Runs the test suite under a memory checker and counts its reports.
# Run from a clone:
#   Rscript tools/memcheck.R asan      AddressSanitizer with UndefinedBehaviorSanitizer
#   Rscript tools/memcheck.R tsan      ThreadSanitizer
#   Rscript tools/memcheck.R valgrind  valgrind memcheck, with full leak checking
# asan and tsan build both packages with g++'s sanitizers into .Rlib-asan or
# .Rlib-tsan (beside .Rlib) and preload the sanitizer runtime into R; valgrind
# runs the ordinary build.
# Either ends with a line "memcheck: <tool>: N reports, tests failed: yes|no"
# and a non-zero status unless both are clean.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
tool <- commandArgs(TRUE)[1]
if (!isTRUE(tool %in% c("asan", "tsan", "valgrind")))
  stop("usage: Rscript tools/memcheck.R asan|tsan|valgrind")
root <- varlo_root()
lib <- varlo_setup(varlo_test_needs, root)

r <- file.path(R.home("bin"), "R")
log <- tempfile("varlo-memcheck-", fileext = ".log")
tests <- file.path(root, "tools", "test.R")

if (tool %in% c("asan", "tsan")) {
  sanitizer <- list(
    asan = list(flags = "-fsanitize=address,undefined -fsanitize-recover=address,undefined",
                runtime = "libasan.so",
                # R frees little at exit, so leaks are left to the valgrind run.
                options = c("ASAN_OPTIONS=detect_leaks=0:halt_on_error=0:abort_on_error=0:verify_asan_link_order=0",
                            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=0"),
                report = "ERROR: AddressSanitizer|runtime error:"),
    tsan = list(flags = "-fsanitize=thread", runtime = "libtsan.so",
                # R's own signal handlers are not ours to judge.
                options = "TSAN_OPTIONS=halt_on_error=0:report_signal_unsafe=0",
                report = "WARNING: ThreadSanitizer"))[[tool]]
  sanitized_lib <- file.path(root, paste0(".Rlib-", tool))
  dir.create(sanitized_lib, showWarnings = FALSE)
  flags <- paste("-g -O1 -fno-omit-frame-pointer", sanitizer$flags)
  makevars <- tempfile("Makevars-")
  writeLines(c(paste("CXXFLAGS =", flags), paste("CXX17FLAGS =", flags),
               paste("LDFLAGS =", sanitizer$flags)), makevars)
  runtime <- system2("g++", paste0("-print-file-name=", sanitizer$runtime), stdout = TRUE)
  # ThreadSanitizer needs a memory layout that some kernels do not give: where
  # R cannot even start under it, the run is skipped, and says so.
  if (tool == "tsan") {
    probe <- suppressWarnings(system2(r, c("CMD", "sh", "-c", shQuote(paste(
      paste0("LD_PRELOAD=", runtime), "exec", shQuote(file.path(R.home("bin"), "exec", "R")),
      "--vanilla --no-echo -e 'cat(1)'"))), stdout = TRUE, stderr = TRUE))
    if (!identical(probe, "1")) {
      cat("memcheck: tsan: R does not start under ThreadSanitizer here; skipped\n")
      quit(status = 0)
    }
  }
  # varloHMM's lazy loading loads varlo. The sanitized one runs with its
  # runtime preloaded; under ThreadSanitizer the shell that R's scripts run
  # in crashes, so varloHMM (compiled with the sanitizer all the same) is
  # installed into a library of its own, loading the plain varlo as it
  # installs, and found after the sanitized varlo when the tests run.
  toolkit_lib <- if (tool == "tsan") file.path(root, ".Rlib-tsan-toolkit") else sanitized_lib
  dir.create(toolkit_lib, showWarnings = FALSE)
  for (pkg in varlo_packages) {
    install_log <- tempfile(paste0(pkg, "-install-"), fileext = ".log")
    first <- pkg == varlo_packages[1]
    into <- if (first) sanitized_lib else toolkit_lib
    status <- system2(r, c("CMD", "INSTALL", "--preclean", "--clean", "--no-test-load",
                           paste0("--library=", shQuote(into)),
                           shQuote(file.path(root, pkg))),
                      stdout = install_log, stderr = install_log,
                      env = c(paste0("R_MAKEVARS_USER=", shQuote(makevars)),
                              paste0("R_LIBS=", shQuote(paste(
                                c(if (tool != "tsan") sanitized_lib, .libPaths()),
                                collapse = .Platform$path.sep))),
                              if (!first && tool != "tsan")
                                c(paste0("LD_PRELOAD=", runtime), sanitizer$options)))
    if (!identical(status, 0L)) {
      writeLines(readLines(install_log))
      stop("R CMD INSTALL of ", pkg, " with the sanitizers failed")
    }
  }
  libraries <- paste(unique(c(sanitized_lib, toolkit_lib)), collapse = .Platform$path.sep)
  env <- c(paste0("VARLO_LIBRARY=", libraries), paste0("VARLO_MEMCHECK=", tool))
  preload <- c(paste0("LD_PRELOAD=", runtime), sanitizer$options)
  args <- c("--vanilla", "--no-echo", paste0("--file=", shQuote(tests)))
  status <- if (tool == "tsan") {
    # The runtime is preloaded into R's own binary only, in the environment
    # that R CMD sets up, past the shell script that starts R.
    binary <- shQuote(file.path(R.home("bin"), "exec", "R"))
    system2(r, c("CMD", "sh", "-c", shQuote(paste(c(preload, "exec", binary, args), collapse = " "))),
            stdout = log, stderr = log, env = env)
  } else system2(r, args, stdout = log, stderr = log, env = c(env, preload))
  lines <- readLines(log, warn = FALSE)
  reports <- sum(grepl(sanitizer$report, lines))
} else {
  if (!nzchar(Sys.which("valgrind"))) stop("valgrind is not installed")
  status <- system2(r, c("-d", shQuote("valgrind --leak-check=full --error-exitcode=1"),
                         "--vanilla", "--no-echo", paste0("--file=", shQuote(tests))),
                    stdout = log, stderr = log,
                    env = c(paste0("VARLO_LIBRARY=", lib), "VARLO_MEMCHECK=valgrind"))
  lines <- readLines(log, warn = FALSE)
  summary <- grep("ERROR SUMMARY:", lines, value = TRUE)
  reports <- if (length(summary) == 0) NA else
    sum(as.integer(sub(".*ERROR SUMMARY: ([0-9]+) errors.*", "\\1", summary)))
  cat(grep("definitely lost|indirectly lost|possibly lost|ERROR SUMMARY", lines, value = TRUE),
      sep = "\n")
}
cat(grep("^tests: ", lines, value = TRUE), sep = "\n")
tests_failed <- !identical(status, 0L) && !(tool == "valgrind" && identical(status, 1L) && isTRUE(reports > 0))
tests_failed <- tests_failed || !any(grepl("^tests: [0-9]+ passed, 0 failed", lines))
clean <- isTRUE(reports == 0) && !tests_failed
if (!clean) {
  cat("memcheck: the log follows\n")
  writeLines(tail(lines, 200))
}
cat(sprintf("memcheck: %s: %s reports, tests failed: %s\n", tool, reports,
            if (tests_failed) "yes" else "no"))
quit(status = if (clean) 0 else 1)
