# Speed and memory of varlo beside Biostrings' global pairwiseAlignment(),
# both with traceback, and beside parasail, the fastest C library for the
# same three-matrix recursion (when libparasail-dev is installed), on the
# same seeded pairs in one run.
# Run from a clone: Rscript bench/benchmark.R [--quick]
# It prints its tables, and writes them with two plots to bench/results.md,
# bench/benchmark.png and bench/threads.png. --quick stops the long pairs at
# 5000 bases and the thread and memory rows at 20000.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
# --peak=TOOL:N is this script run again by itself, in a fresh process, to
# measure the memory of one call (see peak_bytes below).
peak <- sub("^--peak=", "", grep("^--peak=", commandArgs(TRUE), value = TRUE))
if (length(peak) == 0) varlo_setup("Rcpp", root)
library(varlo)
quick <- "--quick" %in% commandArgs(TRUE)

have_biostrings <- requireNamespace("Biostrings", quietly = TRUE)
if (!have_biostrings && length(peak) == 0)
  message("Biostrings is not installed, so its columns stay empty. It comes from ",
          "Bioconductor: apt-get install r-bioc-biostrings on Debian, or ",
          "BiocManager::install(\"Biostrings\").")

# parasail, timed by bench/parasail.c, which this script compiles with R's C
# compiler: global alignment with 64-bit lanes, the width of varlo's scores,
# score only and with traceback, and with traceback in the narrowest lanes
# that hold the score. The scores are Biostrings' below.
parasail_score <- "nw_striped_avx2_256_64"
parasail_traced64 <- paste0("nw_trace_", c("striped", "scan", "diag"), "_avx2_256_64")
parasail_narrow <- paste0("nw_trace_", c("striped", "scan", "diag"), "_avx2_256_",
                          rep(c(16, 32), each = 3))
parasail_driver <- if (length(peak) == 0) local({
  driver <- file.path(tempdir(), "parasail")
  cc <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"),
                                stdout = TRUE)), " +")[[1]]
  status <- suppressWarnings(system2(cc[1], c(cc[-1], "-O2", "-o", shQuote(driver),
    shQuote(file.path(root, "bench", "parasail.c")), "-lparasail"),
    stdout = FALSE, stderr = FALSE))
  if (status != 0) {
    message("parasail is not installed (or bench/parasail.c does not build against it), ",
            "so its columns stay empty. On Debian: apt-get install libparasail-dev.")
    NULL
  } else driver
})
# Seconds of the best of `times` calls of each function on the pair (a, b),
# NA where it is unavailable or its lanes saturated.
parasail_seconds <- function(a, b, functions, times) {
  files <- file.path(tempdir(), c("parasail_a", "parasail_b"))
  writeLines(a, files[1])
  writeLines(b, files[2])
  out <- system2(parasail_driver, c(shQuote(files), times, functions), stdout = TRUE)
  fields <- strsplit(out, " ")
  seconds <- vapply(fields, function(f)
    if (length(f) == 4 && f[4] == "0") as.numeric(f[2]) else NA_real_, 0)
  setNames(seconds, vapply(fields, `[`, "", 1))
}
fastest <- function(seconds) {
  if (all(is.na(seconds))) return(list(seconds = NA_real_, name = "none"))
  k <- which.min(seconds)
  list(seconds = seconds[[k]], name = names(seconds)[k])
}

# The scores a user of each tool would pick; neither changes the work done.
emissionM <- matrix(log(0.05 / 3), 4, 4)
diag(emissionM) <- log(0.2)
emissionI <- emissionD <- rep(log(0.25), 4)
run_varlo <- function(a, b)
  calculatevarlo(a, b, 0.1, emissionM, emissionI, emissionD, 0.1, 0.1, 0.3, 0.3)
# varlo's AVX2 fill, which a machine without AVX-512 runs.
run_varlo_avx2 <- function(a, b) {
  old <- Sys.getenv("VARLO_KERNEL", unset = NA)
  Sys.setenv(VARLO_KERNEL = "avx2")
  on.exit(if (is.na(old)) Sys.unsetenv("VARLO_KERNEL") else Sys.setenv(VARLO_KERNEL = old))
  run_varlo(a, b)
}
if (have_biostrings) {
  substitution <- Biostrings::nucleotideSubstitutionMatrix(match = 1, mismatch = -1,
                                                           baseOnly = TRUE)
  run_biostrings <- function(a, b)
    Biostrings::pairwiseAlignment(a, b, type = "global", substitutionMatrix = substitution,
                                  gapOpening = 5, gapExtension = 2)
}

