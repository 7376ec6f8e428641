# Pairs aligned on a future plan. The calling process checks and encodes
# the pairs, cuts them into one share a worker, and sends each worker its
# share once, in one future: the distinct sequences its pairs use, as the
# checked strings (or codes) they are, and their indices. The worker aligns
# the share as the calling process would align all of it (alignLocally()),
# on its own threads, and sends back columns, which are joined once.
# Strings cost the worker more to read than one block of bytes would, but
# packing them costs this process as much again, and its collections of
# garbage more.

# Whether a plan other than the sequential one is set. Inside a future the
# plan is the nested one, sequential unless the user set another.
onFuturePlan <- function() isNamespaceLoaded("future") && !inherits(future::plan(), "sequential")

# Sends each worker its share, in one future a worker. `chunkSize` pairs go
# to one compiled call in the worker, by default its whole share; `threads`
# NULL leaves each worker its own default (see threadDefault()).
launchShares <- function(pairs, engine, tables, threads, chunkSize, progress) {
  n <- length(pairs$index1)
  workers <- future::nbrOfWorkers()
  # A scheduler's plan may have no bound on its workers: then a share is a
  # chunk.
  count <- if (is.finite(workers)) workers
           else ceiling(n / if (is.null(chunkSize)) 10000 else chunkSize)
  lapply(planShares(pairs, min(n, count)), function(share) {
    size <- if (is.null(chunkSize)) length(share$index1) else chunkSize
    future::future(alignLocally(share, size, engine, tables, threads, progress, share$steps),
                   globals = list(alignLocally = alignLocally, share = share, size = size,
                                  engine = engine, tables = tables, threads = threads,
                                  progress = progress),
                   packages = "varloHMM", seed = FALSE)
  })
}

# The columns of the shares joined, or NULL where a worker's call was
# interrupted and has no result.
collectShares <- function(futures) {
  parts <- future::value(futures)
  if (any(vapply(parts, is.null, NA))) return(NULL)
  joinColumns(parts)
}

# Cuts the pairs into `count` runs of consecutive rows of about equal work,
# each a set of pairs as encodePairs() gives them, with the distinct
# sequences it uses (a recycled reference once in each), and with its steps
# of progress.
planShares <- function(pairs, count) {
  work <- cumsum(pairWork(pairs))
  n <- length(work)
  ends <- unique(c(findInterval(work[n] * seq_len(count - 1) / count, work), n))
  ends <- ends[ends > 0]
  starts <- c(1L, ends[-length(ends)] + 1L)
  steps <- diff(c(0, round(work[ends] / work[n] * progressSteps)))
  # Where each pair has sequences of its own, in order, as with distinct
  # reads, a share's are a run of them.
  own <- function(seqs, index) length(seqs) == n && all(index == seq_len(n))
  own1 <- own(pairs$seqs1, pairs$index1)
  own2 <- own(pairs$seqs2, pairs$index2)
  side <- function(seqs, index, rows, own) {
    if (own) return(list(seqs = seqs[rows], index = seq_along(rows)))
    index <- index[rows]
    mine <- unique(index)
    list(seqs = seqs[mine], index = match(index, mine))
  }
  lapply(seq_along(ends), function(k) {
    rows <- starts[k]:ends[k]
    x <- side(pairs$seqs1, pairs$index1, rows, own1)
    y <- side(pairs$seqs2, pairs$index2, rows, own2)
    list(seqs1 = x$seqs, index1 = x$index, seqs2 = y$seqs, index2 = y$index,
         table = pairs$table, steps = steps[k])
  })
}
