# Plain references for the probabilities of the model, written for
# clarity: every path of a tiny pair enumerated, and the forward recursion
# over full matrices of probabilities.

# The model's probabilities over codes, as the engine reads them.
probTables <- function(model, type, eta = 0.1) {
  t <- varloHMM:::engineTables(model, type, "log", eta)
  p <- lapply(t[c("eM", "eI", "eD", "fX", "fY", "trans", "flank")], exp)
  p$type <- type
  p
}

codesOf <- function(s) match(strsplit(s, "")[[1]], names(varloHMM:::nucleotideCodes)) - 1L

# Begin and End of a core over x[(i0+1):i1] and y[(j0+1):j1]: the flanks.
flankProb <- function(p, codes, from, to, f) {
  k <- if (to > from) codes[(from + 1):to] + 1L else integer(0)
  p$flank[["exit"]] * p$flank[["loop"]]^length(k) * prod(f[k])
}
beginProb <- function(p, x, y, i0, j0) {
  switch(p$type, global = as.numeric(i0 == 0 && j0 == 0),
         "global-local" = if (j0 == 0) flankProb(p, x, 0, i0, p$fX) else 0,
         local = flankProb(p, x, 0, i0, p$fX) * flankProb(p, y, 0, j0, p$fY))
}
endProb <- function(p, x, y, i1, j1) {
  n <- length(x)
  m <- length(y)
  switch(p$type, global = as.numeric(i1 == n && j1 == m),
         "global-local" = if (j1 == m) flankProb(p, x, i1, n, p$fX) else 0,
         local = flankProb(p, x, i1, n, p$fX) * flankProb(p, y, j1, m, p$fY))
}

# Every core path over a bases of x and b of y: strings of M, I and D with
# no I next to a D.
corePaths <- function(a, b) {
  out <- character(0)
  walk <- function(path, i, j, last) {
    if (i == a && j == b) out <<- c(out, path)
    if (i < a && j < b) walk(paste0(path, "M"), i + 1, j + 1, "M")
    if (i < a && last != "D") walk(paste0(path, "I"), i + 1, j, "I")
    if (j < b && last != "I") walk(paste0(path, "D"), i, j + 1, "D")
  }
  walk("", 0, 0, "M")
  out
}

# Every path of the pair: its steps, the cells they reach, its probability,
# and the bases of x before and through its core (i0, i1).
allPaths <- function(p, x, y) {
  n <- length(x)
  m <- length(y)
  tr <- p$trans
  out <- list()
  splits <- expand.grid(i0 = 0:n, i1 = 0:n, j0 = 0:m, j1 = 0:m)
  splits <- splits[splits$i0 <= splits$i1 & splits$j0 <= splits$j1, ]
  for (s in seq_len(nrow(splits))) {
    i0 <- splits$i0[s]; i1 <- splits$i1[s]; j0 <- splits$j0[s]; j1 <- splits$j1[s]
    b <- beginProb(p, x, y, i0, j0)
    e <- endProb(p, x, y, i1, j1)
    if (b == 0 || e == 0) next
    for (path in corePaths(i1 - i0, j1 - j0)) {
      steps <- strsplit(path, "")[[1]]
      i <- i0 + cumsum(steps != "D")
      j <- j0 + cumsum(steps != "I")
      moves <- paste0(c("M", steps[-length(steps)]), steps)[seq_along(steps)]
      emit <- vapply(seq_along(steps), function(k) switch(steps[k],
        M = p$eM[x[i[k]] + 1, y[j[k]] + 1], I = p$eI[x[i[k]] + 1], D = p$eD[y[j[k]] + 1]), 0)
      prob <- b * tr[["End"]] * e * prod(tr[moves] * emit)
      out[[length(out) + 1]] <- list(steps = steps, i = i, j = j, moves = moves, prob = prob,
                                     i0 = i0, i1 = i1)
    }
  }
  out
}