random_dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
# The same seeded pair of n bases, in every process.
long_pair <- function(n) {
  set.seed(n)
  list(a = random_dna(n), b = random_dna(n))
}

if (length(peak) == 1) {
  # Peak growth of resident memory during one call, once the inputs are
  # made, from Linux's counters: writing 5 to clear_refs resets the
  # high-water mark to the current size.
  pair <- long_pair(as.integer(sub(".*:", "", peak)))
  run <- if (startsWith(peak, "varlo:")) {
    function() run_varlo(pair$a, pair$b)
  } else {
    A <- Biostrings::DNAString(pair$a)
    B <- Biostrings::DNAString(pair$b)
    function() run_biostrings(A, B)
  }
  kb <- function(field) as.numeric(gsub("[^0-9]", "", grep(paste0("^", field, ":"),
    readLines("/proc/self/status"), value = TRUE))) * 1024
  invisible(gc())
  writeLines("5", "/proc/self/clear_refs")
  before <- kb("VmRSS")
  invisible(run())
  cat(kb("VmHWM") - before, "\n")
  quit(save = "no")
}

cpu_info <- if (file.exists("/proc/cpuinfo")) readLines("/proc/cpuinfo") else character()
cpu_name <- function() {
  name <- sub(".*: ", "", grep("^model name", cpu_info, value = TRUE)[1])
  sprintf("%s, %d cores", if (is.na(name)) R.version$arch else name, parallel::detectCores())
}
has_avx512 <- function() any(grepl("^flags.* avx512f( |$)", cpu_info))
parasail_version <- function() {
  version <- suppressWarnings(system2("dpkg-query", c("-W", "-f", "'${Version}'", "libparasail-dev"),
                                      stdout = TRUE, stderr = FALSE))
  if (length(version) == 1 && nzchar(version)) version else ""
}
load_at_start <- if (file.exists("/proc/loadavg"))
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = ", ") else "unknown"

# First, varlo must agree with the plain recursion, bit for bit.
source(file.path(root, "varlo", "tests", "testthat", "helper-reference.R"))
set.seed(1)
a <- random_dna(57)
b <- random_dna(43)
got <- run_varlo(a, b)
want <- reference_varlo(a, b, 0.1, emissionM, emissionI, emissionD, 0.1, 0.1, 0.3, 0.3)
if (!identical(got$V, want$V) || !identical(got$path, want$path))
  stop("varlo disagrees with the plain recursion on a 57 x 43 pair")
cat("check: varlo agrees bit for bit with the plain recursion on a 57 x 43 pair\n")

# Bytes of peak memory growth during one call of `tool` ("varlo" or
# "biostrings") on the pair of n bases, measured by this script in a fresh
# R process.
peak_bytes <- function(tool, n) {
  if (!file.exists("/proc/self/clear_refs")) return(NA_real_)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("--vanilla", shQuote(file.path(root, "bench", "benchmark.R")),
                                    sprintf("--peak=%s:%d", tool, n)),
                                  stdout = TRUE, stderr = FALSE))
  if (!is.null(attr(out, "status")) || length(out) == 0) {
    message("the memory of ", tool, " at ", n, " could not be measured")
    return(NA_real_)
  }
  as.numeric(tail(out, 1))
}

# Calls per second of f, as the best of `times` batches of at least 0.2 s.
rate <- function(f, times = 3) {
  batch <- 1
  repeat {
    start <- Sys.time()
    for (k in seq_len(batch)) f()
    elapsed <- as.numeric(Sys.time() - start, units = "secs")
    if (elapsed >= 0.2) break
    batch <- batch * 2
  }
  best <- elapsed
  for (r in seq_len(times - 1)) {
    start <- Sys.time()
    for (k in seq_len(batch)) f()
    best <- min(best, as.numeric(Sys.time() - start, units = "secs"))
  }
  batch / best
}

lengths <- if (quick) c(1000, 2000, 5000) else c(1000, 2000, 5000, 10000, 20000)
long <- data.frame(length = lengths, varlo_Mcells = NA_real_, varlo_bytes_per_cell = NA_real_,
                   biostrings_Mcells = NA_real_, biostrings_bytes_per_cell = NA_real_,
                   varlo_avx2_Mcells = NA_real_, parasail_score_Mcells = NA_real_,
                   parasail_traced64_Mcells = NA_real_, parasail_traced64 = "",
                   parasail_narrow_Mcells = NA_real_, parasail_narrow = "")
