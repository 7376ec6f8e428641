# Speed and memory of varlo beside Biostrings' global pairwiseAlignment(),
# both with traceback, on the same seeded pairs.
# Run from a clone: Rscript bench/benchmark.R [--quick]
# It prints a table, and writes it with a plot to bench/results.md and
# bench/benchmark.png. --quick stops the long pairs at 5000 bases.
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

# The scores a user of each tool would pick; neither changes the work done.
emissionM <- matrix(log(0.05 / 3), 4, 4)
diag(emissionM) <- log(0.2)
emissionI <- emissionD <- rep(log(0.25), 4)
run_varlo <- function(a, b)
  calculatevarlo(a, b, 0.1, emissionM, emissionI, emissionD, 0.1, 0.1, 0.3, 0.3)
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

# First, varlo must agree with the plain recursion, bit for bit.
source(file.path(root, "tests", "testthat", "helper-reference.R"))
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
                   biostrings_Mcells = NA_real_, biostrings_bytes_per_cell = NA_real_)
for (k in seq_along(lengths)) {
  n <- lengths[k]
  pair <- long_pair(n)
  a <- pair$a
  b <- pair$b
  cells <- n * n
  long$varlo_Mcells[k] <- rate(function() run_varlo(a, b), 5) * cells / 1e6
  long$varlo_bytes_per_cell[k] <- peak_bytes("varlo", n) / cells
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

format_long <- data.frame(
  "n = m" = long$length,
  "varlo Mcells/s" = sprintf("%.0f", long$varlo_Mcells),
  "varlo bytes/cell" = sprintf("%.2f", long$varlo_bytes_per_cell),
  "Biostrings Mcells/s" = sprintf("%.0f", long$biostrings_Mcells),
  "Biostrings bytes/cell" = sprintf("%.2f", long$biostrings_bytes_per_cell),
  "speed-up" = sprintf("%.1f x", long$speedup),
  check.names = FALSE)
markdown <- function(df) {
  row <- function(x) paste0("| ", paste(x, collapse = " | "), " |")
  c(row(names(df)), row(rep("---:", ncol(df))), apply(df, 1, row))
}
report <- c(
  sprintf("R %s, %s, %s", getRversion(), R.version$platform,
          if (have_biostrings) paste("Biostrings", utils::packageVersion("Biostrings")) else "no Biostrings"),
  "",
  "Long pairs of random bases (speed: best of several runs; memory: peak growth of a fresh R process's resident memory during one call, per cell):",
  "",
  markdown(format_long),
  "",
  sprintf("2000 short pairs (140 to 160 bases): varlo %.0f pairs/s (one call per pair), Biostrings %.0f pairs/s (one vectorised call), %.1f x.",
          varlo_pairs, biostrings_pairs, varlo_pairs / biostrings_pairs),
  sprintf("One 1 x 1 call of varlo: %.1f microseconds.", one * 1e6))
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
cat("wrote bench/results.md and bench/benchmark.png\n")