# From every path of the pair: the likelihood, the posteriors of M, I and D
# at each cell, the expected transitions (Begin counted as M) and emissions
# by code, and the best sum of match posteriors that any path reaches.
enumeratePaths <- function(x, y, model, type, eta = 0.1) {
  p <- probTables(model, type, eta)
  x <- codesOf(x)
  y <- codesOf(y)
  paths <- allPaths(p, x, y)
  total <- sum(vapply(paths, `[[`, 0, "prob"))
  post <- list(M = matrix(0, length(x) + 1, length(y) + 1))
  post$I <- post$D <- post$M
  trans <- c(MM = 0, MI = 0, MD = 0, IM = 0, II = 0, DM = 0, DD = 0)
  eM <- matrix(0, 15, 15)
  eI <- eD <- numeric(15)
  for (path in paths) {
    w <- path$prob / total
    for (k in seq_along(path$steps)) {
      st <- path$steps[k]
      i <- path$i[k]
      j <- path$j[k]
      post[[st]][i + 1, j + 1] <- post[[st]][i + 1, j + 1] + w
      trans[[path$moves[k]]] <- trans[[path$moves[k]]] + w
      if (st == "M") eM[x[i] + 1, y[j] + 1] <- eM[x[i] + 1, y[j] + 1] + w
      if (st == "I") eI[x[i] + 1] <- eI[x[i] + 1] + w
      if (st == "D") eD[y[j] + 1] <- eD[y[j] + 1] + w
    }
  }
  accuracy <- vapply(paths, function(path) {
    isM <- path$steps == "M"
    sum(post$M[cbind(path$i[isM], path$j[isM]) + 1])
  }, 0)
  list(logLik = log(total), post = post, trans = trans, M = eM, I = eI, D = eD,
       bestAccuracy = max(accuracy))
}

# The forward recursion on full matrices of probabilities, cell by cell.
plainForward <- function(x, y, model, type, eta = 0.1) {
  p <- probTables(model, type, eta)
  x <- codesOf(x)
  y <- codesOf(y)
  n <- length(x)
  m <- length(y)
  tr <- p$trans
  B <- E <- fM <- fI <- fD <- matrix(0, n + 1, m + 1)
  for (i in 0:n) for (j in 0:m) {
    B[i + 1, j + 1] <- beginProb(p, x, y, i, j)
    E[i + 1, j + 1] <- endProb(p, x, y, i, j)
  }
  S <- function(i, j) fM[i + 1, j + 1] + B[i + 1, j + 1]
  for (i in 0:n) for (j in 0:m) {
    if (i > 0 && j > 0)
      fM[i + 1, j + 1] <- p$eM[x[i] + 1, y[j] + 1] *
        (tr[["MM"]] * S(i - 1, j - 1) + tr[["IM"]] * fI[i, j] + tr[["DM"]] * fD[i, j])
    if (i > 0) fI[i + 1, j + 1] <- p$eI[x[i] + 1] * (tr[["MI"]] * S(i - 1, j) + tr[["II"]] * fI[i, j + 1])
    if (j > 0) fD[i + 1, j + 1] <- p$eD[y[j] + 1] * (tr[["MD"]] * S(i, j - 1) + tr[["DD"]] * fD[i + 1, j])
  }
  log(sum(tr[["End"]] * (fM + B + fI + fD) * E))
}

randomBases <- function(n, letters = c("A", "C", "G", "T")) paste(sample(letters, n, TRUE), collapse = "")

# What the log references start from: the log tables (lp, and tr their
# transitions) with the probabilities of the transitions `times` names
# multiplied, and the codes of the pair with their lengths.
logPair <- function(x, y, model, type, eta, times = NULL) {
  p <- probTables(model, type, eta)
  p$trans[names(times)] <- p$trans[names(times)] * times
  lp <- lapply(p[c("eM", "eI", "eD", "fX", "fY", "trans", "flank")], log)
  x <- codesOf(x)
  y <- codesOf(y)
  list(lp = lp, tr = lp$trans, x = x, y = y, n = length(x), m = length(y))
}

