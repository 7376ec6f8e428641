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
