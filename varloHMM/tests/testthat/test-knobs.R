# The knobs of the environment: read at the start of every call, a
# malformed one refused by name whatever the routine, and each reported by
# engineInfo() with its value and source.

knob_errors <- list(
  VARLOHMM_KERNEL = 'the environment variable VARLOHMM_KERNEL must be "best", "avx2" or "portable"',
  VARLOHMM_TILE = paste("the environment variable VARLOHMM_TILE must be ROWSxCOLS, two whole",
                        "numbers from 1 to 1073741824"),
  VARLOHMM_STORE = paste("the environment variable VARLOHMM_STORE must be a whole number of",
                         "bytes from 0 to 4611686018427387904"),
  VARLO_MEMORY_FIGURES = paste("the environment variable VARLO_MEMORY_FIGURES must be three",
                               "numbers of bytes (or inf), separated by commas"))

test_that("a malformed knob is refused by name, not ignored", {
  bad <- list(VARLOHMM_KERNEL = c("fast", "AVX2", "portable "),
              VARLOHMM_TILE = c("3", "3x", "x4", "0x4", "3x4x5", "3X4", "-3x4", "3x2000000000"),
              VARLOHMM_STORE = c("12k", "-1", "1e6", " 100", "99999999999999999999"),
              VARLO_MEMORY_FIGURES = c("1e9", "1e9,1e9", "a,b,c"))
  for (name in names(bad)) for (value in bad[[name]]) {
    expect_error(with_env(setNames(value, name), pairLogLik("ACGT", "ACG")),
                 knob_errors[[name]], fixed = TRUE, info = paste0(name, "=", value))
  }
})

test_that("every routine refuses a malformed knob before it starts", {
  calls <- list(
    viterbi = function() alignPairs("ACGT", "ACG"),
    decode = function() alignPairs("ACGT", "ACG", decode = "posterior"),
    loglik = function() pairLogLik("ACGT", "ACG"),
    posterior = function() posteriorMatrix("ACGT", "ACG"),
    counts = function() fitPairHMM("ACGT", "ACG"),
    info = function() engineInfo())
  for (routine in names(calls)) {
    expect_error(with_env(c(VARLOHMM_KERNEL = "fast"), calls[[routine]]()),
                 knob_errors$VARLOHMM_KERNEL, fixed = TRUE, info = routine)
    # The next call, the knob set right, works.
    expect_no_error(with_env(c(VARLOHMM_KERNEL = "portable"), calls[[routine]]()))
  }
})

test_that("well-formed knobs are taken, and their results are those of the defaults", {
  set.seed(3)
  pairs <- simulatePairs(pairHMM(), 12)
  want <- pairLogLik(pairs$seq1, pairs$seq2)
  for (env in list(c(VARLOHMM_KERNEL = "best"), c(VARLOHMM_KERNEL = ""),
                   c(VARLOHMM_KERNEL = "avx2"), c(VARLOHMM_STORE = "0"),
                   c(VARLOHMM_TILE = "1x1"), c(VARLO_MEMORY_FIGURES = "inf,inf,inf")))
    expect_identical(with_env(env, pairLogLik(pairs$seq1, pairs$seq2)), want,
                     info = paste(names(env), env))
})

test_that("engineInfo() reports the kernel, the fills, the threads and each knob's source", {
  info <- with_env(c(VARLOHMM_KERNEL = "portable", VARLOHMM_TILE = "3x4", VARLOHMM_STORE = "",
                     VARLO_MEMORY_FIGURES = ""), engineInfo())
  expect_s3_class(info, "engineInfo")
  expect_identical(info$kernel, "portable")
  expect_identical(unname(info$fills), rep("portable", 4))
  expect_identical(info$threads, unname(parallelly::availableCores()))
  expect_identical(info$knobs, data.frame(
    name = c("VARLOHMM_KERNEL", "VARLOHMM_TILE", "VARLOHMM_STORE", "VARLO_MEMORY_FIGURES"),
    value = c("portable", "3x4", "268435456", "the system's figures"),
    source = c("environment", "environment", "default", "default")))
  printed <- capture.output(print(info))
  expect_identical(printed[1], 'varloHMM engine, kernel "portable"')
  expect_match(printed, "^  VARLOHMM_TILE +3x4 \\(environment\\)$", all = FALSE)
  expect_match(printed, "^  VARLOHMM_STORE +268435456 \\(default\\)$", all = FALSE)
  # A fill the kernel allows is one the machine has.
  best <- with_env(c(VARLOHMM_KERNEL = "best"), engineInfo())
  expect_true(all(best$fills %in% c("avx512", "avx2", "portable")))
  avx2 <- with_env(c(VARLOHMM_KERNEL = "avx2"), engineInfo())
  expect_false(any(avx2$fills == "avx512"))
})
