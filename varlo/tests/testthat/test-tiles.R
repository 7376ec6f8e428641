# Long pairs are filled in tiles, on one thread or several, and every result
# must stay that of the plain recursion. VARLO_TILE=ROWSxCOLS forces tiles of
# that size on any pair, so that small pairs cross many tile borders.
test_that("every tile size, thread count and kernel gives the plain recursion's result", {
  set.seed(10)
  bases <- c("A", "C", "G", "T", "N")
  random_args <- function(n, m) {
    args <- any_byte_args(random_dna(n, bases), random_dna(m, bases))
    args$emissionM[cbind(sample(5, 3, TRUE), sample(5, 3, TRUE))] <- sample(-1:-4, 3, TRUE)
    args
  }
  pairs <- list(random_args(1, 1), random_args(1, 23), random_args(23, 1), random_args(17, 9))
  for (k in 1:12) pairs[[length(pairs) + 1]] <- random_args(sample(2:33, 1), sample(2:33, 1))
  # Ties everywhere; NaN scores with payloads of their own; a path from the
  # score floor on the border; a probability of 0.
  tie <- example_args("AAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAA")
  tie$emissionM[] <- 0
  tie$emissionI[] <- tie$emissionD[] <- 0
  tie[c("deltaI", "deltaD", "epsilonI", "epsilonD", "tau")] <- 0.25
  nan <- random_args(19, 26)
  nan$emissionM[2, 3] <- NaN
  nan$emissionI[4] <- NA
  floor <- random_args(12, 30)
  floor$emissionM[] <- -3000
  zero <- random_args(21, 14)
  zero$deltaD <- 0
  # A path along the diagonal passes the corners of tiles and of stripes.
  same <- random_args(30, 1)
  same$seq2 <- same$seq1
  pairs <- c(pairs, list(tie, nan, floor, zero, same))

  tiles <- c("1x1", "1x5", "3x2", "4x4", "5x7", "8x1", "8x3", "13x32")
  for (args in pairs) {
    want <- do.call(reference_varlo, args)
    expect_path_scores_V(do.call(calculatevarlo, args), args)
    for (tile in tiles) for (threads in c("1", "3")) for (kernel in c("best", "avx2", "portable")) {
      got <- with_env(c(VARLO_TILE = tile, VARLO_THREADS = threads, VARLO_KERNEL = kernel),
                      do.call(calculatevarlo, args))
      info <- sprintf("%d x %d, tiles %s, %s threads, %s", nchar(args$seq1), nchar(args$seq2),
                      tile, threads, kernel)
      expect_identical(bits(got$V), bits(want$V), info = info)
      expect_identical(got$path, want$path, info = info)
    }
  }
})

test_that("a long pair gives in tiles and on threads what it gives in one tile", {
  set.seed(11)
  args <- example_args(random_dna(2601), random_dna(2203))
  nan <- args
  nan$emissionM[3, 1] <- NaN
  for (a in list(args, nan)) {
    one <- with_env(c(VARLO_TILE = "2601x2203"), do.call(calculatevarlo, a))
    expect_path_scores_V(one, a)
    expect_identical(with_env(c(VARLO_THREADS = "1"), do.call(calculatevarlo, a)), one)
    expect_identical(with_env(c(VARLO_THREADS = "4"), do.call(calculatevarlo, a)), one)
    expect_identical(with_env(c(VARLO_TILE = "100x300", VARLO_THREADS = "7"),
                              do.call(calculatevarlo, a)), one)
  }
  # Tall enough for the larger tiles of a call on threads, whose walk fills
  # the tiles it finds off the band in blocks on the threads.
  tall <- example_args(random_dna(4300), random_dna(3900))
  one <- with_env(c(VARLO_TILE = "4300x3900"), do.call(calculatevarlo, tall))
  for (threads in c("1", "2")) {
    expect_identical(with_env(c(VARLO_THREADS = threads), do.call(calculatevarlo, tall)), one,
                     info = threads)
  }
})

test_that("the thread count comes from the option, then the environment, and bad ones are refused", {
  args <- example_args("GATTACA", "GACTTACA")
  want <- do.call(calculatevarlo, args)
  with_threads <- function(option, env) {
    old <- options(varlo.threads = option)
    on.exit(options(old))
    with_env(c(VARLO_THREADS = env, VARLO_TILE = "2x2"), do.call(calculatevarlo, args))
  }
  # The option wins over the environment.
  expect_identical(with_threads(2L, "not a number"), want)
  expect_identical(with_threads(3, ""), want)
  expect_identical(with_threads(NULL, "4"), want)
  for (bad in list(0, -1, 2.5, NA_integer_, NaN, 1025, "2", c(1, 2), TRUE)) {
    err <- tryCatch(with_threads(bad, "1"), error = identity)
    expect_identical(conditionMessage(err),
                     "options(varlo.threads) must be one whole number from 1 to 1024",
                     label = deparse(bad))
    expect_s3_class(err, "std::invalid_argument")
  }
  # A pair that fits in one tile refuses it the same, so that a typing error
  # shows on the first call and not on the first long one.
  old <- options(varlo.threads = 0)
  err <- tryCatch(do.call(calculatevarlo, args), error = identity)
  options(old)
  expect_identical(conditionMessage(err),
                   "options(varlo.threads) must be one whole number from 1 to 1024")
  for (bad in c("0", "two", "3 ", "-2", "1025", "99999999999")) {
    err <- tryCatch(with_threads(NULL, bad), error = identity)
    expect_identical(conditionMessage(err),
                     "the environment variable VARLO_THREADS must be a whole number from 1 to 1024",
                     label = bad)
  }
})
