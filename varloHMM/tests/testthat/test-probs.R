# A model with no two equal probabilities, so that no path's share is
# hidden by a symmetry, and a flank parameter far from the default.
uneven <- function() {
  p <- matrix(c(30, 2, 3, 4, 5, 28, 6, 7, 8, 9, 26, 1, 2, 3, 4, 24), 4, 4)
  pairHMM(emission = p / sum(p), background = c(0.22, 0.31, 0.27, 0.2), deltaI = 0.11,
          deltaD = 0.07, epsilonI = 0.43, epsilonD = 0.61, tau = 0.09, eta = 0.2, other = "any")
}
types <- c("global", "local", "global-local")

test_that("forward, posteriors and expected counts are the sums over every path", {
  model <- uneven()
  # Tiny pairs, with ambiguity codes (summed over the bases they name).
  cases <- list(c("A", "C"), c("AC", "ACG"), c("GATC", "GAC"), c("ANG", "TRG"), c("TT", "T"))
  for (type in types) for (xy in cases) {
    truth <- enumeratePaths(xy[1], xy[2], model, type, eta = 0.2)
    label <- paste(type, xy[1], xy[2])
    expect_equal(pairLogLik(xy[1], xy[2], model, type, threads = 1),
                 truth$logLik, tolerance = 1e-12, label = label)
    post <- posteriorMatrix(xy[1], xy[2], model, type)
    for (s in c("M", "I", "D"))
      expect_lt(max(abs(post[[s]] - truth$post[[s]])), 1e-12)
    pairs <- varloHMM:::encodePairs(xy[1], xy[2], TRUE, "any", NULL)
    counts <- varloHMM:::engineCounts(pairs$seqs1, 1L, pairs$seqs2, 1L,
                                      varloHMM:::engineTables(model, type, "log", 0.2))
    expect_lt(max(abs(counts$trans - truth$trans)), 1e-12)
    expect_lt(max(abs(counts$M - truth$M), abs(counts$I - truth$I), abs(counts$D - truth$D)),
              1e-12)
    # The posterior decode reaches the best expected accuracy of any path.
    decoded <- alignPairs(xy[1], xy[2], model, type, decode = "posterior", threads = 1)
    cells <- cbind(decoded$start1 + cumsum(strsplit(decoded$path, "")[[1]] != "D") - 1,
                   decoded$start2 + cumsum(strsplit(decoded$path, "")[[1]] != "I") - 1)
    isM <- strsplit(decoded$path, "")[[1]] == "M"
    expect_equal(sum(truth$post$M[cells[isM, , drop = FALSE] + 1]), truth$bestAccuracy,
                 tolerance = 1e-12, label = label)
  }
})

test_that("pairs filled side by side, of unequal lengths, count as each alone", {
  # Short pairs share a batch: each pair's cells sit beside longer and shorter
  # pairs' cells, and past its own end. Their counts sum every path of each.
  model <- uneven()
  x <- c("GATC", "A", "ACG", "TTGA", "C", "GA", "ANG", "T", "CGT")
  y <- c("GAC", "AC", "A", "T", "CAG", "TRG", "GA", "TTA", "G")
  for (type in types) {
    truth <- Map(function(a, b) enumeratePaths(a, b, model, type, eta = 0.2), x, y)
    sum1 <- function(part) Reduce(`+`, lapply(truth, `[[`, part))
    pairs <- varloHMM:::encodePairs(x, y, TRUE, "any", NULL)
    counts <- varloHMM:::engineCounts(pairs$seqs1, pairs$index1, pairs$seqs2, pairs$index2,
                                      varloHMM:::engineTables(model, type, "log", 0.2), 2L)
    expect_equal(counts$logLik, vapply(truth, `[[`, 0, "logLik"), tolerance = 1e-12,
                 ignore_attr = TRUE)
    expect_lt(max(abs(counts$trans - sum1("trans"))), 1e-12)
    expect_lt(max(abs(counts$M - sum1("M")), abs(counts$I - sum1("I")),
                  abs(counts$D - sum1("D"))), 1e-12)
  }
})

