test_that("pairHMM() refuses each broken rule, naming the parameter and the rule", {
  table <- matrix(1 / 16, 4, 4)
  cases <- list(
    list(list(tau = log(0.1)), "`tau` must be a single number from 0 to 1: it is -2.30258509299405"),
    list(list(deltaI = NA), "`deltaI` must be a single number from 0 to 1: it is NA"),
    list(list(epsilonD = c(0.1, 0.2)), "`epsilonD` must be a single number from 0 to 1: it is a double vector of length 2"),
    list(list(deltaD = "0.1"), "`deltaD` must be a single number from 0 to 1: it is the string \"0.1\""),
    list(list(tau = 0), "`tau` must be above 0: every alignment ends"),
    list(list(deltaI = 0.6, deltaD = 0.6), "`deltaI + deltaD + tau` must not exceed 1: it is 1.22"),
    list(list(epsilonI = 0.999), "`epsilonI + tau` must not exceed 1: it is 1.019"),
    list(list(epsilonD = 1, tau = 0.1), "`epsilonD + tau` must not exceed 1: it is 1.1"),
    # Beyond rounding, however little.
    list(list(deltaI = 0.5, deltaD = 0.5, tau = 1e-14),
         "`deltaI + deltaD + tau` must not exceed 1: it is 1.00000000000001"),
    list(list(emission = log(table)), "`emission` must hold probabilities between 0 and 1"),
    list(list(emission = table * 2), "`emission` must sum to 1: it sums to 2"),
    list(list(emission = matrix(1 / 25, 5, 5)), "`emission` must be a 4 x 4 matrix of probabilities"),
    list(list(emission = as.vector(table)), "`emission` must be a 4 x 4 matrix of probabilities"),
    list(list(emission = 1.2), "`emission` must be a single number from 0 to 1: it is 1.2"),
    list(list(background = rep(0.2, 5)), "`background` must be a vector of length 4 of probabilities"),
    list(list(background = c(0.5, 0.5, 0, 0)), "`background` must have no probability of 0"),
    list(list(background = c(0.3, 0.3, 0.3, 0.3)), "`background` must sum to 1: it sums to 1.2"),
    list(list(eta = 0), "`eta` must be above 0: every flank ends"),
    list(list(eta = Inf), "`eta` must be a single number from 0 to 1: it is Inf"),
    list(list(other = NA), "`other` must be one of \"refuse\", \"any\": it is NA"),
    list(list(other = "skip"), "`other` must be one of \"refuse\", \"any\": it is the string \"skip\""),
    list(list(emission = factor(1)), "`emission` must be a 4 x 4 matrix of probabilities: it is a factor"))
  for (case in cases) {
    err <- tryCatch(do.call(pairHMM, case[[1]]), error = identity)
    expect_s3_class(err, "simpleError")
    expect_match(conditionMessage(err), case[[2]], fixed = TRUE)
  }
  err <- tryCatch(pairHMM(tau = 2), error = identity)
  expect_identical(conditionCall(err), quote(pairHMM(tau = 2)))
  expect_error(update(pairHMM(), tau = -1), "`tau` must be a single number from 0 to 1")
})

test_that("pairHMM() keeps what it is given, by the names of calculatevarlo()", {
  p <- matrix(c(8, 1, 1, 1, 1, 8, 1, 1, 1, 1, 8, 1, 1, 1, 1, 7) / 43, 4, 4)
  m <- pairHMM(emission = p, background = c(0.1, 0.2, 0.3, 0.4), deltaI = 0.01, deltaD = 0.02,
               epsilonI = 0.3, epsilonD = 0.4, tau = 0.05, eta = 0.01, other = "any")
  expect_s3_class(m, "pairHMM")
  expect_equal(unname(m$emission), p, tolerance = 1e-15)
  expect_identical(dimnames(m$emission), list(seq1 = c("A", "C", "G", "T"), seq2 = c("A", "C", "G", "T")))
  expect_identical(coef(m), c(deltaI = 0.01, deltaD = 0.02, epsilonI = 0.3, epsilonD = 0.4, tau = 0.05))
  expect_identical(m$other, "any")
  expect_identical(m$eta, 0.01)
  expect_identical(pairHMM()$other, "refuse")
  expect_null(pairHMM()$eta)
  expect_null(update(m, eta = NULL)$eta)
  # Bounds are probabilities too, and sums may reach 1 exactly.
  expect_s3_class(pairHMM(deltaI = 0, deltaD = 0.5, tau = 0.5, epsilonI = 0.5, epsilonD = 0), "pairHMM")
  # One number is the identity: a quarter of it on each identical pair.
  expect_equal(sum(diag(pairHMM(emission = 0.7)$emission)), 0.7)
  expect_equal(pairHMM(emission = 0.7)$emission[1, 2], 0.3 / 12)
  changed <- update(m, tau = 0.01)
  expect_identical(changed$tau, 0.01)
  expect_equal(changed$background, m$background)
  expect_output(print(m), "Bytes that are not nucleotide codes: read as N")
  expect_output(print(pairHMM()), "epsilonI")
})

