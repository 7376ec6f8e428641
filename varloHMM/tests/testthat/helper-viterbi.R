# A plain Viterbi of the model on full matrices, written for clarity, that
# the engine must match bit for bit. x and y are integer codes 0..14, tables
# what engineTables() gives.
# - Cells run row by row, each row left to right, rows and columns from 0.
# - W = max(MM + VM*, IM + VI, DM + VD), X = max(MI + VM*, II + VI) and
#   VD's max(MD + VM*, DD + VD) are chains of strict '>' in that order, a
#   tie going to the later candidate; VM = eM + W, VI = X + eI,
#   VD = max + eD.
# - Begin folds into M (VM* = VM > B ? VM : B, a tie starting the path) only
#   where it can start one: global (0, 0), global-local column 0, local all.
# - End is scanned where it can be reached (global (n, m), global-local
#   column m, local all), each cell in the order VM*, VI, VD, the candidate
#   (V + End) + E replacing the best when it is at least as good.
# - Flanks: P(0) = exit, P(i) = (P(i - 1) + loop) + f(c_i); the suffix
#   S(n) = exit, S(i) = (S(i + 1) + loop) + f(c_{i + 1}); local B = PX + PY
#   and E = SX + SY, global-local B(i, 0) = PX(i) and E(i, m) = SX(i).
reference_viterbi <- function(x, y, tables) {
  n <- length(x)
  m <- length(y)
  tr <- tables$trans
  type <- tables$type
  exit <- tables$flank[["exit"]]
  loop <- tables$flank[["loop"]]
  flanks <- function(s, f) {
    k <- length(s)
    P <- S <- numeric(k + 1)
    P[1] <- exit
    for (i in seq_len(k)) P[i + 1] <- (P[i] + loop) + f[s[i] + 1]
    S[k + 1] <- exit
    for (i in rev(seq_len(k))) S[i] <- (S[i + 1] + loop) + f[s[i] + 1]
    list(P = P, S = S)
  }
  fx <- flanks(x, tables$fX)
  fy <- flanks(y, tables$fY)
  folds <- function(i, j) switch(type + 1, i == 0 && j == 0, TRUE, j == 0)
  begin <- function(i, j) switch(type + 1, 0, fx$P[i + 1] + fy$P[j + 1], fx$P[i + 1])
  ends <- function(i, j) switch(type + 1, i == n && j == m, TRUE, j == m)
  endScore <- function(i, j) switch(type + 1, 0, fx$S[i + 1] + fy$S[j + 1], fx$S[i + 1])
  VM <- VI <- VD <- matrix(-Inf, n + 1, m + 1)
  TM <- TI <- TD <- BG <- matrix(0L, n + 1, m + 1)
  best <- -Inf
  bi <- bj <- bs <- 0
  for (i in 0:n) for (j in 0:m) {
    a <- i + 1
    b <- j + 1
    vm <- -Inf
    if (i >= 1 && j >= 1) {
      wM <- tr[["MM"]] + VM[a - 1, b - 1]
      wI <- tr[["IM"]] + VI[a - 1, b - 1]
      wD <- tr[["DM"]] + VD[a - 1, b - 1]
      bMI <- if (wM > wI) wM else wI
      vm <- tables$eM[x[i] + 1, y[j] + 1] + (if (bMI > wD) bMI else wD)
      TM[a, b] <- if (bMI > wD) (if (wM > wI) 1L else 2L) else 3L
    }
    if (i >= 1) {
      xM <- tr[["MI"]] + VM[a - 1, b]
      xI <- tr[["II"]] + VI[a - 1, b]
      VI[a, b] <- (if (xM > xI) xM else xI) + tables$eI[x[i] + 1]
      TI[a, b] <- if (xM > xI) 1L else 2L
    }
    if (j >= 1) {
      dM <- tr[["MD"]] + VM[a, b - 1]
      dD <- tr[["DD"]] + VD[a, b - 1]
      VD[a, b] <- (if (dM > dD) dM else dD) + tables$eD[y[j] + 1]
      TD[a, b] <- if (dM > dD) 1L else 3L
    }
    VM[a, b] <- vm
    if (folds(i, j)) {
      B <- begin(i, j)
      if (!(vm > B)) {
        VM[a, b] <- B
        BG[a, b] <- 1L
      }
    }
    if (ends(i, j)) {
      v <- c(VM[a, b], VI[a, b], VD[a, b])
      for (s in 1:3) {
        cand <- (v[s] + tr[["End"]]) + endScore(i, j)
        if (cand >= best) {
          best <- cand
          bi <- i
          bj <- j
          bs <- s
        }
      }
    }
  }
  # The walk back: M ends where Begin holds it, or at the border.
  path <- character(0)
  i <- bi
  j <- bj
  s <- bs
  repeat {
    a <- i + 1
    b <- j + 1
    if (s == 1) {
      if (BG[a, b] == 1L || i == 0 || j == 0) break
      path <- c("M", path)
      s <- TM[a, b]
      i <- i - 1
      j <- j - 1
    } else if (s == 2) {
      if (i == 0) break
      path <- c("I", path)
      s <- TI[a, b]
      i <- i - 1
    } else {
      if (j == 0) break
      path <- c("D", path)
      s <- if (TD[a, b] == 1L) 1L else 3L
      j <- j - 1
    }
  }
  list(score = best, path = paste(path, collapse = ""), start1 = i + 1, end1 = bi,
       start2 = j + 1, end2 = bj)
}

# A to T as codes 0 to 3 (the bench and tests need no more).
encode_acgt <- function(s) lapply(s, function(x) as.raw(match(strsplit(x, "")[[1]], c("A", "C", "G", "T")) - 1L))
