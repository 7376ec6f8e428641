# Mapping qualities of reads placed on references: how sure the model is,
# given the read and the reference, that the read comes from where its
# alignment puts it.
#
# The placement is the reported core's span on the reference widened on
# each side by placementSlack() bases, the window. The posterior p that
# the core lies within the window is the forward mass of the cores inside
# it over the mass of all alignments (on both strands for strand = "both"). A
# forward over the window alone gives the first: a flank base costs
# (1 - eta) q(x) in either sequence, so a core inside the window has, in
# the whole reference, its probability in the window times (1 - eta) for
# each base outside it (the background of those bases cancels on the
# log-odds scale). Only the local type's empty core does not scale so,
# being counted once a cell of the grid: it places nothing, so the
# window's empty cores, (w + 1)(m + 1) eta^4 (1 - eta)^(w + m) tau on a
# window of w bases and a read of m, are taken out of its mass and the
# whole reference's stay in the total.

# Bases beyond the reported span on each side within which a core is still
# in the same place: 10, as an alignment of the ends may shift a few, and
# more where gaps are long. A core may open or close with a run of I (bases
# of the reference against a gap) that places the read no differently; a
# run of d has about eps^d the mass of the flank it replaces, so the window
# reaches past the runs of more than 1e-8 of it, well below the 1e-6 that
# the cap resolves.
placementSlack <- function(model)
  max(10, ceiling(log(1e-8) / log(model$epsilonI)))
mapqCap <- 60L

# The result with its mapq column after the strand (and the cigar where
# there is one): -10 log10(1 - p), capped at mapqCap and rounded, NA where
# no read is placed.
withMapq <- function(x, model, strand, threads, chunkSize, BPPARAM, call) {
  logP <- placementLogProb(x, model, strand == "both", threads, chunkSize, BPPARAM, call)
  q <- -10 * log10(-expm1(pmin(logP, 0)))
  mapq <- as.integer(round(pmin(q, mapqCap)))
  columns <- unclass(x)
  at <- match(if (is.null(x$cigar)) "strand" else "cigar", names(columns))
  kept <- attributes(x)
  columns <- c(columns[seq_len(at)], list(mapq = mapq), columns[-seq_len(at)])
  kept$names <- names(columns)
  attributes(columns) <- kept
  columns
}

# The natural log of p for each row of an alignPairs() result, NA for the
# global type and the rows whose core holds no base of the reference. The
# forwards run as the alignment ran (alignColumns()), with its flank
# parameter, on the log-odds scale.
placementLogProb <- function(x, model, both, threads = 1L, chunkSize = NULL, BPPARAM = NULL,
                             call = sys.call(-1), slack = placementSlack(model)) {
  out <- rep(NA_real_, nrow(x))
  type <- attr(x, "type")
  rows <- which(placedRows(x))
  if (type == "global" || !length(rows)) return(out)
  s <- attr(x, "sequences")
  eta <- attr(x, "eta")
  index1 <- s$index1[rows]
  index2 <- s$index2[rows]
  size <- nchar(s$seqs1, "bytes")[index1]
  from <- pmax(1L, x$start1[rows] - slack)
  to <- pmin(size, x$end1[rows] + slack)
  windows <- substring(s$seqs1[index1], from, to)
  k <- length(rows)
  distinct2 <- length(s$seqs2)
  # The reads as aligned against the whole reference and the window, and
  # for both strands the other strand against the whole.
  pairs <- list(seqs1 = c(s$seqs1, windows),
                index1 = c(index1, if (both) index1, length(s$seqs1) + seq_len(k)),
                seqs2 = c(s$seqs2, if (both) reverseComplementStrings(s$seqs2)),
                index2 = c(index2, if (both) index2 + distinct2, index2), table = s$table)
  columns <- alignColumns(pairs, model, type, scale = "logodds", decode = "forward",
                          threads = threads, chunkSize = chunkSize, BPPARAM = BPPARAM,
                          eta = eta, call = call)
  ll <- columns$logLik
  last <- length(ll) - k + seq_len(k)
  total <- ll[seq_len(k)]
  if (both) {
    # The two strands' reads differ in background where it is not uniform.
    read <- attr(columns, "background")[[2]]
    other <- ll[k + seq_len(k)] + read[k + seq_len(k)] - read[seq_len(k)]
    high <- pmax(total, other)
    total <- high + log(exp(total - high) + exp(other - high))
  }
  inside <- ll[last]
  if (type == "local") {
    w <- to - from + 1
    m <- nchar(s$seqs2, "bytes")[index2]
    empty <- log((w + 1) * (m + 1)) + 4 * log(eta) + (w + m) * log1p(-eta) + log(model$tau)
    # Where rounding leaves the empty cores all the mass, p is 0.
    inside <- inside + log1p(-exp(pmin(empty - inside, 0)))
  }
  out[rows] <- inside + (size - (to - from + 1)) * log1p(-eta) - total
  out
}