test_that("varloArguments() gives the tables of both scales", {
  m <- pairHMM(emission = 0.9, background = c(0.1, 0.2, 0.3, 0.4))
  log <- varloArguments(m, "ACGT", "ACG", scale = "log")
  expect_identical(names(log), names(formals(varlo::calculatevarlo)))
  expect_identical(unname(log$emissionM[1:4, 1:4]), log(unname(m$emission)))
  expect_identical(unname(log$emissionI), log(c(unname(m$background), 1)))
  # Code 4 is an unknown base: the table summed over what it could be.
  expect_equal(unname(exp(log$emissionM[5, 1:4])), unname(colSums(m$emission)))
  expect_identical(unname(log$emissionM[5, 5]), 0)
  odds <- varloArguments(m, scale = "logodds")
  expect_null(odds$seq1)
  expect_identical(unname(odds$emissionI), rep(0, 5))
  expect_equal(unname(odds$emissionM[2, 3]), log(m$emission[2, 3] / (0.2 * 0.3)))
  expect_error(varloArguments(list()), "`model` must be a pairHMM, as made by pairHMM()", fixed = TRUE)
})

test_that("a sum that is 1 but for rounding leaves a move of 0, which no path takes", {
  # 1 - 0.9 - 0.1 and 1 - 0.5 - 0.4 - 0.1 are -2.8e-17 in doubles, and
  # 1 - 0.7 - 0.3 is 5.6e-17: each means a move of 0.
  cases <- list(
    list(model = pairHMM(epsilonD = 0.9, tau = 0.1, eta = 0.2), zero = "DM",
         moves = c(MM = 0.82, MI = 0.04, MD = 0.04, II = 0.5, IM = 0.4, DD = 0.9, End = 0.1)),
    list(model = update(pairHMM(eta = 0.2), deltaI = 0.5, deltaD = 0.4, tau = 0.1), zero = "MM",
         moves = c(MI = 0.5, MD = 0.4, II = 0.5, IM = 0.4, DD = 0.5, DM = 0.4, End = 0.1)),
    list(model = pairHMM(deltaI = 0.2, epsilonI = 0.7, tau = 0.3, eta = 0.2), zero = "IM",
         moves = c(MM = 0.46, MI = 0.2, MD = 0.04, II = 0.7, DD = 0.5, DM = 0.2, End = 0.3)))
  types <- c("global", "local", "global-local")
  for (case in cases) {
    model <- case$model
    moves <- exp(varloHMM:::engineTables(model, "global", "log")$trans)
    expect_identical(moves[[case$zero]], 0)
    expect_equal(moves[names(case$moves)], case$moves, tolerance = 1e-15)
    # The sums over every path of tiny pairs, the zero move left out.
    for (type in types) for (xy in list(c("AC", "ACG"), c("GATC", "GAC"), c("TT", "T"))) {
      truth <- enumeratePaths(xy[1], xy[2], model, type, eta = 0.2)
      expect_equal(pairLogLik(xy[1], xy[2], model, type, threads = 1), truth$logLik,
                   tolerance = 1e-12)
      post <- posteriorMatrix(xy[1], xy[2], model, type)
      for (s in c("M", "I", "D")) expect_lt(max(abs(post[[s]] - truth$post[[s]])), 1e-12)
    }
    # Pairs the model draws: no best path takes the move, Begin moving as M.
    set.seed(4)
    for (type in types) {
      pairs <- simulatePairs(model, 60, type = type)
      expect_false(any(grepl(case$zero, paste0("M", pairs$path))))
      best <- alignPairs(pairs$seq1, pairs$seq2, model, type, scale = "log", threads = 2)
      expect_false(any(grepl(case$zero, paste0("M", best$path))), label = type)
      expect_equal(best$score, mapply(pathScore, pairs$seq1, pairs$seq2, best$path, best$start1,
                                      best$start2, MoreArgs = list(model, type, 0.2)),
                   tolerance = 1e-12, ignore_attr = TRUE)
      expect_true(all(is.finite(pairLogLik(pairs$seq1, pairs$seq2, model, type, threads = 2))))
      # The posterior decode keeps to the moves of the model too.
      mea <- alignPairs(pairs$seq1, pairs$seq2, model, type, scale = "log",
                        decode = "posterior", threads = 2)
      expect_false(any(grepl(case$zero, paste0("M", mea$path))), label = type)
      expect_true(all(is.finite(mea$score)), label = type)
      expect_equal(mea$score, mapply(pathScore, pairs$seq1, pairs$seq2, mea$path, mea$start1,
                                     mea$start2, MoreArgs = list(model, type, 0.2)),
                   tolerance = 1e-12, ignore_attr = TRUE)
    }
    fit <- fitPairHMM(pairs$seq1, pairs$seq2, model, type = "global-local", maxit = 3,
                      threads = 2)
    expect_true(all(diff(fit$trace) >= 0))
  }
})

test_that("the posterior decode pairs no bases and takes no move of probability 0", {
  noMismatch <- pairHMM(emission = diag(4) / 4, eta = 0.2)
  cases <- list(
    list(s1 = "TTTC", s2 = "TCC", model = pairHMM(deltaI = 0.5, deltaD = 0.4, tau = 0.1, eta = 0.2)),
    list(s1 = "ACGTTA", s2 = "ACTTA", model = noMismatch),
    list(s1 = "GATTACA", s2 = "GTTAGA", model = noMismatch))
  for (case in cases) for (type in c("global", "local", "global-local")) {
    res <- alignPairs(case$s1, case$s2, case$model, type, scale = "log", decode = "posterior",
                      threads = 1)
    label <- paste(case$s1, case$s2, type)
    expect_true(is.finite(res$score), label = label)
    expect_equal(res$score, pathScore(case$s1, case$s2, res$path, res$start1, res$start2,
                                      case$model, type, 0.2), tolerance = 1e-12, label = label)
  }
})
