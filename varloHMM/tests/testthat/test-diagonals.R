test_that("the anti-diagonals give the same bits on every kernel", {
  # A diagonal's cells go eight a vector (four on the portable kernel):
  # pairs of every shape give its last vector each count of cells, and IUPAC
  # codes read eM at every code. The posteriors of any pair and the counts
  # of a pair past the lanes' 4096 bases run on the diagonals.
  set.seed(31)
  iupac <- c("A", "C", "G", "T", "R", "Y", "S", "W", "K", "M", "B", "D", "H", "V", "N")
  shapes <- list(c(1, 1), c(1, 9), c(7, 3), c(12, 12), c(19, 26), c(33, 8), c(4, 45))
  x <- vapply(shapes, function(s) randomBases(s[1], iupac), "")
  y <- vapply(shapes, function(s) randomBases(s[2], iupac), "")
  long <- c(randomBases(4200), randomBases(37, iupac))
  p <- varloHMM:::encodePairs(long[1], long[2], TRUE, "any", NULL)
  model <- pairHMM()
  for (type in c("global", "local", "global-local")) {
    eta <- varloHMM:::flankParameter(model, type, p)
    tables <- varloHMM:::engineTables(model, type, "log", eta)
    run <- function(kernel) with_env(c(VARLOHMM_KERNEL = kernel), list(
      posteriors = lapply(seq_along(x), function(k) posteriorMatrix(x[k], y[k], model, type)),
      counts = varloHMM:::engineCounts(p$seqs1, p$index1, p$seqs2, p$index2, tables, 1L),
      logLik = pairLogLik(long[1], long[2], model, type, threads = 1)))
    portable <- run("portable")
    expect_true(all(is.finite(unlist(portable$counts))), label = type)
    expect_identical(portable$counts$logLik, portable$logLik, label = type)
    for (kernel in c("avx2", "best"))
      expect_identical(run(kernel), portable, label = paste(type, kernel))
  }
})
