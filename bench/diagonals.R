# The anti-diagonal passes of one long pair, two builds side by side: the
# forward with its bounding backward (pairLogLik), the expected counts and
# the posteriors, of every type, timed in fresh processes that alternate
# between the two libraries, one thread each.
#
#   Rscript bench/diagonals.R LIB_A LIB_B [ROUNDS] [KERNEL]
#
# KERNEL (best, avx2 or portable) is set as VARLOHMM_KERNEL in both. Each
# figure is the best over the rounds, in nanoseconds a cell; the last
# column is B's time over A's.
args <- commandArgs(TRUE)
child <- identical(args[1], "--child")
if (!child && length(args) < 2)
  stop("usage: Rscript bench/diagonals.R LIB_A LIB_B [ROUNDS] [KERNEL]")

if (child) {
  suppressPackageStartupMessages(library(varloHMM))
  set.seed(7)
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  # Half of y is x's, the rest unrelated: 9000 x 9000, past the lanes' 4096.
  x <- dna(9000)
  y <- paste0(substr(x, 1, 4500), dna(4300), substr(x, 8801, 9000))
  model <- pairHMM()
  p <- varloHMM:::encodePairs(x, y, TRUE, "refuse", NULL)
  cells <- as.numeric(nchar(x)) * nchar(y)
  tasks <- list()
  for (type in c("global", "local", "global-local")) {
    local({
      tb <- varloHMM:::engineTables(model, type, "log")
      ty <- type
      tasks[[paste("pairLogLik,", ty)]] <<- list(cells, function()
        pairLogLik(x, y, model, ty, threads = 1))
      tasks[[paste("counts,", ty)]] <<- list(cells, function()
        varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L, tb, 1L))
    })
  }
  tasks[["posteriorMatrix 6000^2, global"]] <- list(36e6, function()
    posteriorMatrix(substr(x, 1, 6000), substr(y, 1, 6000), model))
  for (name in names(tasks)) {
    f <- tasks[[name]][[2]]
    t <- min(vapply(1:2, function(k) system.time(f())[["elapsed"]], 0))
    cat(sprintf("%s\t%.6f\t%.0f\n", name, t, tasks[[name]][[1]]))
  }
  quit(save = "no")
}

libs <- normalizePath(args[1:2])
rounds <- if (length(args) >= 3) as.integer(args[3]) else 3L
kernel <- if (length(args) >= 4) args[4] else "best"
me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
run <- function(lib) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(me), "--child"), stdout = TRUE,
                 env = c(paste0("R_LIBS=", paste(c(lib, .libPaths()), collapse = ":")),
                         paste0("VARLOHMM_KERNEL=", kernel), "VARLO_THREADS=1"))
  parts <- strsplit(out, "\t", fixed = TRUE)
  data.frame(task = vapply(parts, `[`, "", 1), time = as.numeric(vapply(parts, `[`, "", 2)),
             cells = as.numeric(vapply(parts, `[`, "", 3)))
}
best <- NULL
for (r in seq_len(rounds)) {
  for (k in 1:2) {
    got <- run(libs[k])
    got$build <- k
    best <- if (is.null(best)) got else rbind(best, got)
  }
}
agg <- aggregate(time ~ task + build + cells, best, min)
a <- agg[agg$build == 1, ]
b <- agg[agg$build == 2, ]
b <- b[match(a$task, b$task), ]
order <- match(unique(best$task), a$task)
cat(sprintf("A: %s\nB: %s\nkernel %s, best of %d alternating rounds (each the best of 2 runs), 1 thread, ns a cell\n\n",
            libs[1], libs[2], kernel, rounds))
cat(sprintf("%-34s %8s %8s %7s\n", "task", "A", "B", "B/A"))
for (i in order)
  cat(sprintf("%-34s %8.3f %8.3f %7.3f\n", a$task[i], 1e9 * a$time[i] / a$cells[i],
              1e9 * b$time[i] / b$cells[i], b$time[i] / a$time[i]))