test_that("the forward log-likelihood is a plain forward's on random pairs, at any length", {
  set.seed(11)
  model <- uneven()
  x <- vapply(sample(1:30, 12, TRUE), randomBases, "")
  y <- vapply(sample(1:30, 12, TRUE), randomBases, "")
  for (type in types) {
    want <- mapply(plainForward, x, y, MoreArgs = list(model = model, type = type, eta = 0.2))
    got <- pairLogLik(x, y, model, type, threads = 2)
    expect_lt(max(abs(got - want) / abs(want)), 1e-12)
  }
  # A pair whose probability is below exp(-1000), far below the smallest
  # double, and one of 10000 bases against 3.
  long1 <- randomBases(700)
  long2 <- paste0(substr(long1, 1, 300), randomBases(30), substr(long1, 331, 700))
  for (type in types) {
    got <- pairLogLik(long1, long2, model, type)
    expect_equal(got, logForward(long1, long2, model, type, eta = 0.2), tolerance = 1e-12)
    expect_lt(got, -1000)
  }
  huge <- randomBases(1e4)
  expect_equal(pairLogLik(huge, "ACG", model, "global-local"),
               logForward(huge, "ACG", model, "global-local", eta = 0.2), tolerance = 1e-12)
})

test_that("a global pair whose end lies far from the rest of its row keeps every path", {
  # y is x and 400 more bases: every path to the end crosses the last row
  # with 400 D moves, far below the row's largest value (2^-1200 under it).
  set.seed(14)
  model <- uneven()
  x <- randomBases(300)
  y <- paste0(x, randomBases(400))
  for (type in c("global", "global-local")) {
    want <- logForward(x, y, model, type, eta = 0.2)
    expect_equal(pairLogLik(x, y, model, type, threads = 1), want, tolerance = 1e-12)
    p <- varloHMM:::encodePairs(x, y, TRUE, "any", NULL)
    counts <- varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L,
                                      varloHMM:::engineTables(model, type, "log", 0.2))
    expect_equal(counts$logLik, want, tolerance = 1e-12)
    expect_true(all(is.finite(unlist(counts))))
    if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) next
    # The expected number of D to D moves, d log P / d log DD.
    h <- 1e-6
    up <- logForward(x, y, model, type, 0.2, c(DD = 1 + h))
    expect_equal(counts$trans[[7]], (up - want) / log1p(h), tolerance = 1e-5, label = type)
  }
  # Two unrelated sequences: a cell far left in a row has emitted fewer bases
  # of y, and the last row falls by over 900 binary orders to its end.
  x <- randomBases(900)
  y <- randomBases(900)
  want <- logForward(x, y, model, "global", eta = 0.2)
  expect_equal(pairLogLik(x, y, model, "global", threads = 1), want, tolerance = 1e-12)
  p <- varloHMM:::encodePairs(x, y, TRUE, "any", NULL)
  counts <- varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L,
                                    varloHMM:::engineTables(model, "global", "log", 0.2))
  expect_equal(counts$logLik, want, tolerance = 1e-12)
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")))
  h <- 1e-6
  up <- logForward(x, y, model, "global", 0.2, c(II = 1 + h))
  expect_equal(counts$trans[[5]], (up - want) / log1p(h), tolerance = 1e-5)
})

# The pair's truth from the log-space passes, with the flank parameter that
# the R functions give it, and its counts as the engine sums them.
# Under the memory checkers the compiled passes run on every case, but the
# plain reference, all R, is left out: there it would take most of the run.
memcheck <- nzchar(Sys.getenv("VARLO_MEMCHECK"))
againstTruth <- function(x, y, model, type) {
  p <- varloHMM:::encodePairs(x, y, TRUE, model$other, NULL)
  eta <- varloHMM:::flankParameter(model, type, p)
  tables <- varloHMM:::engineTables(model, type, "log", eta)
  list(truth = if (!memcheck) logPosteriors(x, y, model, type, eta),
       counts = varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L, tables),
       post = posteriorMatrix(x, y, model, type), logLik = pairLogLik(x, y, model, type))
}
countError <- function(counts, truth)
  max(abs(counts$trans - truth$trans), abs(counts$M - truth$M), abs(counts$I - truth$I),
      abs(counts$D - truth$D))