# The forward recursion in logs over anti-diagonals, vectorised: for pairs
# whose probability no double holds. `times` multiplies the probabilities of
# the transitions it names (for the counts, as derivatives of log P).
logForward <- function(x, y, model, type, eta = 0.1, times = NULL) {
  list2env(logPair(x, y, model, type, eta, times), environment())
  add <- function(a, b) { h <- pmax(a, b); ifelse(h == -Inf, -Inf, h + log(exp(a - h) + exp(b - h))) }
  flank <- function(codes, f) lp$flank[["exit"]] + c(0, cumsum(lp$flank[["loop"]] + f[codes + 1]))
  PX <- flank(x, lp$fX); PY <- flank(y, lp$fY)
  SX <- rev(flank(rev(x), lp$fX)); SY <- rev(flank(rev(y), lp$fY))
  B <- switch(type, global = outer(c(0, rep(-Inf, n)), c(0, rep(-Inf, m)), "+"),
              "global-local" = outer(PX, c(0, rep(-Inf, m)), "+"), local = outer(PX, PY, "+"))
  E <- switch(type, global = outer(c(rep(-Inf, n), 0), c(rep(-Inf, m), 0), "+"),
              "global-local" = outer(SX, c(rep(-Inf, m), 0), "+"), local = outer(SX, SY, "+"))
  fM <- fI <- fD <- matrix(-Inf, n + 1, m + 1)
  for (d in 1:(n + m)) {
    i <- max(0, d - m):min(n, d)
    j <- d - i
    c1 <- cbind(i + 1, j + 1)
    ok <- i > 0 & j > 0
    if (any(ok)) {
      a <- cbind(i[ok], j[ok])
      s <- add(fM[a] , B[a])
      fM[c1[ok, , drop = FALSE]] <- lp$eM[cbind(x[i[ok]] + 1, y[j[ok]] + 1)] +
        add(add(tr[["MM"]] + s, tr[["IM"]] + fI[a]), tr[["DM"]] + fD[a])
    }
    ok <- i > 0
    if (any(ok)) {
      a <- cbind(i[ok], j[ok] + 1)
      fI[c1[ok, , drop = FALSE]] <- lp$eI[x[i[ok]] + 1] +
        add(tr[["MI"]] + add(fM[a], B[a]), tr[["II"]] + fI[a])
    }
    ok <- j > 0
    if (any(ok)) {
      a <- cbind(i[ok] + 1, j[ok])
      fD[c1[ok, , drop = FALSE]] <- lp$eD[y[j[ok]] + 1] +
        add(tr[["MD"]] + add(fM[a], B[a]), tr[["DD"]] + fD[a])
    }
  }
  core <- add(add(add(fM, B), fI), fD) + tr[["End"]] + E
  h <- max(core)
  h + log(sum(exp(core - h)))
}