for (k in seq_along(lengths)) {
  n <- lengths[k]
  pair <- long_pair(n)
  a <- pair$a
  b <- pair$b
  cells <- n * n
  long$varlo_Mcells[k] <- rate(function() run_varlo(a, b), 5) * cells / 1e6
  long$varlo_bytes_per_cell[k] <- peak_bytes("varlo", n) / cells
  long$varlo_avx2_Mcells[k] <- rate(function() run_varlo_avx2(a, b), 5) * cells / 1e6
  if (!is.null(parasail_driver)) {
    times <- if (n > 5000) 3 else 5
    long$parasail_score_Mcells[k] <- cells / 1e6 /
      parasail_seconds(a, b, parasail_score, times)[[1]]
    best <- fastest(parasail_seconds(a, b, parasail_traced64, times))
    long$parasail_traced64_Mcells[k] <- cells / 1e6 / best$seconds
    long$parasail_traced64[k] <- best$name
    best <- fastest(parasail_seconds(a, b, parasail_narrow, times))
    long$parasail_narrow_Mcells[k] <- cells / 1e6 / best$seconds
    long$parasail_narrow[k] <- best$name
  }
  if (have_biostrings) {
    A <- Biostrings::DNAString(a)
    B <- Biostrings::DNAString(b)
    long$biostrings_Mcells[k] <- rate(function() run_biostrings(A, B), if (n > 5000) 1 else 3) *
      cells / 1e6
    long$biostrings_bytes_per_cell[k] <- peak_bytes("biostrings", n) / cells
  }
  cat(sprintf("long pairs: %d x %d done\n", n, n))
}
long$speedup <- long$varlo_Mcells / long$biostrings_Mcells

# Many short pairs: varlo one call per pair, Biostrings one vectorised call.
set.seed(150)
pairs <- 2000
short1 <- vapply(sample(140:160, pairs, TRUE), random_dna, "")
short2 <- vapply(sample(140:160, pairs, TRUE), random_dna, "")
varlo_pairs <- pairs * rate(function() for (k in seq_len(pairs)) run_varlo(short1[k], short2[k]))
biostrings_pairs <- NA_real_
if (have_biostrings) {
  A <- Biostrings::DNAStringSet(short1)
  B <- Biostrings::DNAStringSet(short2)
  biostrings_pairs <- pairs * rate(function() run_biostrings(A, B))
}
one <- 1 / rate(function() run_varlo("A", "C"))

# Threads for one long call: seconds of the best of `times` calls at each
# thread count, up to 8 or the machine's cores.
cores <- parallel::detectCores()
thread_counts <- c(1, 2, 4, 8)
thread_counts <- thread_counts[thread_counts <= max(1, cores, na.rm = TRUE)]
scaling_lengths <- if (quick) 5000 else c(20000, 100000)
with_threads <- function(threads, f) {
  old <- options(varlo.threads = threads)
  on.exit(options(old))
  f()
}
seconds <- function(f, times) {
  best <- Inf
  for (r in seq_len(times)) best <- min(best, system.time(f())[["elapsed"]])
  best
}
scaling <- expand.grid(threads = thread_counts, length = scaling_lengths)
scaling$seconds <- NA_real_
for (n in scaling_lengths) {
  pair <- long_pair(n)
  for (threads in thread_counts) {
    row <- scaling$length == n & scaling$threads == threads
    times <- if (n * n / threads > 2e9) 2 else 7
    scaling$seconds[row] <- with_threads(threads, function()
      seconds(function() run_varlo(pair$a, pair$b), times))
  }
  cat(sprintf("threads: %d x %d done\n", n, n))
}
scaling$Mcells <- scaling$length^2 / scaling$seconds / 1e6
one_thread <- scaling[scaling$threads == 1, ]
scaling$speedup <- one_thread$seconds[match(scaling$length, one_thread$length)] / scaling$seconds

