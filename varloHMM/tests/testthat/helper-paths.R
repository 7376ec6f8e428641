# The natural-log probability of one alignment under a model, walked
# column by column from the model's own probabilities: the flanks, Begin,
# each transition and emission of the core, End. Letters may be IUPAC
# codes, each the set of bases it names.
path_log_prob <- function(model, type, eta, x, y, path, start1, end1, start2, end2) {
  sets <- list(A = "A", C = "C", G = "G", T = "T", R = c("A", "G"), Y = c("C", "T"),
               S = c("C", "G"), W = c("A", "T"), K = c("G", "T"), M = c("A", "C"),
               B = c("C", "G", "T"), D = c("A", "G", "T"), H = c("A", "C", "T"),
               V = c("A", "C", "G"), N = c("A", "C", "G", "T"))
  q <- function(letter) sum(model$background[sets[[letter]]])
  p <- function(a, b) sum(model$emission[sets[[a]], sets[[b]]])
  x <- strsplit(x, "")[[1]]
  y <- strsplit(y, "")[[1]]
  flank <- function(bases) log(eta) + length(bases) * log(1 - eta) + sum(log(vapply(bases, q, 0)))
  lp <- 0
  if (type != "global")
    lp <- lp + flank(x[seq_len(start1 - 1)]) + flank(x[seq_along(x) > end1])
  if (type == "local")
    lp <- lp + flank(y[seq_len(start2 - 1)]) + flank(y[seq_along(y) > end2])
  m <- model
  move <- list(M = c(M = 1 - m$deltaI - m$deltaD - m$tau, I = m$deltaI, D = m$deltaD),
               I = c(M = 1 - m$epsilonI - m$tau, I = m$epsilonI, D = 0),
               D = c(M = 1 - m$epsilonD - m$tau, I = 0, D = m$epsilonD))
  state <- "M"  # Begin moves as M does
  i <- start1 - 1
  j <- start2 - 1
  for (s in strsplit(path, "")[[1]]) {
    lp <- lp + log(move[[state]][[s]])
    if (s != "D") i <- i + 1
    if (s != "I") j <- j + 1
    lp <- lp + log(switch(s, M = p(x[i], y[j]), I = q(x[i]), D = q(y[j])))
    state <- s
  }
  expect_equal(c(i, j), c(end1, end2))
  lp + log(m$tau)
}