test_that("posteriors, counts and likelihoods hold at any ratio of lengths", {
  # Each row (or diagonal) is scaled by its largest value; for a pair of 1
  # to 5 that lies thousands of binary orders from the cells that its paths
  # take, in the forward and in the backward, where the values would fall
  # below the smallest double.
  set.seed(21)
  model <- pairHMM()
  within <- function(a, m) {
    k <- (m - nchar(a)) %/% 2
    paste0(randomBases(k), a, randomBases(m - nchar(a) - k))
  }
  x20 <- randomBases(20)
  cases <- list(c(strrep("A", 20), strrep("A", 400)), c(x20, randomBases(400)),
                c(x20, within(x20, 400)), c(within(x20, 400), x20),
                c(strrep("A", 300), strrep("A", 1500)), c(strrep("A", 1500), strrep("A", 300)))
  for (type in types) for (xy in cases) {
    label <- sprintf("%s %d x %d", type, nchar(xy[1]), nchar(xy[2]))
    r <- againstTruth(xy[1], xy[2], model, type)
    grid <- c(r$post$M, r$post$I, r$post$D)
    expect_true(all(is.finite(grid) & grid >= 0 & grid <= 1), label = label)
    expect_true(all(rowSums(r$post$M + r$post$I)[-1] <= 1 + 1e-12), label = label)
    expect_true(all(colSums(r$post$M + r$post$D)[-1] <= 1 + 1e-12), label = label)
    if (memcheck) next
    expect_lt(max(abs(grid - unlist(r$truth$post[c("M", "I", "D")]))), 1e-12, label = label)
    for (ll in list(r$post$logLik, r$logLik, r$counts$logLik))
      expect_equal(ll, r$truth$logLik, tolerance = 1e-12, label = label)
    # Counts of the order of the pair's length, some derived by differences.
    expect_lt(countError(r$counts, r$truth), 1e-12 * sum(nchar(xy)), label = label)
  }
})

test_that("pairs longer than the lanes hold at any ratio of lengths", {
  # Past 4096 bases a side pairs go alone, over anti-diagonals. The log
  # reference rounds to some 1e-11 here: its logs lie thousands below their
  # diagonal's largest at the cells that count.
  model <- pairHMM()
  cases <- list(c("global", 250, 5000), c("global-local", 5000, 250), c("local", 250, 5000),
                c("global", 5000, 250), c("local", 5000, 250))
  for (case in cases) {
    x <- strrep("A", as.integer(case[2]))
    y <- strrep("A", as.integer(case[3]))
    r <- againstTruth(x, y, model, case[1])
    grid <- c(r$post$M, r$post$I, r$post$D)
    expect_true(all(is.finite(grid) & grid >= 0 & grid <= 1), label = case[1])
    if (memcheck) next
    expect_lt(max(abs(grid - unlist(r$truth$post[c("M", "I", "D")]))), 1e-10, label = case[1])
    for (ll in list(r$post$logLik, r$logLik, r$counts$logLik))
      expect_equal(ll, r$truth$logLik, tolerance = 1e-12, label = case[1])
    expect_lt(countError(r$counts, r$truth), 1e-10 * (nchar(x) + nchar(y)), label = case[1])
  }
})

