# A model with no two equal probabilities, as in test-probs.R.
uneven <- function() {
  p <- matrix(c(30, 2, 3, 4, 5, 28, 6, 7, 8, 9, 26, 1, 2, 3, 4, 24), 4, 4)
  pairHMM(emission = p / sum(p), background = c(0.22, 0.31, 0.27, 0.2), deltaI = 0.11,
          deltaD = 0.07, epsilonI = 0.43, epsilonD = 0.61, tau = 0.09, eta = 0.2, other = "any")
}
types <- c("global", "local", "global-local")

# The dense grids' cells at least t, as posteriorMatrix(format = "cells")
# orders them.
denseCells <- function(post, t) {
  out <- lapply(c("M", "I", "D"), function(s) {
    at <- which(post[[s]] >= t, arr.ind = TRUE)
    at <- at[order(at[, 2], at[, 1]), , drop = FALSE]
    data.frame(i = at[, 1] - 1L, j = at[, 2] - 1L,
               state = factor(rep(s, nrow(at)), levels = c("M", "I", "D")),
               posterior = post[[s]][at])
  })
  out <- do.call(rbind, out)
  rownames(out) <- NULL
  out
}

test_that("the cells kept are the dense grids' cells at least the threshold, bit for bit", {
  set.seed(31)
  model <- uneven()
  x <- randomBases(40)
  y <- randomBases(33)
  for (type in types) {
    post <- posteriorMatrix(x, y, model, type)
    # Forward values whole, and at checkpoints with blocks filled again.
    for (store in c(NA, "1000")) {
      if (!is.na(store)) Sys.setenv(VARLOHMM_STORE = store)
      for (t in c(1e-300, 1e-3, 0.3, 1)) {
        label <- paste(type, store, t)
        cells <- posteriorMatrix(x, y, model, type, threshold = t)
        expect_identical(cells$cells, denseCells(post, t), label = label)
        expect_identical(cells$logLik, post$logLik, label = label)
        sparse <- posteriorMatrix(x, y, model, type, threshold = t, format = "sparse")
        for (s in c("M", "I", "D")) {
          expect_s4_class(sparse[[s]], "dgCMatrix")
          want <- post[[s]]
          want[want < t] <- 0
          expect_identical(as.matrix(sparse[[s]]), want, label = paste(label, s))
        }
      }
      Sys.unsetenv("VARLOHMM_STORE")
    }
    # The cells kept of each base of seq1 sum to at most 1 (and of seq2).
    cells <- posteriorMatrix(x, y, model, type, threshold = 1e-6)$cells
    byRow <- tapply(cells$posterior[cells$state != "D"], cells$i[cells$state != "D"], sum)
    byCol <- tapply(cells$posterior[cells$state != "I"], cells$j[cells$state != "I"], sum)
    expect_true(all(byRow <= 1 + 1e-12) && all(byCol <= 1 + 1e-12), label = type)
    expect_true(all(cells$posterior >= 1e-6))
  }
})

test_that("cells are kept alike where the scaled sums overflow and the pair is done again", {
  # Background 1e-71 for G: on the diagonals the weights of a row pass the
  # largest double, and the pair is done with an exponent for every value.
  m <- pairHMM(emission = diag(4) / 4, background = c(0.3, 0.3, 1e-71, 0.4),
               deltaI = 1e-12, deltaD = 1e-12, eta = 1 / 21)
  s <- "GCTATTTTTTGATGTGAGAA"
  for (type in types) {
    post <- posteriorMatrix(s, strrep(s, 210), m, type)
    cells <- posteriorMatrix(s, strrep(s, 210), m, type, threshold = 1e-4)
    expect_gt(nrow(cells$cells), 0)
    expect_identical(cells$cells, denseCells(post, 1e-4), label = type)
  }
})

test_that("the cells kept are those of every path summed, on a tiny pair", {
  model <- uneven()
  for (type in types) {
    truth <- enumeratePaths("GATC", "GAC", model, type, eta = 0.2)
    cells <- posteriorMatrix("GATC", "GAC", model, type, threshold = 0.05)$cells
    want <- denseCells(truth$post, 0.05)
    # No true posterior lies within rounding of the threshold here.
    expect_false(any(abs(unlist(truth$post) - 0.05) < 1e-9))
    expect_identical(cells[c("i", "j", "state")], want[c("i", "j", "state")], label = type)
    expect_equal(cells$posterior, want$posterior, tolerance = 1e-12, label = type)
  }
})

test_that("posteriorMatrix() checks its threshold and format", {
  cases <- list(
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = 0)),
         "`threshold` must be above 0: 0 would keep every cell; use the dense grids"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = 1.5)),
         "`threshold` must be a single number from 0 to 1: it is 1.5"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = -1)),
         "`threshold` must be a single number from 0 to 1"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = NA_real_)),
         "`threshold` must be a single number from 0 to 1"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = c(0.1, 0.2))),
         "`threshold` must be a single number from 0 to 1"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = "0.1")),
         "`threshold` must be a single number from 0 to 1"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = 0.1, format = "dense")),
         paste0("`threshold` keeps cells of the \"cells\" or \"sparse\" format: ",
                "it must be NULL for the dense grids")),
    list(quote(posteriorMatrix("ACGT", "ACG", format = "cells")),
         "`format = \"cells\"` needs a `threshold` above 0"),
    list(quote(posteriorMatrix("ACGT", "ACG", format = "sparse")),
         "`format = \"sparse\"` needs a `threshold` above 0"),
    list(quote(posteriorMatrix("ACGT", "ACG", threshold = 0.1, format = "list")),
         "`format` must be one of"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
})
