test_that("only the ten-argument routine is registered and callable", {
  routines <- getDLLRegisteredRoutines("varlo")
  expect_identical(names(routines$.Call), "_varlo_calculatevarlo")
  expect_identical(routines$.Call[[1]]$numParameters, 10L)
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)

  args <- unname(example_args("ACGT", "ACGT"))
  routine <- get("_varlo_calculatevarlo", envir = asNamespace("varlo"))
  expect_error(do.call(.Call, c(list(routine), args[-10])), "Incorrect number of arguments (9)",
               fixed = TRUE)
  expect_error(do.call(.Call, c(list(routine), args, list(0))),
               "Incorrect number of arguments (11)", fixed = TRUE)
  # Symbols are not forced: the routine can be named by its string too.
  expect_identical(do.call(.Call, c(list("_varlo_calculatevarlo", PACKAGE = "varlo"), args))$path,
                   rep("M", 4))
  for (symbol in c("calculatevarlo", "R_init_varlo", "nucleotideToInt", "traceBack")) {
    expect_false(is.loaded(symbol, PACKAGE = "varlo"))
    expect_error(do.call(.Call, c(list(symbol, PACKAGE = "varlo"), args)), "not available")
  }
})