test_that("pairs done again at a wider range give the same bits on any threads and fill", {
  # The batch of the long pair is shared by two threads; the pair is done
  # again by whichever ends the batch.
  model <- pairHMM()
  set.seed(22)
  x <- c(strrep("A", 300), vapply(1:6, function(k) randomBases(40), ""))
  y <- c(strrep("A", 1500), vapply(1:6, function(k) randomBases(45), ""))
  p <- varloHMM:::encodePairs(x, y, TRUE, model$other, NULL)
  for (type in types) {
    tables <- varloHMM:::engineTables(model, type, "log", varloHMM:::flankParameter(model, type, p))
    one <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 1L)
    expect_true(all(is.finite(unlist(one))), label = type)
    expect_identical(varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 2L),
                     one, label = type)
    given <- Sys.getenv("VARLOHMM_KERNEL", unset = NA)
    Sys.setenv(VARLOHMM_KERNEL = "portable")
    portable <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 2L)
    portableLL <- pairLogLik(x, y, model, type, threads = 2)
    if (is.na(given)) Sys.unsetenv("VARLOHMM_KERNEL") else Sys.setenv(VARLOHMM_KERNEL = given)
    expect_identical(portable, one, label = type)
    expect_identical(portableLL, one$logLik, label = type)
    expect_identical(pairLogLik(x, y, model, type, threads = 1), one$logLik, label = type)
  }
})

test_that("the posterior decode of a global pair of 1 to 8 covers both sequences", {
  d <- alignPairs(strrep("A", 600), strrep("A", 5000), decode = "posterior", threads = 1)
  expect_identical(c(d$start1, d$end1, d$start2, d$end2), c(1L, 600L, 1L, 5000L))
  steps <- strsplit(d$path, "")[[1]]
  expect_identical(c(sum(steps != "D"), sum(steps != "I")), c(600L, 5000L))
  expect_true(is.finite(d$meanConfidence) && d$meanConfidence > 0)
})