# Forward and backward in logs over anti-diagonals, vectorised: posteriors
# of M, I and D at every cell and the expected counts, for pairs whose
# values no double holds at any one scale. Each diagonal's logs are kept
# less a whole number of its own (summed exactly), so that they stay near 0
# and round no worse than the probabilities would; the flanks' logs are
# summed with their rounding carried (Kahan).
logPosteriors <- function(x, y, model, type, eta = 0.1) {
  list2env(logPair(x, y, model, type, eta), environment())
  add <- function(...) {
    h <- pmax(...)
    s <- Reduce(`+`, lapply(list(...), function(v) exp(v - h)))
    ifelse(h == -Inf, -Inf, h + log(s))
  }
  kahan <- function(v) {
    out <- numeric(length(v))
    s <- 0
    carry <- 0
    for (k in seq_along(v)) {
      t <- v[k] - carry
      u <- s + t
      carry <- (u - s) - t
      s <- u
      out[k] <- s
    }
    out
  }
  flank <- function(codes, f) kahan(c(lp$flank[["exit"]], lp$flank[["loop"]] + f[codes + 1]))
  PX <- flank(x, lp$fX); PY <- flank(y, lp$fY)
  SX <- rev(flank(rev(x), lp$fX)); SY <- rev(flank(rev(y), lp$fY))
  # Begin and End as a whole number (kept apart) and the rest, by cell.
  split <- function(v) list(k = round(v), r = v - round(v))
  glue <- function(a, b) { s <- outer(a$r, b$r, "+"); k <- outer(a$k, b$k, "+"); list(k = k, r = s) }
  point <- function(len, at) list(k = ifelse(seq_len(len) == at, 0, 0), r = ifelse(seq_len(len) == at, 0, -Inf))
  B <- switch(type, global = glue(point(n + 1, 1), point(m + 1, 1)),
              "global-local" = glue(split(PX), point(m + 1, 1)), local = glue(split(PX), split(PY)))
  E <- switch(type, global = glue(point(n + 1, n + 1), point(m + 1, m + 1)),
              "global-local" = glue(split(SX), point(m + 1, m + 1)), local = glue(split(SX), split(SY)))
  # Padded by a row and a column of -Inf past the ends: cell (i, j) at
  # [i + 1, j + 1], its log less K[d + 1] (forward) or G[d + 1] (backward).
  pad <- function(v = -Inf) matrix(v, n + 2, m + 2)
  fM <- fI <- fD <- bM <- bI <- bD <- hM <- hI <- hD <- Bp <- Ep <- pad()
  kB <- kE <- pad(0)
  Bp[1:(n + 1), 1:(m + 1)] <- B$r; kB[1:(n + 1), 1:(m + 1)] <- B$k
  Ep[1:(n + 1), 1:(m + 1)] <- E$r; kE[1:(n + 1), 1:(m + 1)] <- E$k
  eMx <- pad()
  eMx[2:(n + 1), 2:(m + 1)] <- lp$eM[cbind(rep(x, m) + 1, rep(y, each = n) + 1)]
  eIx <- c(lp$eI[x + 1], -Inf)   # eI of x_i at [i]
  eDy <- c(lp$eD[y + 1], -Inf)
  D <- n + m
  K <- G <- numeric(D + 3)
  diagOf <- function(d) { i <- max(0, d - m):min(n, d); list(i = i, j = d - i) }
  # The logs at cells a of diagonal d less K (forward, with Begin) as if less `base`.
  fwd <- function(v, a, d, base) v[a] + (K[d + 1] - base)
  S <- function(a, d, base) add(fwd(fM, a, d, base), Bp[a] + kB[a] - base)
  for (d in 0:D) {
    g <- diagOf(d); i <- g$i; j <- g$j
    at <- cbind(i + 1, j + 1)
    base <- if (d == 0) 0 else K[d]
    vM <- vI <- vD <- rep(-Inf, length(i))
    ok <- i > 0 & j > 0
    if (any(ok)) {
      a <- cbind(i[ok], j[ok])
      vM[ok] <- eMx[at[ok, , drop = FALSE]] +
        add(tr[["MM"]] + S(a, d - 2, base), tr[["IM"]] + fwd(fI, a, d - 2, base),
            tr[["DM"]] + fwd(fD, a, d - 2, base))
    }
    ok <- i > 0
    if (any(ok)) {
      a <- cbind(i[ok], j[ok] + 1)
      vI[ok] <- eIx[i[ok]] + add(tr[["MI"]] + S(a, d - 1, base), tr[["II"]] + fwd(fI, a, d - 1, base))
    }
    ok <- j > 0
    if (any(ok)) {
      a <- cbind(i[ok] + 1, j[ok])
      vD[ok] <- eDy[j[ok]] + add(tr[["MD"]] + S(a, d - 1, base), tr[["DD"]] + fwd(fD, a, d - 1, base))
    }
    top <- max(vM, vI, vD, Bp[at] + kB[at] - base)
    shift <- if (is.finite(top)) floor(top) else 0
    K[d + 1] <- base + shift
    fM[at] <- vM - shift; fI[at] <- vI - shift; fD[at] <- vD - shift
  }
  Kd <- function(a) K[rowSums(a) - 1]       # K of the diagonal of padded cells a
  Gd <- function(a) G[rowSums(a) - 1]
  cells <- cbind(rep(1:(n + 1), m + 1), rep(1:(m + 1), each = n + 1))
  Sfull <- add(fM[cells], Bp[cells] + kB[cells] - Kd(cells))   # less K
  core <- add(Sfull, fI[cells], fD[cells]) + Kd(cells) + tr[["End"]] + Ep[cells] + kE[cells]
  kP <- floor(max(core))
  logRest <- log(sum(exp(core - kP)))
  logLik <- kP + logRest
  for (d in D:0) {
    g <- diagOf(d); i <- g$i; j <- g$j
    at <- cbind(i + 1, j + 1)
    base <- if (d == D) 0 else G[d + 2]
    up <- function(v, a, dd) if (dd > D) rep(-Inf, nrow(a)) else v[a] + (G[dd + 1] - base)
    toM <- up(hM, cbind(i + 2, j + 2), d + 2)
    toI <- up(hI, cbind(i + 2, j + 1), d + 1)
    toD <- up(hD, cbind(i + 1, j + 2), d + 1)
    end <- tr[["End"]] + Ep[at] + kE[at] - base
    vM <- add(tr[["MM"]] + toM, tr[["MI"]] + toI, tr[["MD"]] + toD, end)
    vI <- add(tr[["IM"]] + toM, tr[["II"]] + toI, end)
    vD <- add(tr[["DM"]] + toM, tr[["DD"]] + toD, end)
    top <- max(vM, vI, vD)
    shift <- if (is.finite(top)) floor(top) else 0
    G[d + 1] <- base + shift
    bM[at] <- vM - shift; bI[at] <- vI - shift; bD[at] <- vD - shift
    hM[at] <- eMx[at] + bM[at]
    hI[at] <- ifelse(i > 0, eIx[pmax(i, 1)], -Inf) + bI[at]
    hD[at] <- ifelse(j > 0, eDy[pmax(j, 1)], -Inf) + bD[at]
  }
  # exp(a - log P) with the whole numbers of a summed apart.
  over <- function(r, k) exp((r - logRest) + (k - kP))
  shape <- function(v) matrix(v, n + 1, m + 1)
  post <- list(M = shape(over(fM[cells] + bM[cells], Kd(cells) + Gd(cells))),
               I = shape(over(fI[cells] + bI[cells], Kd(cells) + Gd(cells))),
               D = shape(over(fD[cells] + bD[cells], Kd(cells) + Gd(cells))))
  move <- function(from, to, t) {
    ok <- to[, 1] <= n + 1 & to[, 2] <= m + 1
    f <- from[ok, , drop = FALSE]; g2 <- to[ok, , drop = FALSE]
    list(f = f, g = g2, k = Kd(f) + Gd(g2), t = t)
  }
  Sof <- function(a) add(fM[a], Bp[a] + kB[a] - Kd(a))
  mM <- move(cells, cells + 1, 0)
  mI <- move(cells, cbind(cells[, 1] + 1, cells[, 2]), 0)
  mD <- move(cells, cbind(cells[, 1], cells[, 2] + 1), 0)
  sumOf <- function(mv, from, to, t) sum(over(from(mv$f) + tr[[t]] + to[mv$g], mv$k))
  trans <- c(MM = sumOf(mM, Sof, hM, "MM"), MI = sumOf(mI, Sof, hI, "MI"),
             MD = sumOf(mD, Sof, hD, "MD"), IM = sumOf(mM, function(a) fI[a], hM, "IM"),
             II = sumOf(mI, function(a) fI[a], hI, "II"), DM = sumOf(mM, function(a) fD[a], hM, "DM"),
             DD = sumOf(mD, function(a) fD[a], hD, "DD"))
  xi <- c(NA, x) + 1
  yj <- c(NA, y) + 1
  eM <- matrix(0, 15, 15)
  inner <- post$M[-1, -1, drop = FALSE]
  for (a in unique(x)) for (b in unique(y))
    eM[a + 1, b + 1] <- sum(inner[x == a, y == b])
  eI <- vapply(0:14, function(c) sum(post$I[which(xi == c + 1), ]), 0)
  eD <- vapply(0:14, function(c) sum(post$D[, which(yj == c + 1)]), 0)
  list(logLik = logLik, post = post, trans = trans, M = eM, I = eI, D = eD)
}

# The log score of a path under the model, its flanks included.
pathScore <- function(x, y, path, start1, start2, model, type, eta, scale = "log") {
  t <- varloHMM:::engineTables(model, type, scale, eta)
  x <- codesOf(x)
  y <- codesOf(y)
  tr <- t$trans
  flank <- function(codes, f) t$flank[["exit"]] + sum(t$flank[["loop"]] + f[codes + 1])
  i <- start1 - 1
  j <- start2 - 1
  score <- 0
  if (type != "global") score <- score + flank(x[seq_len(i)], t$fX)
  if (type == "local") score <- score + flank(y[seq_len(j)], t$fY)
  last <- "M"
  for (s in strsplit(path, "")[[1]]) {
    if (s != "D") i <- i + 1
    if (s != "I") j <- j + 1
    move <- tr[[paste0(last, s)]]
    score <- score + move + switch(s, M = t$eM[x[i] + 1, y[j] + 1], I = t$eI[x[i] + 1],
                                   D = t$eD[y[j] + 1])
    last <- s
  }
  score <- score + tr[["End"]]
  if (type != "global") score <- score + flank(x[seq_along(x) > i], t$fX)
  if (type == "local") score <- score + flank(y[seq_along(y) > j], t$fY)
  score
}
