# Runs varlo under real limits, each case in a child R: memory limits set
# by a control group (or prlimit --as), time limits, interrupts with and
# without handlers, options(error) and options(interrupt), a resumed
# interrupt. Prints each case's outcome: the child's exit status and what
# it printed. Run from a clone: Rscript tools/limits.R
# With VARLO_LIBRARY set, the packages installed there are run instead of
# those of the clone's .Rlib.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
root <- varlo_root()
varlo_library_or_setup(varlo_test_needs, root)
source(file.path(root, "varlo", "tests", "testthat", "helper-tools.R"))
source(file.path(root, "varlo", "tests", "testthat", "helper-limits.R"))
for (case in limit_cases()) {
  out <- run_child(case$code, memory = case$memory, timeout = 120)
  cat(sprintf("%s [%s]: status %s\n", case$name, out$kind, out$status))
  shown <- c(out$stdout, grep("^(Error|Warning|Execution|Killed)", out$stderr, value = TRUE))
  if (length(shown)) cat(paste0("    ", shown), sep = "\n")
}
