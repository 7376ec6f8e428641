# Pairs aligned by the workers of a BiocParallel back-end. The shares are
# those of a future plan (planShares()), one a worker, and go through
# BiocParallel::bplapply(); each worker aligns its share as alignLocally()
# aligns pairs in this process, on its own threads. A worker's progress
# cannot reach this process's handlers, so the call's steps are reported
# here, once the shares are back.
alignOnBiocParallel <- function(pairs, engine, tables, threads, chunkSize, progress, BPPARAM) {
  n <- length(pairs$index1)
  shares <- planShares(pairs, max(1L, min(n, BiocParallel::bpnworkers(BPPARAM))))
  parts <- BiocParallel::bplapply(shares, alignShare, chunkSize = chunkSize, engine = engine,
                                  tables = tables, threads = threads, BPPARAM = BPPARAM)
  if (!is.null(progress)) progress(amount = progressSteps)
  if (any(vapply(parts, is.null, NA))) return(NULL)
  joinColumns(parts)
}

# One share, aligned in a worker: `chunkSize` pairs to a compiled call, by
# default the whole share; `threads` NULL leaves the worker its own default
# (see threadDefault()).
alignShare <- function(share, chunkSize, engine, tables, threads) {
  size <- if (is.null(chunkSize)) length(share$index1) else chunkSize
  alignLocally(share, size, engine, tables, threads, NULL)
}
