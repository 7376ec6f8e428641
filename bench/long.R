# One long pair of each type: the Viterbi time on 1 and on 8 threads, and
# the peak growth of the resident memory during the call, each in a fresh
# process. Two builds side by side, their runs alternating, the best of
# `reps` each, on the threads given (1 and 8 by default):
#   Rscript bench/long.R LIB_A LIB_B [reps] [n] [threads]
# Pin the runs to cores of their own (taskset) on a shared machine, e.g.
#   taskset -c 4 Rscript bench/long.R A B 3 20000 1
#   taskset -c 4-11 Rscript bench/long.R A B 3 20000 8
args <- commandArgs(TRUE)
if (length(args) >= 2 && args[1] != "--one") {
  reps <- if (length(args) >= 3) as.integer(args[3]) else 3L
  n <- if (length(args) >= 4) args[4] else "20000"
  counts <- if (length(args) >= 5) as.integer(strsplit(args[5], ",")[[1]]) else c(1L, 8L)
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  rows <- NULL
  for (type in c("global", "global-local", "local")) for (threads in counts) {
    best <- list()
    for (r in seq_len(reps)) for (lib in if (r %% 2 == 1) args[1:2] else args[2:1]) {
      out <- system2(file.path(R.home("bin"), "Rscript"),
                     c(script, "--one", lib, type, threads, n), stdout = TRUE,
                     env = paste0("R_LIBS=", lib, ":", Sys.getenv("R_LIBS")))
      t <- read.table(text = out, header = TRUE)
      best[[lib]] <- if (is.null(best[[lib]])) t else pmin(best[[lib]], t)
    }
    rows <- rbind(rows, data.frame(type = type, threads = threads,
                                   A_s = best[[args[1]]]$seconds, B_s = best[[args[2]]]$seconds,
                                   A_MB = best[[args[1]]]$MB, B_MB = best[[args[2]]]$MB))
  }
  rows$ratio <- round(rows$B_s / rows$A_s, 3)
  print(rows, row.names = FALSE)
  quit(save = "no")
}
suppressPackageStartupMessages(library(varloHMM))
ns <- asNamespace("varloHMM")
type <- args[3]
threads <- as.integer(args[4])
n <- as.integer(args[5])
set.seed(7)
dna <- function(n) as.raw(sample.int(4L, n, TRUE) - 1L)
mutate <- function(x) {
  hit <- runif(length(x)) < 0.1
  x[hit] <- as.raw(sample.int(4L, sum(hit), TRUE) - 1L)
  x[runif(length(x)) > 0.03]
}
l1 <- dna(n)
l2 <- mutate(l1)
tables <- ns$engineTables(pairHMM(), type, "logodds")
kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1])
}
before <- kb("VmRSS")
t <- system.time(ns$engineAlign(list(l1), 1L, list(l2), 1L, tables, threads))[["elapsed"]]
cat("seconds MB\n", t, " ", round((kb("VmHWM") - before) / 1024, 1), "\n", sep = "")