test_that("Baum-Welch fits pairs of unequal lengths", {
  set.seed(23)
  x <- c(strrep("A", 300), randomBases(600), vapply(1:4, function(k) randomBases(50), ""))
  y <- c(strrep("A", 3000), randomBases(4000), vapply(1:4, function(k) randomBases(900), ""))
  for (type in types) {
    fit <- fitPairHMM(x, y, type = type, maxit = 2, threads = 2)
    expect_true(all(is.finite(unlist(fit[c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau")]))),
                label = type)
    expect_true(is.finite(fit$logLik), label = type)
  }
})

test_that("expected counts are the slopes of the likelihood where the scaled sums overflow", {
  # Background 1e-71 for G: a row's weights pass the largest double in the
  # lanes and on the diagonals alike. d log P / d log a is the expected
  # number of moves a.
  m <- pairHMM(emission = diag(4) / 4, background = c(0.3, 0.3, 1e-71, 0.4),
               deltaI = 1e-12, deltaD = 1e-12, eta = 1 / 21)
  s <- "GCTATTTTTTGATGTGAGAA"
  h <- 1e-5
  # In the lanes, and on the diagonals (beyond the lanes' 4096 bases).
  for (s2 in c(s, strrep(s, 210))) for (type in c("local", "global-local", "global")) {
    p <- varloHMM:::encodePairs(s, s2, TRUE, "refuse", NULL)
    tables <- varloHMM:::engineTables(m, type, "log", 1 / 21)
    ll <- function(t) varloHMM:::engineLogLik(p$seqs1, p$index1, p$seqs2, p$index2, t)
    slope <- vapply(c("MM", "MI", "MD", "IM", "II", "DM", "DD"), function(move) {
      up <- down <- tables
      up$trans[[move]] <- up$trans[[move]] + h
      down$trans[[move]] <- down$trans[[move]] - h
      (ll(up) - ll(down)) / (2 * h)
    }, 0)
    counts <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables)
    label <- paste(type, nchar(s2))
    expect_true(all(is.finite(unlist(counts))), label = label)
    expect_equal(counts$trans, unname(slope), tolerance = 1e-6, label = label)
  }
  fit <- fitPairHMM(rep(s, 3), rep(s, 3), m, type = "local", pseudocount = 0, maxit = 3,
                    threads = 1)
  expect_true(all(is.finite(coef(fit))))
})

test_that("a read within a long sequence sums every path, with its counts", {
  # Begin has emitted none of the read and the end all of it: without the
  # columns' own scale, the two ends of a row lie about 2 bits a base apart.
  # Local, the read's own flanks span the row as well.
  set.seed(15)
  model <- uneven()
  x <- randomBases(3000)
  core <- paste0(substr(x, 1201, 1450), randomBases(20), substr(x, 1471, 1800))
  reads <- c("global-local" = core, local = paste0(randomBases(50), core, randomBases(50)))
  moves <- list("global-local" = "MM", local = c("MM", "DD"))
  for (type in names(reads)) {
    read <- reads[[type]]
    p <- varloHMM:::encodePairs(x, read, TRUE, "any", NULL)
    counts <- varloHMM:::engineCounts(p$seqs1, 1L, p$seqs2, 1L,
                                      varloHMM:::engineTables(model, type, "log", 0.2))
    ll <- pairLogLik(x, read, model, type, threads = 1)
    expect_true(is.finite(ll) && all(is.finite(unlist(counts))), label = type)
    if (memcheck) next
    want <- logForward(x, read, model, type, eta = 0.2)
    expect_equal(ll, want, tolerance = 1e-12, label = type)
    expect_equal(counts$logLik, want, tolerance = 1e-12, label = type)
    # The expected number of a move is d log P / d log(its probability).
    h <- 1e-6
    names(counts$trans) <- c("MM", "MI", "MD", "IM", "II", "DM", "DD")
    for (move in moves[[type]]) {
      up <- logForward(x, read, model, type, 0.2, setNames(1 + h, move))
      expect_equal(counts$trans[[move]], (up - want) / log1p(h), tolerance = 1e-5,
                   label = paste(type, move))
    }
  }
})

test_that("a long local pair's flanks stay in range on either scale", {
  # y is x within 700 bases on each side: its flanks span 1400 columns. On
  # the log-odds scale a flank base costs only the loop, 1 - eta.
  set.seed(16)
  model <- uneven()
  x <- randomBases(400)
  y <- paste0(randomBases(700), substr(x, 1, 200), randomBases(10), substr(x, 211, 400),
              randomBases(700))
  want <- logForward(x, y, model, "local", eta = 0.2)
  p <- varloHMM:::encodePairs(x, y, TRUE, "any", NULL)
  q <- probTables(model, "local", 0.2)$fX
  background <- sum(log(q[codesOf(x) + 1])) + sum(log(q[codesOf(y) + 1]))
  for (scale in c("log", "logodds")) {
    tables <- varloHMM:::engineTables(model, "local", scale, 0.2)
    got <- varloHMM:::engineLogLik(p$seqs1, 1L, p$seqs2, 1L, tables)
    expect_equal(got, if (scale == "log") want else want - background, tolerance = 1e-12,
                 label = scale)
  }
})

test_that("a batch that two threads share gives the bits that one thread gives", {
  # Eight pairs of some 340 bases make a batch larger than any thread's
  # share of the call; the short pairs beside them make the other batches.
  set.seed(13)
  model <- uneven()
  x <- vapply(c(340:347, 20:35), randomBases, "")
  y <- vapply(x, function(s) {
    b <- strsplit(s, "")[[1]]
    at <- sample.int(length(b), length(b) %/% 5)
    b[at] <- sample(c("A", "C", "G", "T"), length(at), TRUE)
    paste(b[-sample.int(length(b), 3)], collapse = "")
  }, "", USE.NAMES = FALSE)
  p <- varloHMM:::encodePairs(x, y, TRUE, "any", NULL)
  for (type in types) {
    tables <- varloHMM:::engineTables(model, type, "log", 0.2)
    one <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 1L)
    for (threads in c(2L, 5L))
      expect_identical(varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables,
                                               threads), one, label = paste(type, threads))
    given <- Sys.getenv("VARLOHMM_KERNEL", unset = NA)
    Sys.setenv(VARLOHMM_KERNEL = "portable")
    portable <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 3L)
    if (is.na(given)) Sys.unsetenv("VARLOHMM_KERNEL") else Sys.setenv(VARLOHMM_KERNEL = given)
    expect_identical(portable, one, label = type)
    expect_identical(one$logLik, pairLogLik(x, y, model, type, threads = 1))
  }
})

