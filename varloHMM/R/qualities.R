# Base qualities of reads. A read base is the true base seen through a
# sequencing channel that errs with probability e = 10^(-Q/10) at Phred
# quality Q: P(observed b | true b') is 1 - e for b = b' and e/3 for each of
# the three others. The pair emission of (x, b) is then
# sum over b' of p(x, b') P(b | b'), and the background of b, which the gap
# and flank states emit and the log-odds scale divides by, is
# sum over b' of q(b') P(b | b'). Both stay distributions over the observed
# bases, so the log-odds scores stay log ratios of probabilities. An IUPAC
# code observed stands, as without qualities, for the event that the base
# seen is one of those it names: its probabilities sum over them. So N,
# which names all four, has the same emissions at every quality: it tells
# nothing, as without qualities.
#
# The engine scores qualities in classes: Phred 0 to 4, 5 to 9, ..., 35 to
# 39, each at its middle value (2, 7, ..., 37), and 40 and above at 40.
# The model without qualities is the limit of Q to infinity, which no class
# reaches: at Q40 (e = 1e-4) a score moves by a few ten-thousandths a base
# (see ?alignPairs).

# The Phred value at which each class is scored.
qualityLevels <- c(seq(2, 37, by = 5), 40)

# The class of every byte of a Phred+33 string, 0-based; 255 refuses the
# bytes outside ! (0) to ~ (93).
qualityBytes <- local({
  classes <- rep(as.raw(255L), 256)
  classes[33:126 + 1L] <- as.raw(pmin((0:93) %/% 5L, length(qualityLevels) - 1L))
  classes
})

# The channel's probabilities of each class, over the codes: `joint`, 15 x
# 15 for each class side by side (rows the codes of seq1, column
# code + 15 x class that of an observed read base), and `background`, the
# probability of each observed read code of each class.
channelProbabilities <- function(model) {
  blocks <- lapply(qualityLevels, function(phred) {
    e <- 10^(-phred / 10)
    channel <- matrix(e / 3, 4, 4)
    diag(channel) <- 1 - e
    list(joint = crossprod(codeBases, (model$emission %*% channel) %*% codeBases),
         background = as.vector((model$background %*% channel) %*% codeBases))
  })
  list(joint = do.call(cbind, lapply(blocks, `[[`, "joint")),
       background = unlist(lapply(blocks, `[[`, "background")))
}

# The tables the engine adds for reads with qualities, on the scale of the
# others (see engineTables()): readM for the pairs, readD and readY for a
# read base in D and in a flank, by scored code.
channelTables <- function(model, scale) {
  p <- channelProbabilities(model)
  readM <- log(p$joint)
  readD <- log(p$background)
  if (scale == "logodds") {
    readM <- readM - outer(log(as.vector(model$background %*% codeBases)), readD, "+")
    readD <- numeric(length(readD))
  }
  list(classes = length(qualityLevels), readM = unname(readM), readD = readD, readY = readD)
}

# Pairs whose reads come with qualities: each read given is its own
# sequence (two equal reads may differ in their qualities), with its
# Phred+33 string in quals2.
withQualities <- function(pairs, qualities, decode, mapq, call) {
  if (decode != "viterbi")
    refuse(call, "`qualities` are read by the Viterbi decode only: decode = \"", decode,
           "\" takes none")
  # The mapping quality sums the forward over placements, which reads none.
  if (mapq)
    refuse(call, "`qualities` are read by the Viterbi decode only: mapq = TRUE takes none")
  n <- length(pairs$index2)
  given <- pairs$index2[seq_len(pairs$given2)]
  pairs$quals2 <- checkQualities(qualities, sequenceLengths(pairs$seqs2)[given],
                                 "reads of `seq2`", call)
  pairs$seqs2 <- pairs$seqs2[given]
  pairs$index2 <- rep_len(seq_len(pairs$given2), n)
  pairs
}

# The pairs as the engine takes reads with qualities: seqs2 a list of raw
# vectors of scored codes, code + 15 x class.
scoredPairs <- function(pairs) {
  if (is.null(pairs$quals2) || isTRUE(pairs$scored)) return(pairs)
  pairs$seqs2 <- .Call(`_varloHMM_scoredCodes`, pairs$seqs2, pairs$table, pairs$quals2,
                       qualityBytes)
  pairs$scored <- TRUE
  pairs
}
