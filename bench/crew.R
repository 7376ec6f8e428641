# Threads inside one call against the same number of separate processes.
#
#   Rscript bench/crew.R long [N] [CORES] [ROUNDS]
#     One N x N global Viterbi alignment (calculatevarlo(), default N =
#     40000) on as many threads as CORES lists (default "0-7"), in a fresh
#     process pinned to those cores, against that many single-thread
#     processes started together, one pinned to each core, each aligning
#     the same pair. A round runs both; each figure is the best of the
#     calls in it, and a round's ratio is the threads' Mcells/s over the
#     sum of the processes'. Two pairs: random bases, and a pair that
#     differs in 10% of its bases.
#   Rscript bench/crew.R pairs [COUNT] [THREADS] [CORES]
#     COUNT homologous pairs of about 150 bases (default 20000):
#     alignPairs() on 1 and THREADS threads (default 8) beside parasail's
#     nw_trace_scan_16 with its CIGAR on as many OpenMP threads, by
#     bench/parasail.c built with -fopenmp, all pinned to CORES.
#
# The library searched first is the one whose build is timed. Pinning uses
# taskset where it exists.
args <- commandArgs(TRUE)
argAt <- function(k, default) if (length(args) >= k) args[k] else default
root <- local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  normalizePath(file.path(dirname(file), ".."))
})
pinned <- function(cores, command) {
  if (nzchar(Sys.which("taskset"))) c("taskset", "-c", cores, command) else command
}
coreList <- function(cores) {
  unlist(lapply(strsplit(strsplit(cores, ",")[[1]], "-"), function(r) {
    r <- as.integer(r)
    if (length(r) == 2) seq(r[1], r[2]) else r
  }))
}
rscript <- file.path(R.home("bin"), "Rscript")
self <- file.path(root, "bench", "crew.R")

if (identical(args[1], "--child")) {
  # --child FILE THREADS CALLS START: the pair in FILE, aligned CALLS times
  # once the clock passes START; prints the best Mcells/s.
  suppressPackageStartupMessages(library(varlo))
  pair <- readLines(args[2])
  options(varlo.threads = as.integer(args[3]))
  tabs <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
  call <- function() calculatevarlo(pair[1], pair[2], 0.1, tabs$emissionM, tabs$emissionI,
                                    tabs$emissionD, 0.1, 0.1, 0.3, 0.3)
  start <- as.numeric(args[5])
  while (as.numeric(Sys.time()) < start) Sys.sleep(0.002)
  seconds <- vapply(seq_len(as.integer(args[4])), function(k) {
    t0 <- Sys.time()
    call()
    as.numeric(Sys.time() - t0, units = "secs")
  }, 0)
  cat(as.numeric(nchar(pair[1])) * nchar(pair[2]) / min(seconds) / 1e6, "\n")
  quit(save = "no")
}

machine <- function() {
  load <- tryCatch(readLines("/proc/loadavg"), error = function(e) "?")
  sprintf("%d cores; load average %s at the start of the run.\n%s\n",
          parallel::detectCores(), paste(strsplit(load, " ")[[1]][1:3], collapse = ", "),
          R.version.string)
}

if (identical(args[1], "long")) {
  n <- as.integer(argAt(2, 40000))
  cores <- argAt(3, "0-7")
  rounds <- as.integer(argAt(4, 3))
  each <- coreList(cores)
  threads <- length(each)
  set.seed(1)
  bases <- c("A", "C", "G", "T")
  x <- sample(bases, n, TRUE)
  y <- x
  hit <- sample(n, n %/% 10)
  y[hit] <- sample(bases, length(hit), TRUE)
  pairs <- list(random = c(paste(x, collapse = ""), paste(sample(bases, n, TRUE), collapse = "")),
                similar = c(paste(x, collapse = ""), paste(y, collapse = "")))
  cat(machine(), "\n")
  cat(sprintf("One %d x %d pair: %d threads in one process (pinned to cores %s) against %d",
              n, n, threads, cores, threads),
      "single-thread processes started together, one on each of those cores. Mcells/s, best",
      "of the calls of a round; the ratio is the threads' figure over the processes' sum.\n\n")
  cat("| pair | round | one process, threads | processes, each (range) | processes, sum | ratio |\n")
  cat("| --- | ---: | ---: | ---: | ---: | ---: |\n")
  for (kind in names(pairs)) {
    file <- tempfile()
    writeLines(pairs[[kind]], file)
    for (r in seq_len(rounds)) {
      start <- as.numeric(Sys.time()) + 1.5
      outs <- lapply(each, function(core) tempfile())
      for (k in seq_along(each))
        system2(pinned(each[k], rscript)[1],
                c(pinned(each[k], rscript)[-1], shQuote(self), "--child", file, 1, 4, start),
                stdout = outs[[k]], wait = k == length(each))
      Sys.sleep(0.5)
      alone <- vapply(outs, function(f) {
        while (length(readLines(f)) == 0) Sys.sleep(0.1)
        as.numeric(readLines(f))
      }, 0)
      command <- pinned(cores, rscript)
      crew <- as.numeric(system2(command[1], c(command[-1], shQuote(self), "--child", file,
                                                threads, 6, 0), stdout = TRUE))
      cat(sprintf("| %s | %d | %.0f | %.0f (%.0f-%.0f) | %.0f | %.2f |\n", kind, r, crew,
                  mean(alone), min(alone), max(alone), sum(alone), crew / sum(alone)))
    }
  }
  quit(save = "no")
}

