# The compiled probabilities of the model, on the arguments engineAlign()
# takes (see engine.R): lists of raw code vectors, the 1-based index of each
# pair's sequences, engineTables() and a number of threads.

# The forward log-likelihood of each pair, summed over every path, on the
# tables' scale (natural logs on "log"; on "logodds" less the log background
# of every base of both sequences).
engineLogLik <- function(seqs1, index1, seqs2, index2, tables, threads = 1L) {
  .Call(`_varloHMM_loglik`, seqs1, as.integer(index1), seqs2, as.integer(index2), tables,
        threads)
}

# The same as columns of an engine of alignPairs() (see alignColumns()):
# logLik, one a pair; the forward reports no progress.
engineForward <- function(seqs1, index1, seqs2, index2, tables, threads = 1L, report = NULL)
  list(logLik = engineLogLik(seqs1, index1, seqs2, index2, tables, threads))

# Expected counts given the pairs, summed over them: trans (MM, MI, MD, IM,
# II, DM, DD; Begin counted as M), M (15 x 15 by codes, rows seq1), I and D
# (15 each), with logLik, the forward log-likelihood of each pair. A pair
# the model cannot emit (logLik -Inf) adds no counts.
engineCounts <- function(seqs1, index1, seqs2, index2, tables, threads = 1L) {
  .Call(`_varloHMM_counts`, seqs1, as.integer(index1), seqs2, as.integer(index2), tables,
        threads)
}

# The posteriors of M, I and D at every cell of one pair, as (n + 1) x
# (m + 1) matrices (row i + 1 is x_i, column j + 1 is y_j), with logLik.
# With a threshold, only the cells whose posterior is at least it: i, j
# (from 0), state (0 M, 1 I, 2 D) and posterior, by state and column.
enginePosteriorGrid <- function(seqs1, index1, seqs2, index2, tables, threshold = NULL) {
  .Call(`_varloHMM_posterior`, seqs1, as.integer(index1), seqs2, as.integer(index2), tables,
        threshold)
}

# The maximum expected accuracy path of each pair: the columns of
# engineAlign() (score on the tables' scale, path, the span, the counts),
# then confidence, the posterior of each column of the path (a list of
# numeric vectors), and meanConfidence, its mean (NA for an empty core).
# report is as engineAlign() takes it.
enginePosterior <- function(seqs1, index1, seqs2, index2, tables, threads = 1L,
                            report = NULL) {
  .Call(`_varloHMM_decode`, seqs1, as.integer(index1), seqs2, as.integer(index2), tables,
        threads, report)
}