# Peak memory of the longest pairs, which Biostrings (3 bytes a cell) cannot
# hold on this machine.
memory_lengths <- if (quick) 20000 else c(100000, 300000)
memory <- data.frame(length = memory_lengths, bytes = NA_real_, seconds = NA_real_)
for (k in seq_along(memory_lengths)) {
  old <- Sys.getenv("VARLO_THREADS", unset = NA)
  Sys.setenv(VARLO_THREADS = max(thread_counts))
  memory$seconds[k] <- system.time(memory$bytes[k] <- peak_bytes("varlo", memory_lengths[k]))[[
    "elapsed"]]
  if (is.na(old)) Sys.unsetenv("VARLO_THREADS") else Sys.setenv(VARLO_THREADS = old)
  cat(sprintf("memory: %d x %d done\n", memory_lengths[k], memory_lengths[k]))
}

# Seconds from SIGINT to the return of an interrupted long call, in a child
# R session; the worst of three.
latency <- NA_real_
if (requireNamespace("callr", quietly = TRUE) && .Platform$OS.type == "unix") {
  session <- callr::r_session$new(options = callr::r_session_options(libpath = .libPaths()))
  session$run(function(pair) {
    library(varlo)
    options(varlo.threads = 1)
    pair <<- pair
    invisible()
  }, list(pair = long_pair(if (quick) 30000 else 100000)))
  latencies <- vapply(1:3, function(k) {
    session$call(function() {
      emissionM <- matrix(log(0.05 / 3), 4, 4)
      diag(emissionM) <- log(0.2)
      gap <- rep(log(0.25), 4)
      # Calls one after the other, so that the interrupt lands inside one
      # however fast the machine.
      tryCatch(for (k in 1:100)
                 calculatevarlo(pair$a, pair$b, 0.1, emissionM, gap, gap, 0.1, 0.1, 0.3, 0.3),
               interrupt = function(e) "interrupted")
    })
    Sys.sleep(0.5)
    start <- Sys.time()
    session$interrupt()
    session$poll_process(60000)
    elapsed <- as.numeric(Sys.time() - start, units = "secs")
    if (!identical(session$read()$result, "interrupted")) NA_real_ else elapsed
  }, numeric(1))
  session$close()
  latency <- max(latencies)
}

format_long <- data.frame(
  "n = m" = long$length,
  "varlo Mcells/s" = sprintf("%.0f", long$varlo_Mcells),
  "varlo bytes/cell" = sprintf("%.2f", long$varlo_bytes_per_cell),
  "Biostrings Mcells/s" = sprintf("%.0f", long$biostrings_Mcells),
  "Biostrings bytes/cell" = sprintf("%.2f", long$biostrings_bytes_per_cell),
  "speed-up" = sprintf("%.1f x", long$speedup),
  check.names = FALSE)
format_parasail <- data.frame(
  "n = m" = long$length,
  "varlo Mcells/s" = sprintf("%.0f", long$varlo_Mcells),
  "varlo, AVX2 fill" = sprintf("%.0f", long$varlo_avx2_Mcells),
  "parasail 64-bit, score only" = sprintf("%.0f", long$parasail_score_Mcells),
  "varlo / that" = sprintf("%.2f x", long$varlo_Mcells / long$parasail_score_Mcells),
  "parasail 64-bit, traceback" = sprintf("%.0f (%s)", long$parasail_traced64_Mcells,
                                         sub("^nw_trace_", "", long$parasail_traced64)),
  "varlo / that" = sprintf("%.2f x", long$varlo_Mcells / long$parasail_traced64_Mcells),
  "parasail narrowest lanes, traceback" = sprintf("%.0f (%s)", long$parasail_narrow_Mcells,
                                                  sub("^nw_trace_", "", long$parasail_narrow)),
  "varlo / that" = sprintf("%.2f x", long$varlo_Mcells / long$parasail_narrow_Mcells),
  check.names = FALSE)
