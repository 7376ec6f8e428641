test_that("the worked examples give complete paths and exact scores", {
  cases <- data.frame(
    seq1 = c("A", "A", "ACGT", "ACGT", "AAC", "AC", "GACGT", "ACGT"),
    seq2 = c("A", "ACGT", "A", "ACGT", "AC", "AAC", "ACGT", "GGACGT"),
    path = c("M", "MDDD", "MIII", "MMMM", "MIM", "MDM", "MIMMM", "MDDMMM")
  )
  for (k in seq_len(nrow(cases))) {
    args <- example_args(cases$seq1[k], cases$seq2[k])
    got <- do.call(calculatevarlo, args)
    expect_named(got, c("V", "path"))
    expect_identical(paste(got$path, collapse = ""), cases$path[k], label = cases$seq1[k])
    expect_identical(got$V, do.call(reference_varlo, args)$V, label = cases$seq1[k])
  }
  expect_identical(do.call(calculatevarlo, example_args("A", "A"))$V, log(0.1))
  expect_identical(do.call(calculatevarlo, example_args("ACGT", "ACGT"))$V,
                   log(0.1) + 3 * (log(0.2) + log(0.7)))
})

test_that("an ordinary path starts with M and consumes both sequences", {
  args <- any_byte_args("GATTACAGATTACA", "GACTTACAGTTTACA")
  path <- do.call(calculatevarlo, args)$path
  expect_identical(path[1], "M")
  expect_identical(sum(path != "D"), nchar(args$seq1))
  expect_identical(sum(path != "I"), nchar(args$seq2))
})

test_that("the reference reproduces the hand-computed cells of AC against AAC", {
  args <- example_args("AC", "AAC")
  args[c("tau", "deltaI", "deltaD")] <- 0.125
  args[c("epsilonI", "epsilonD")] <- 0.25
  args$emissionM <- matrix(-4, 5, 5)
  diag(args$emissionM) <- -1
  args$emissionI <- args$emissionD <- rep(-2, 5)
  ref <- do.call(reference_varlo, args)
  inner <- function(x) round(x[2:3, 2:4], 4)
  expect_equal(inner(ref$matrices$VM),
               rbind(c(0, -10001.4700, -10004.4700), c(-10004.4700, -4.4700, -5.5494)))
  expect_equal(inner(ref$matrices$VD),
               rbind(c(-10000, -4.0794, -7.4657), c(-10003.3863, -10006.7726, -8.5494)))
  expect_equal(inner(ref$matrices$TM), rbind(c(1, 3, 3), c(3, 1, 3)))
  got <- do.call(calculatevarlo, args)
  expect_identical(got$V, log(0.125) + ref$matrices$VM[3, 4])
  expect_identical(got$path, c("M", "D", "M"))
})

test_that("every byte is one position, and only upper-case A, C, G, T are bases", {
  # Lower case, N and the two bytes of a multi-byte character all take code
  # 4: with a score of 0 for code 4 against anything they align as matches.
  args <- any_byte_args("acgtN\u00e9", "ACGTAAA")
  args$emissionM[5, ] <- 0
  got <- do.call(calculatevarlo, args)
  expect_identical(got$path, rep("M", 7))
  expect_identical(got, do.call(reference_varlo, args)[c("V", "path")])
})

# Every fill the machine has: its fastest, the AVX2 one and the portable one.
kernels <- c("best", "avx2", "portable")
with_kernel <- function(kernel, args)
  with_env(c(VARLO_KERNEL = kernel), do.call(calculatevarlo, args))

test_that("the result agrees bit for bit with the plain recursion on random pairs", {
  set.seed(20261222)
  alphabet <- c("A", "C", "G", "T", "A", "C", "G", "T", "N", "a", "-", "\u00e9")
  probs <- c(0.1, 0.125, 0.25, 0.3, 0.5, 0.05, 0, 1, -0.1, 0.9)
  scores <- c(-1, -2, -3, -4, 0, log(0.2), log(0.05))
  specials <- c(NA, NaN, Inf, -Inf)
  pick <- function(x, k = 1) x[sample.int(length(x), k, replace = TRUE)]
  random_seq <- function(len) paste(pick(alphabet, len), collapse = "")
  table_of <- function(k) {
    x <- pick(scores, k)
    if (runif(1) < 0.15) x[sample.int(k, 1)] <- pick(specials)
    x
  }
  for (k in 1:300) {
    long <- k %% 30 == 0
    n <- if (long) sample(30:60, 1) else sample(1:9, 1)
    m <- if (long) sample(30:60, 1) else sample(1:9, 1)
    # Mostly ordinary probabilities; now and then zero, one or a negative.
    p <- if (runif(1) < 0.7) pick(probs[1:6], 5) else pick(probs, 5)
    args <- list(seq1 = random_seq(n), seq2 = random_seq(m), tau = p[1],
                 emissionM = matrix(table_of(25), 5, 5), emissionI = table_of(5),
                 emissionD = table_of(5), deltaI = p[2], deltaD = p[3],
                 epsilonI = p[4], epsilonD = p[5])
    want <- do.call(reference_varlo, args)
    info <- paste(deparse(args, control = "digits17"), collapse = " ")
    for (kernel in kernels) {
      got <- with_kernel(kernel, args)
      expect_identical(bits(got$V), bits(want$V), info = info)
      expect_identical(got$path, want$path, info = info)
      expect_path_scores_V(got, args, info = info)
    }
  }
})

test_that("missing values and NaNs come out with the payload the recursion gives", {
  # Where an NA meets a NaN, the sum is the first operand's: both fills must
  # keep to the recursion's order of operands.
  args <- any_byte_args("A", "AT")
  args$emissionM <- matrix(-1, 5, 5)
  args$emissionI <- rep(-1, 5)
  args$emissionD <- c(-1, -1, -1, NaN, -1)
  args$epsilonI <- 0.1
  args$epsilonD <- NA
  want <- do.call(reference_varlo, args)$V
  expect_true(is.na(want) && !is.nan(want))
  for (kernel in kernels)
    expect_identical(bits(with_kernel(kernel, args)$V), bits(want), info = kernel)

  set.seed(77)
  specials <- c(NA, NaN, -1, -2, log(0.3))
  dna <- function(n) random_dna(n, c("A", "C", "G", "T", "N"))
  disagree <- 0
  for (k in 1:400) {
    args <- any_byte_args(dna(sample(1:6, 1)), dna(sample(1:6, 1)))
    args$emissionM[] <- sample(specials, 25, TRUE, prob = c(0.05, 0.05, 0.3, 0.3, 0.3))
    args$emissionI <- sample(specials, 5, TRUE)
    args$emissionD <- sample(specials, 5, TRUE)
    args[c("tau", "deltaI", "epsilonD")] <- sample(c(0.1, 0.2, NA, NaN, -0.1), 3, TRUE)
    want <- bits(do.call(reference_varlo, args)$V)
    for (kernel in kernels)
      disagree <- disagree + !identical(bits(with_kernel(kernel, args)$V), want)
  }
  expect_identical(disagree, 0)
})
