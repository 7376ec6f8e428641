# The Viterbi fill on one thread, in ns a cell: 20000 homologous pairs of
# about 150 bases (the lane batches) for each type, and one global pair of
# 20000 bases (varlo's tiles). Two builds side by side, their runs
# alternating, the best of `reps` each:
#   Rscript bench/viterbi.R LIB_A LIB_B [reps]
# Each library is searched first in a fresh process of its own.
args <- commandArgs(TRUE)
if (length(args) >= 2 && args[1] != "--one") {
  reps <- if (length(args) >= 3) as.integer(args[3]) else 3L
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  best <- list()
  # The order alternates from run to run, so that neither build always
  # runs second.
  for (r in seq_len(reps)) for (lib in if (r %% 2 == 1) args[1:2] else args[2:1]) {
    out <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--one", lib), stdout = TRUE,
                   env = paste0("R_LIBS=", lib, ":", Sys.getenv("R_LIBS"), ":", paste(.libPaths(), collapse = ":")))
    t <- read.table(text = out, header = TRUE)
    best[[lib]] <- if (is.null(best[[lib]])) t else transform(t, ns = pmin(ns, best[[lib]]$ns))
  }
  a <- best[[args[1]]]
  b <- best[[args[2]]]
  print(data.frame(case = a$case, type = a$type, A = round(a$ns, 3), B = round(b$ns, 3),
                   ratio = round(b$ns / a$ns, 3)), row.names = FALSE)
  quit(save = "no")
}
suppressPackageStartupMessages(library(varloHMM))
ns <- asNamespace("varloHMM")
set.seed(7)
dna <- function(n) as.raw(sample.int(4L, n, TRUE) - 1L)
mutate <- function(x) {
  hit <- runif(length(x)) < 0.1
  x[hit] <- as.raw(sample.int(4L, sum(hit), TRUE) - 1L)
  x[runif(length(x)) > 0.03]
}
s1 <- lapply(seq_len(20000), function(k) dna(sample(140:160, 1)))
s2 <- lapply(s1, mutate)
l1 <- dna(20000)
l2 <- mutate(l1)
cells <- function(a, b) sum(as.numeric(lengths(a)) * lengths(b))
rows <- NULL
for (type in c("global", "local", "global-local")) {
  tables <- ns$engineTables(pairHMM(), type, "logodds")
  t <- system.time(ns$engineAlign(s1, seq_along(s1), s2, seq_along(s2), tables, 1L))[["elapsed"]]
  rows <- rbind(rows, data.frame(case = "20000x150", type = type, ns = 1e9 * t / cells(s1, s2)))
}
tables <- ns$engineTables(pairHMM(), "global", "logodds")
t <- system.time(ns$engineAlign(list(l1), 1L, list(l2), 1L, tables, 1L))[["elapsed"]]
rows <- rbind(rows, data.frame(case = "1x20000", type = "global", ns = 1e9 * t / cells(list(l1), list(l2))))
write.table(rows, stdout(), row.names = FALSE, quote = FALSE)
