# Runs the test suite under a memory checker and counts its reports.
# Run from a clone:
#   Rscript tools/memcheck.R asan      AddressSanitizer with UndefinedBehaviorSanitizer
#   Rscript tools/memcheck.R valgrind  valgrind memcheck, with full leak checking
# asan builds both packages with g++'s sanitizers into .Rlib-asan (beside .Rlib) and
# preloads the sanitizer runtime into R; valgrind runs the ordinary build.
# Either ends with a line "memcheck: <tool>: N reports, tests failed: yes|no"
# and a non-zero status unless both are clean.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
tool <- commandArgs(TRUE)[1]
if (!isTRUE(tool %in% c("asan", "valgrind")))
  stop("usage: Rscript tools/memcheck.R asan|valgrind")
root <- varlo_root()
lib <- varlo_setup(varlo_test_needs, root)

r <- file.path(R.home("bin"), "R")
log <- tempfile("varlo-memcheck-", fileext = ".log")
tests <- file.path(root, "tools", "test.R")

if (tool == "asan") {
  asan_lib <- file.path(root, ".Rlib-asan")
  dir.create(asan_lib, showWarnings = FALSE)
  flags <- "-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fsanitize-recover=address,undefined"
  makevars <- tempfile("Makevars-")
  writeLines(c(paste("CXXFLAGS =", flags), paste("CXX17FLAGS =", flags),
               "LDFLAGS = -fsanitize=address,undefined"), makevars)
  runtime <- system2("g++", "-print-file-name=libasan.so", stdout = TRUE)
  for (pkg in varlo_packages) {
    install_log <- tempfile(paste0(pkg, "-install-"), fileext = ".log")
    status <- system2(r, c("CMD", "INSTALL", "--preclean", "--clean", "--no-test-load",
                           paste0("--library=", shQuote(asan_lib)), shQuote(file.path(root, pkg))),
                      stdout = install_log, stderr = install_log,
                      # Lazy loading loads the packages this one imports, and
                      # their sanitized code needs the runtime first.
                      env = c(paste0("R_MAKEVARS_USER=", shQuote(makevars)),
                              paste0("LD_PRELOAD=", runtime), "ASAN_OPTIONS=detect_leaks=0",
                              paste0("R_LIBS=", shQuote(paste(c(asan_lib, .libPaths()),
                                                              collapse = .Platform$path.sep)))))
    if (!identical(status, 0L)) {
      writeLines(readLines(install_log))
      stop("R CMD INSTALL of ", pkg, " with the sanitizers failed")
    }
  }
  # R frees little at exit, so leaks are left to the valgrind run.
  env <- c(paste0("VARLO_LIBRARY=", asan_lib), "VARLO_MEMCHECK=asan", paste0("LD_PRELOAD=", runtime),
           "ASAN_OPTIONS=detect_leaks=0:halt_on_error=0:abort_on_error=0",
           "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=0")
  status <- system2(r, c("--vanilla", "--no-echo", paste0("--file=", shQuote(tests))),
                    stdout = log, stderr = log, env = env)
  lines <- readLines(log, warn = FALSE)
  reports <- sum(grepl("ERROR: AddressSanitizer|runtime error:", lines))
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
