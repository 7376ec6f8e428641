# A plain implementation of the model on full matrices, written for
# clarity: the recursion cell by cell, every choice a strict '>' that fails
# on a tie or a NaN, the path walked back from the last cell to the start
# cell. The package must agree with it bit for bit.
reference_varlo <- function(seq1, seq2, tau, emissionM, emissionI, emissionD,
                            deltaI, deltaD, epsilonI, epsilonD) {
  codes <- function(s) {
    b <- as.integer(charToRaw(s))
    ifelse(b == 65L, 0L, ifelse(b == 67L, 1L, ifelse(b == 71L, 2L, ifelse(b == 84L, 3L, 4L))))
  }
  gt <- function(a, b) isTRUE(a > b)
  c1 <- codes(seq1)
  c2 <- codes(seq2)
  n <- length(c1)
  m <- length(c2)
  floor <- -10000
  VM <- VI <- VD <- TM <- TI <- TD <- matrix(0, n + 1, m + 1)
  VM[1, ] <- VI[1, ] <- VD[1, ] <- floor
  VM[, 1] <- VI[, 1] <- VD[, 1] <- floor
  VI[2, 2] <- VD[2, 2] <- floor
  suppressWarnings({
    lMM <- log(1 - deltaI - deltaD - tau)
    lIM <- log(1 - epsilonI - tau)
    lDM <- log(1 - epsilonD - tau)
    lMI <- log(deltaI)
    lII <- log(epsilonI)
    lMD <- log(deltaD)
    lDD <- log(epsilonD)
    lt <- log(tau)
  })
  for (i in seq_len(n)) for (j in seq_len(m)) {
    a <- i + 1
    b <- j + 1
    if (i == 1 && j == 1) {
      VM[a, b] <- 0
      TM[a, b] <- 1
      next
    }
    fM <- lMM + VM[a - 1, b - 1]
    fI <- lIM + VI[a - 1, b - 1]
    fD <- lDM + VD[a - 1, b - 1]
    t <- if (gt(fM, fI)) fM else fI
    VM[a, b] <- emissionM[c1[i] + 1, c2[j] + 1] + (if (gt(t, fD)) t else fD)
    TM[a, b] <- if (gt(fM, fI)) (if (gt(fM, fD)) 1 else 3)
                else if (gt(fM, fD)) 2 else if (gt(fI, fD)) 2 else 3
    fM <- lMI + VM[a - 1, b]
    fI <- lII + VI[a - 1, b]
    VI[a, b] <- (if (gt(fM, fI)) fM else fI) + emissionI[c1[i] + 1]
    TI[a, b] <- if (gt(fM, fI)) 1 else 2
    fM <- lMD + VM[a, b - 1]
    fD <- lDD + VD[a, b - 1]
    VD[a, b] <- (if (gt(fM, fD)) fM else fD) + emissionD[c2[j] + 1]
    TD[a, b] <- if (gt(fM, fD)) 1 else 3
  }
  x <- VM[n + 1, m + 1]
  y <- VI[n + 1, m + 1]
  z <- VD[n + 1, m + 1]
  best <- if (gt(y, z)) (if (gt(x, y)) x else y)
          else if (gt(x, y)) (if (gt(x, z)) x else z) else z
  state <- if (gt(x, y)) (if (gt(x, z)) 1 else 3)
           else if (gt(x, z)) 2 else if (gt(y, z)) 2 else 3
  # Walk back by the pointer of the current state; stop on the start cell,
  # or where the step would leave the inner cells.
  states <- integer(0)
  i <- n
  j <- m
  repeat {
    states <- c(state, states)
    if (i == 1 && j == 1) break
    if (state == 1) {
      if (i < 2 || j < 2) break
      state <- TM[i + 1, j + 1]
      i <- i - 1
      j <- j - 1
    } else if (state == 2) {
      if (i < 2) break
      state <- TI[i + 1, j + 1]
      i <- i - 1
    } else {
      if (j < 2) break
      state <- TD[i + 1, j + 1]
      j <- j - 1
    }
  }
  list(V = lt + best, path = c("M", "I", "D")[states],
       matrices = list(VM = VM, VI = VI, VD = VD, TM = TM, TI = TI, TD = TD))
}