test_that("results are the same bits on any threads, with checkpoints and on either fill", {
  set.seed(12)
  model <- uneven()
  pairs <- simulatePairs(model, 70, type = "local")
  p <- varloHMM:::encodePairs(pairs$seq1, pairs$seq2, TRUE, "any", NULL)
  for (type in types) {
    tables <- varloHMM:::engineTables(model, type, "log", 0.2)
    one <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 1L)
    four <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 4L)
    post <- posteriorMatrix(pairs$seq1[1], pairs$seq2[1], model, type)
    decoded <- alignPairs(pairs$seq1, pairs$seq2, model, type, decode = "posterior", threads = 3)
    # Forward values kept only at checkpoints, blocks filled again; and the
    # portable fill where the machine has a faster one.
    given <- Sys.getenv(c("VARLOHMM_STORE", "VARLOHMM_KERNEL"), unset = NA)
    Sys.setenv(VARLOHMM_STORE = "1000")
    blocks <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 2L)
    postBlocks <- posteriorMatrix(pairs$seq1[1], pairs$seq2[1], model, type)
    decodedBlocks <- alignPairs(pairs$seq1, pairs$seq2, model, type, decode = "posterior",
                                threads = 1)
    Sys.unsetenv("VARLOHMM_STORE")
    Sys.setenv(VARLOHMM_KERNEL = "portable")
    portable <- varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 2L)
    for (name in names(given))
      if (is.na(given[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(given[name]))
    expect_identical(four, one)
    expect_identical(portable, one)
    expect_identical(blocks, one)
    expect_identical(postBlocks, post)
    expect_identical(decodedBlocks, decoded)
    expect_identical(one$logLik, pairLogLik(pairs$seq1, pairs$seq2, model, type, threads = 1))
  }
})

test_that("posteriors sum to at most 1 over each base, and to 1 where the base must align", {
  set.seed(13)
  model <- uneven()
  for (type in types) for (k in 1:3) {
    x <- randomBases(sample(5:60, 1))
    y <- randomBases(sample(5:60, 1))
    post <- posteriorMatrix(x, y, model, type)
    rows <- rowSums(post$M + post$I)[-1]
    cols <- colSums(post$M + post$D)[-1]
    expect_true(all(rows <= 1 + 1e-12) && all(cols <= 1 + 1e-12))
    expect_true(all(c(post$M, post$I, post$D) >= 0))
    if (type == "global") expect_equal(rows, rep(1, nchar(x)), tolerance = 1e-12,
                                       ignore_attr = TRUE)
    if (type != "local") expect_equal(cols, rep(1, nchar(y)), tolerance = 1e-12,
                                      ignore_attr = TRUE)
    expect_identical(dim(post$M), c(nchar(x) + 1L, nchar(y) + 1L))
    expect_equal(post$logLik, pairLogLik(x, y, model, type), tolerance = 1e-14)
  }
})