if (identical(args[1], "pairs")) {
  suppressPackageStartupMessages(library(varloHMM))
  source(file.path(root, "bench", "pairs.R"))
  count <- as.integer(argAt(2, 20000))
  threads <- as.integer(argAt(3, 8))
  cores <- argAt(4, "0-7")
  set.seed(2)
  model <- pairHMM()
  pairs <- homologousPairs(model, count, 150)
  cells <- sum(as.numeric(nchar(pairs$seq1)) * nchar(pairs$seq2))
  cat(machine(), "\n")
  cat(sprintf("%d pairs of %.0f to %.0f bases (%.0f cells in all), best of 3 runs.\n\n", count,
              min(nchar(pairs$seq1)), max(nchar(pairs$seq1)), cells))
  # In a fresh process pinned to the cores: alignPairs on t threads.
  file <- tempfile(fileext = ".rds")
  saveRDS(pairs, file)
  timeAlign <- function(t) {
    code <- sprintf(paste(
      "suppressPackageStartupMessages(library(varloHMM)); p <- readRDS('%s');",
      "m <- pairHMM(); invisible(alignPairs(p$seq1[1:100], p$seq2[1:100], m, threads = %d));",
      "cat(min(replicate(3, system.time(alignPairs(p$seq1, p$seq2, m, threads = %d))",
      "[['elapsed']])))"), file, t, t)
    command <- pinned(cores, rscript)
    as.numeric(system2(command[1], c(command[-1], "-e", shQuote(code)), stdout = TRUE))
  }
  rows <- list()
  for (t in c(1, threads)) rows[[length(rows) + 1]] <- c("alignPairs()", t, timeAlign(t))
  driver <- file.path(tempdir(), "parasail")
  cc <- strsplit(trimws(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"),
                                stdout = TRUE)), " +")[[1]]
  built <- suppressWarnings(system2(cc[1], c(cc[-1], "-O2", "-fopenmp", "-o", shQuote(driver),
    shQuote(file.path(root, "bench", "parasail.c")), "-lparasail"),
    stdout = FALSE, stderr = FALSE)) == 0
  if (built) {
    text <- file.path(tempdir(), "pairs.txt")
    writeLines(paste(pairs$seq1, pairs$seq2, sep = "\t"), text)
    for (t in c(1, threads)) {
      command <- pinned(cores, driver)
      out <- strsplit(system2(command[1], c(command[-1], "--pairs", shQuote(text), 3, t,
                                            "nw_trace_scan_16"), stdout = TRUE), " ")[[1]]
      rows[[length(rows) + 1]] <- c("parasail nw_trace_scan_16 + CIGAR", out[5], out[2])
    }
  } else {
    message("bench/parasail.c does not build against parasail with OpenMP here ",
            "(on Debian: apt-get install libparasail-dev)")
  }
  table <- as.data.frame(do.call(rbind, rows), stringsAsFactors = FALSE)
  names(table) <- c("what", "threads", "seconds")
  table$seconds <- as.numeric(table$seconds)
  cat("| what | threads | seconds | pairs/s | Mcells/s |\n| --- | ---: | ---: | ---: | ---: |\n")
  for (i in seq_len(nrow(table)))
    cat(sprintf("| %s | %s | %.3f | %.0f | %.0f |\n", table$what[i], table$threads[i],
                table$seconds[i], count / table$seconds[i], cells / table$seconds[i] / 1e6))
  quit(save = "no")
}

stop("usage: Rscript bench/crew.R long [N] [CORES] [ROUNDS] | pairs [COUNT] [THREADS] [CORES]")