markdown <- function(df) {
  row <- function(x) paste0("| ", paste(x, collapse = " | "), " |")
  c(row(names(df)), row(rep("---:", ncol(df))), apply(df, 1, row))
}
report <- c(
  sprintf("%s; load average %s at the start of the run (the machine is shared).", cpu_name(),
          load_at_start),
  sprintf("R %s, %s, %s", getRversion(), R.version$platform,
          if (have_biostrings) paste("Biostrings", utils::packageVersion("Biostrings")) else "no Biostrings"),
  "",
  "Long pairs of random bases (speed: best of several runs; memory: peak growth of a fresh R process's resident memory during one call, per cell):",
  "",
  markdown(format_long),
  "",
  if (is.null(parasail_driver)) "parasail is not installed: no figures beside it." else c(
    sprintf("The same pairs beside parasail %s (one thread; Mcells/s, best of several runs; match 1, mismatch -1, gap open 5, gap extension 2). varlo runs its fastest fill (AVX-512 where the machine has it: %s) and, in its own column, the AVX2 fill; its figures include the traceback. parasail's traceback figures include the walk to a CIGAR; the narrowest lanes are the 16- or 32-bit ones that hold the score:",
            parasail_version(), if (has_avx512()) "here it has" else "here it has not"),
    "",
    markdown(format_parasail)),
  "",
  sprintf("2000 short pairs (140 to 160 bases): varlo %.0f pairs/s (one call per pair), Biostrings %.0f pairs/s (one vectorised call), %.1f x.",
          varlo_pairs, biostrings_pairs, varlo_pairs / biostrings_pairs),
  sprintf("One 1 x 1 call of varlo: %.1f microseconds.", one * 1e6),
  "",
  sprintf("Threads for one call (options(varlo.threads = n)), best of several runs, on a machine of %d cores:",
          cores),
  "",
  markdown(data.frame(
    "n = m" = sprintf("%d", scaling$length), threads = scaling$threads,
    seconds = sprintf("%.3f", scaling$seconds), "Mcells/s" = sprintf("%.0f", scaling$Mcells),
    "vs 1 thread" = sprintf("%.2f x", scaling$speedup), check.names = FALSE)),
  "",
  sprintf("Peak memory growth of one call, on %d threads (Biostrings would need 3 bytes a cell):",
          max(thread_counts)),
  "",
  markdown(data.frame(
    "n = m" = sprintf("%d", memory$length), "peak growth" = sprintf("%.0f MB", memory$bytes / 1e6),
    "bytes/cell" = sprintf("%.4f", memory$bytes / memory$length^2),
    seconds = sprintf("%.1f", memory$seconds), check.names = FALSE)),
  "",
  sprintf("Interrupt: a SIGINT to an R session in a long call returns to its prompt in %.3f s (worst of three).",
          latency))
writeLines(report)
writeLines(report, file.path(root, "bench", "results.md"))

plot_file <- file.path(root, "bench", "benchmark.png")
if (capabilities("cairo")) png(plot_file, 720, 480, type = "cairo") else png(plot_file, 720, 480)
speeds <- c(long$varlo_Mcells, long$biostrings_Mcells)
plot(long$length, long$varlo_Mcells, log = "xy", type = "b", pch = 19, col = "#1b6ca8",
     ylim = range(speeds, na.rm = TRUE) * c(0.7, 1.4),
     xlab = "length of each sequence (bases)", ylab = "million cells per second",
     main = "Global alignment with traceback, one core")
if (have_biostrings)
  lines(long$length, long$biostrings_Mcells, type = "b", pch = 17, col = "#c0392b")
legend("right", c("varlo", "Biostrings pairwiseAlignment"), col = c("#1b6ca8", "#c0392b"),
       pch = c(19, 17), lty = 1, bty = "n")
invisible(dev.off())

threads_file <- file.path(root, "bench", "threads.png")
if (capabilities("cairo")) png(threads_file, 720, 480, type = "cairo") else png(threads_file, 720, 480)
plot(range(thread_counts), range(c(1, scaling$speedup), na.rm = TRUE), type = "n", log = "xy",
     xlab = "threads", ylab = "speed-up over one thread", xaxt = "n",
     main = "One long call on several threads")
axis(1, at = thread_counts)
abline(0, 1, lty = 3, col = "grey50")
colours <- c("#1b6ca8", "#c0392b", "#27ae60")
for (k in seq_along(scaling_lengths)) {
  rows <- scaling$length == scaling_lengths[k]
  lines(scaling$threads[rows], scaling$speedup[rows], type = "b", pch = 19, col = colours[k])
}
legend("topleft", c(sprintf("%d x %d", scaling_lengths, scaling_lengths), "ideal"),
       col = c(colours[seq_along(scaling_lengths)], "grey50"),
       pch = c(rep(19, length(scaling_lengths)), NA), lty = c(rep(1, length(scaling_lengths)), 3),
       bty = "n")
invisible(dev.off())
cat("wrote bench/results.md, bench/benchmark.png and bench/threads.png\n")