test_that("the posterior decode is a path of the model, scored as the model scores it", {
  set.seed(14)
  model <- uneven()
  for (type in types) {
    pairs <- simulatePairs(update(model, tau = 0.02), 8, type = type)
    viterbi <- alignPairs(pairs$seq1, pairs$seq2, model, type, threads = 1)
    for (scale in c("logodds", "log")) {
      mea <- alignPairs(pairs$seq1, pairs$seq2, model, type, scale, decode = "posterior")
      for (k in seq_len(nrow(mea))) {
        path <- mea$path[k]
        expect_false(grepl("ID|DI", path))
        steps <- strsplit(path, "")[[1]]
        expect_identical(mea$end1[k] - mea$start1[k] + 1L, sum(steps != "D"))
        expect_identical(mea$end2[k] - mea$start2[k] + 1L, sum(steps != "I"))
        if (type != "local") expect_identical(c(mea$start2[k], mea$end2[k]),
                                              c(1L, nchar(pairs$seq2[k])))
        expect_equal(mea$score[k], pathScore(pairs$seq1[k], pairs$seq2[k], path,
                                             mea$start1[k], mea$start2[k], model, type, 0.2,
                                             scale), tolerance = 1e-12)
        # The confidence of each column is its posterior.
        post <- posteriorMatrix(pairs$seq1[k], pairs$seq2[k], model, type)
        i <- mea$start1[k] - 1 + cumsum(steps != "D")
        j <- mea$start2[k] - 1 + cumsum(steps != "I")
        want <- vapply(seq_along(steps), function(c) post[[steps[c]]][i[c] + 1, j[c] + 1], 0)
        expect_equal(mea$confidence[[k]], want, tolerance = 1e-14)
        expect_equal(mea$meanConfidence[k], mean(want), tolerance = 1e-14)
        # No path has a larger sum of match posteriors, the Viterbi path neither.
        vs <- strsplit(viterbi$path[k], "")[[1]]
        vi <- viterbi$start1[k] - 1 + cumsum(vs != "D")
        vj <- viterbi$start2[k] - 1 + cumsum(vs != "I")
        expect_gte(sum(want[steps == "M"]) + 1e-12,
                   sum(post$M[cbind(vi, vj)[vs == "M", , drop = FALSE] + 1]))
      }
    }
  }
  # Any pair of bases with a posterior above 0 adds to the expected
  # accuracy; where none can pair, the local core is empty.
  empty <- alignPairs("AAAA", "CCCC", pairHMM(emission = diag(4) / 4), "local",
                      decode = "posterior")
  expect_identical(empty$path, "")
  expect_identical(c(empty$start1, empty$end1), c(1L, 0L))
  expect_true(is.na(empty$meanConfidence))
})

test_that("pairLogLik() and posteriorMatrix() check their arguments", {
  cases <- list(
    list(quote(pairLogLik("ACGT", "ACGT", model = 1)), "`model` must be a pairHMM"),
    list(quote(pairLogLik("ACGT", "ACGT", type = "semi")), "`type` must be one of"),
    list(quote(pairLogLik("ACGT", "ACGT", threads = 0)), "`threads` must be a single whole number"),
    list(quote(pairLogLik(c("ACGT", NA), "ACGT")), "`seq1[2]` is NA"),
    list(quote(posteriorMatrix(c("ACGT", "AC"), "ACGT")),
         "`seq1` and `seq2` must be one sequence each: they make 2 pairs"),
    list(quote(posteriorMatrix("ACGT", "AC-T")), "`seq2[1]` holds '-' at position 3"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  # A pair too large for the posterior grids is refused before any work.
  expect_error(alignPairs(randomBases(7000), randomBases(6000), decode = "posterior"),
               "pair 1 has 42013001 cells: the posterior decode holds 25 bytes a cell", fixed = TRUE)
  # Named sequences name the likelihoods.
  expect_named(pairLogLik(c(a = "ACGT", b = "AC"), "ACG"), c("a", "b"))
  # A pair the model cannot emit.
  never <- pairHMM(emission = diag(4) / 4, deltaI = 0, deltaD = 0)
  expect_identical(pairLogLik("AC", "AG", never, threads = 1), -Inf)
})

test_that("an interrupt stops a long forward or forward-backward, and R goes on", {
  skip_without_child_r()
  session <- long_session(60000)
  on.exit(session$kill())
  calls <- list(function() pairLogLik(long, long, threads = 1),
                function() fitPairHMM(long, long, maxit = 1, threads = 1))
  for (f in calls) {
    out <- interrupted(session, function(f) tryCatch(list(result = f()),
                                                     interrupt = function(e) list(interrupted = TRUE)),
                       list(f = f))
    expect_identical(out, list(interrupted = TRUE))
    expect_equal(session$run(function() pairLogLik("ACGT", "ACGT", threads = 1)),
                 pairLogLik("ACGT", "ACGT", threads = 1))
  }
})
