# What the compiled engine reads of a model: log-scale tables over the codes
# of nucleotideCodes, the log transitions, and the flanks of the type.

# Codes of the engine: A, C, G, T are 0 to 3, then the IUPAC ambiguity codes
# R, Y, S, W, K, M, B, D, H, V and N, each standing for the bases it names.
nucleotideCodes <- c(A = "A", C = "C", G = "G", T = "T", R = "AG", Y = "CT", S = "CG",
                     W = "AT", K = "GT", M = "AC", B = "CGT", D = "AGT", H = "ACT",
                     V = "ACG", N = "ACGT")

# Which of A, C, G and T each code stands for: a 4 x 15 matrix of 0 and 1.
codeBases <- local({
  bases <- c("A", "C", "G", "T")
  x <- vapply(strsplit(nucleotideCodes, ""), function(b) as.numeric(bases %in% b), numeric(4))
  dimnames(x) <- list(bases, names(nucleotideCodes))
  x
})

alignmentTypes <- c("global", "local", "global-local")

# The numbers the engine takes for a model, a type and a scale.
# - eM (15 x 15, rows seq1), eI and eD (15): log emissions of M, I and D. A
#   code stands for the event that the base is one of those it names, so its
#   probability sums over them.
# - fX, fY (15): the log emission of a flank base of seq1 and of seq2.
# - trans: log transitions by the state they leave, MM, MI, MD, IM, II, DM
#   and DD, as the expected counts come back, then End (log tau). Begin
#   moves as M does.
# - flank: log eta (leaving a flank) and log(1 - eta) (staying in it); not
#   read for the global type.
# - type: 0 global, 1 local, 2 global-local.
# On the log-odds scale every emission is divided by the background of the
# bases it emits, so eI, eD, fX and fY are 0, and a score is the log
# probability less the log background of every base of both sequences.
engineTables <- function(model, type = "global", scale = c("logodds", "log"), eta = NULL) {
  scale <- match.arg(scale)
  type <- match(type, alignmentTypes) - 1L
  q <- as.vector(model$background %*% codeBases)
  joint <- crossprod(codeBases, model$emission %*% codeBases)
  eM <- log(joint)
  eI <- log(q)
  if (scale == "logodds") {
    eM <- eM - outer(eI, eI, "+")
    eI <- numeric(length(q))
  }
  trans <- log(moveProbabilities(model))[c("MM", "MI", "MD", "IM", "II", "DM", "DD", "End")]
  if (is.null(eta)) eta <- 0.5
  list(eM = unname(eM), eI = eI, eD = eI, fX = eI, fY = eI, trans = trans,
       flank = c(exit = log(eta), loop = log1p(-eta)), type = type)
}

# The eight move probabilities of a model: MM, MI, MD, II, IM, DD, DM and
# End. The three that return to M are the complements of the others, and a
# complement within rounding of 0 is 0:
# epsilonD = 0.9 with tau = 0.1 means that D never returns to M, though
# 1 - 0.9 - 0.1 is -2.8e-17 in doubles. pairHMM() refuses a model whose
# complements are below 0 by more than rounding, so none is left below 0.
moveProbabilities <- function(model) {
  m <- model
  p <- c(MM = 1 - m$deltaI - m$deltaD - m$tau, MI = m$deltaI, MD = m$deltaD, II = m$epsilonI,
         IM = 1 - m$epsilonI - m$tau, DD = m$epsilonD, DM = 1 - m$epsilonD - m$tau, End = m$tau)
  rest <- c("MM", "IM", "DM")
  p[rest][abs(p[rest]) <= complementRounding] <- 0
  p
}

# The largest error of 1 - a - b - c in doubles, for a, b and c in [0, 1]:
# three roundings of half an epsilon each, and as much again for the
# rounding of the decimal values a user writes.
complementRounding <- 4 * .Machine$double.eps

# The best path of each pair, in one compiled call on `threads` threads.
# - seqs1, seqs2: lists of raw vectors of codes (see nucleotideCodes), each
#   sequence once, or strings as engineSequences() gives them; index1,
#   index2: for each pair, the (1-based) sequence of each list, so that one
#   sequence recycled against many is passed once.
# - tables: engineTables() of the model, type and scale.
# Returns a list of columns, one element per pair: score (on the tables'
# scale), path (a string of M, I and D over the core only), start1, end1,
# start2, end2 (the core's span; an empty core has start = end + 1), and the
# counts of matches (equal codes), mismatches, I and D columns.
# - report: NULL, or a function that the call gives, now and then while it
#   runs, the share of its work done so far (a number in (0, 1]).
engineAlign <- function(seqs1, index1, seqs2, index2, tables, threads = 1L, report = NULL) {
  .Call(`_varloHMM_viterbi`, seqs1, as.integer(index1), seqs2, as.integer(index2), tables,
        threads, report)
}

# Sequences for the engine's routines: codes as they are, or strings checked
# against a byte table (see encodeSequences()) with that table, which the
# routine reads them through.
engineSequences <- function(seqs, table) {
  if (!is.character(seqs)) return(seqs)
  attr(seqs, "byteCodes") <- table
  seqs
}