# The parameters of the worked examples: 4 x 4 tables, A, C, G and T only.
example_args <- function(seq1, seq2) {
  emissionM <- matrix(log(0.05 / 3), 4, 4)
  diag(emissionM) <- log(0.2)
  list(seq1 = seq1, seq2 = seq2, tau = 0.1, emissionM = emissionM,
       emissionI = rep(log(0.25), 4), emissionD = rep(log(0.25), 4),
       deltaI = 0.1, deltaD = 0.1, epsilonI = 0.3, epsilonD = 0.3)
}

# 5 x 5 tables, so that any byte may occur.
any_byte_args <- function(seq1, seq2) {
  args <- example_args(seq1, seq2)
  args$emissionM <- matrix(log(0.04), 5, 5)
  diag(args$emissionM) <- log(0.16)
  args$emissionI <- args$emissionD <- rep(log(0.2), 5)
  args
}

# Scores agree when their bits do: NA and NaN, and NaNs of other payloads,
# are different results.
bits <- function(x) writeBin(x, raw())

# The score of a given path, from the path alone: where it starts, then the
# transition into each column and the column's emission, added in the order
# the model adds them. It knows nothing of the recursion, so a path that is
# not the one V was found for, or that the grid cannot hold, scores other
# than V. A path that starts elsewhere than in M at the start cell enters
# from the score floor on the border (or stands on the floor of the start
# cell's gap states).
rescore_path <- function(path, seq1, seq2, tau, emissionM, emissionI, emissionD,
                         deltaI, deltaD, epsilonI, epsilonD) {
  codes <- function(s) match(as.integer(charToRaw(s)), c(65L, 67L, 71L, 84L), nomatch = 5L)
  c1 <- codes(seq1)
  c2 <- codes(seq2)
  floor <- -10000
  t <- suppressWarnings(c(
    MM = log(1 - deltaI - deltaD - tau), IM = log(1 - epsilonI - tau),
    DM = log(1 - epsilonD - tau), MI = log(deltaI), II = log(epsilonI), MD = log(deltaD),
    DD = log(epsilonD), ID = -Inf, DI = -Inf))
  best <- function(x) Reduce(function(a, b) if (isTRUE(a > b)) a else b, x)
  s <- path[1]
  i <- length(c1) - sum(path != "D") + (s != "D")
  j <- length(c2) - sum(path != "I") + (s != "I")
  if (i < 1 || j < 1) return(NA_real_)
  V <- if (i == 1 && j == 1) {
    if (s == "M") 0 else floor
  } else switch(s,
    M = emissionM[c1[i], c2[j]] + best(t[c("MM", "IM", "DM")] + floor),
    I = best(t[c("MI", "II")] + floor) + emissionI[c1[i]],
    D = best(t[c("MD", "DD")] + floor) + emissionD[c2[j]])
  for (k in seq_along(path)[-1]) {
    p <- s
    s <- path[k]
    if (s != "D") i <- i + 1
    if (s != "I") j <- j + 1
    step <- t[[paste0(p, s)]]
    V <- switch(s,
      M = emissionM[c1[i], c2[j]] + (step + V),
      I = (step + V) + emissionI[c1[i]],
      D = (step + V) + emissionD[c2[j]])
  }
  if (i != length(c1) || j != length(c2)) return(NA_real_)
  log(tau) + V
}

# Whether V must equal the score of its path: with no NaN anywhere, and no
# +Inf to meet a -Inf, the value the recursion keeps is always the one its
# pointer names (a NaN can part them).
rescorable <- function(args) {
  scores <- c(args$emissionM, args$emissionI, args$emissionD)
  p <- unlist(args[c("tau", "deltaI", "deltaD", "epsilonI", "epsilonD")])
  derived <- c(p, 1 - p[["deltaI"]] - p[["deltaD"]] - p[["tau"]], 1 - p[["epsilonI"]] - p[["tau"]],
               1 - p[["epsilonD"]] - p[["tau"]])
  !anyNA(scores) && all(scores < Inf) && !anyNA(derived) && all(derived >= 0)
}

# The score of a result's own path, for the random loops.
expect_path_scores_V <- function(got, args, info = NULL) {
  if (!rescorable(args)) return(invisible())
  expect_identical(bits(do.call(rescore_path, c(list(got$path), args))), bits(got$V), info = info)
}
