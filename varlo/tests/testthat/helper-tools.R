# What several test files share: environment variables set for one
# expression, random DNA, and child R processes, some under a real memory
# limit.

# Sets the environment variables of vars while code runs, and puts back
# what was there before (unset where nothing was).
with_env <- function(vars, code) {
  old <- Sys.getenv(names(vars), unset = NA, names = TRUE)
  do.call(Sys.setenv, as.list(vars))
  on.exit(for (name in names(old)) {
    if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name]))
  })
  code
}

random_dna <- function(n, bases = c("A", "C", "G", "T"))
  paste(sample(bases, n, TRUE), collapse = "")

# How a child can be held to `bytes` of memory here: a memory control group
# of its own under ours (cgroup v1, or v2 where our group hands the memory
# controller on), else an address-space limit (prlimit --as), else nothing;
# VARLO_TEST_LIMITER can name the kinds to try ("cgroup v1", "cgroup v2",
# "prlimit"), so that each can be tried where a better one exists. Returns
# the wrapper's command and arguments before the child's own, and what to
# undo afterwards.
memory_limiter <- function(bytes) {
  kinds <- strsplit(Sys.getenv("VARLO_TEST_LIMITER", "cgroup v1,cgroup v2,prlimit"), ",")[[1]]
  bytes <- format(bytes, scientific = FALSE)
  lines <- if (file.exists("/proc/self/cgroup")) readLines("/proc/self/cgroup") else character()
  group_dir <- function(root, line) file.path(root, sub("^[^:]*:[^:]*:/?", "", line))
  enter <- function(kind, dir) {
    list(kind = kind, command = "sh",
         args = c("-c", 'echo $$ > "$0" && exec "$@"', file.path(dir, "cgroup.procs")),
         undo = function() for (k in 1:50) {
           if (system2("rmdir", shQuote(dir), stderr = FALSE) == 0) break
           Sys.sleep(0.1)
         })
  }
  write_to <- function(file, value)
    isTRUE(tryCatch({ writeLines(value, file); TRUE }, error = function(e) FALSE,
                    warning = function(w) FALSE))
  v1 <- grep("^[0-9]+:([^:]*,)?memory(,[^:]*)?:", lines, value = TRUE)
  if ("cgroup v1" %in% kinds && length(v1) == 1 && dir.exists("/sys/fs/cgroup/memory")) {
    dir <- file.path(group_dir("/sys/fs/cgroup/memory", v1), basename(tempfile("varlo-test-")))
    if (suppressWarnings(dir.create(dir))) {
      swap <- file.path(dir, "memory.memsw.limit_in_bytes")
      if (write_to(file.path(dir, "memory.limit_in_bytes"), bytes)) {
        if (file.exists(swap)) write_to(swap, bytes)
        return(enter("cgroup v1", dir))
      }
      system2("rmdir", shQuote(dir))
    }
  }
  v2 <- grep("^0::", lines, value = TRUE)
  root <- if (file.exists("/sys/fs/cgroup/cgroup.controllers")) "/sys/fs/cgroup" else
    "/sys/fs/cgroup/unified"
  if ("cgroup v2" %in% kinds && length(v2) == 1) {
    parent <- group_dir(root, v2)
    control <- file.path(parent, "cgroup.subtree_control")
    if (file.exists(control) &&
        "memory" %in% strsplit(paste(readLines(control), collapse = " "), " ")[[1]]) {
      dir <- file.path(parent, basename(tempfile("varlo-test-")))
      if (suppressWarnings(dir.create(dir))) {
        if (write_to(file.path(dir, "memory.max"), bytes)) {
          write_to(file.path(dir, "memory.swap.max"), "0")
          return(enter("cgroup v2", dir))
        }
        system2("rmdir", shQuote(dir))
      }
    }
  }
  if ("prlimit" %in% kinds && nzchar(Sys.which("prlimit")))
    return(list(kind = "prlimit --as", command = "prlimit", args = paste0("--as=", bytes),
                undo = function() NULL))
  NULL
}

# Runs code (lines of R) in a new Rscript that sees this session's
# libraries, with memory = bytes under a memory limit (skipping the test
# where none can be set). Returns the exit status, the lines of standard
# output and of standard error, and the kind of limit.
run_child <- function(code, memory = NULL, timeout = 300, env = character()) {
  # Under ThreadSanitizer the child would inherit its runtime, under which
  # the shell that starts R crashes.
  testthat::skip_if(identical(Sys.getenv("VARLO_MEMCHECK"), "tsan"), "no child R under tsan")
  file <- tempfile(fileext = ".R")
  on.exit(unlink(file))
  writeLines(code, file)
  child <- c(file.path(R.home("bin"), "Rscript"), "--vanilla", file)
  command <- child[1]
  args <- child[-1]
  kind <- "none"
  if (!is.null(memory)) {
    limiter <- memory_limiter(memory)
    if (is.null(limiter)) testthat::skip("no memory limit can be set on this machine")
    on.exit(limiter$undo(), add = TRUE)
    command <- limiter$command
    args <- c(limiter$args, child)
    kind <- limiter$kind
  }
  env <- c("current", callr::rcmd_safe_env(),
           R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep), env)
  out <- callr::run(command, args, error_on_status = FALSE, timeout = timeout, env = env)
  lines <- function(text) if (nzchar(text)) strsplit(text, "\n", fixed = TRUE)[[1]] else character()
  list(status = out$status, stdout = lines(out$stdout), stderr = lines(out$stderr), kind = kind)
}
