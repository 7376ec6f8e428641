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

local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(me), "alternate.R"))
})
kernel <- if (length(args) >= 4) args[4] else "best"
alternateBuilds(args[1:2], if (length(args) >= 3) as.integer(args[3]) else 3L,
                c(paste0("VARLOHMM_KERNEL=", kernel), "VARLO_THREADS=1"),
                paste0("kernel ", kernel, ", each the best of 2 runs, "))
