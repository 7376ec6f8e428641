# VARLO_MEMORY_FIGURES lowers what the system reports: the memory available,
# the free part of the control group's limit and of the address-space limit,
# in bytes.
with_figures <- function(figures, code) with_env(c(VARLO_MEMORY_FIGURES = figures), code)

test_that("storage is refused beyond nine tenths of the smallest figure, which is named", {
  args <- example_args(strrep("ACGT", 50), strrep("AGT", 60))
  available <- "that the system has available"
  group <- "left under the memory limit of this process's control group"
  address <- "left under this process's address-space limit"
  cases <- list(
    list("1e3,inf,inf", "900 bytes", "1.0 kB", available),
    list("inf,1000,inf", "900 bytes", "1.0 kB", group),
    list("inf,inf,1e3", "900 bytes", "1.0 kB", address),
    list("5e3,2e3,1e4", "1.8 kB", "2.0 kB", group),
    list("1e4,2e4,5e3", "4.5 kB", "5.0 kB", address),
    list("inf,inf,inf", NA, NA, NA),
    list("1e9,1e9,1e9", NA, NA, NA)
  )
  want <- do.call(calculatevarlo, args)
  for (case in cases) {
    got <- with_figures(case[[1]], tryCatch(do.call(calculatevarlo, args), error = identity))
    if (is.na(case[[2]])) {
      expect_identical(got, want, label = case[[1]])
      next
    }
    expect_s3_class(got, "std::length_error")
    expect_match(conditionMessage(got), paste0(
      "^the [a-z ]+ of a 200 x 180 alignment needs [0-9.]+ [kMG]?B of memory, but this process ",
      "can take at most ", case[[2]], " now \\(90% of the ", case[[3]], " ", case[[4]], "\\)$"),
      label = case[[1]])
  }
})

test_that("an address-space limit set with ulimit -v is refused in words, not by a failed allocation", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if(!nzchar(Sys.which("bash")))
  # The sanitizers map terabytes of shadow memory, which no such limit allows.
  skip_if(Sys.getenv("VARLO_MEMCHECK") %in% c("asan", "tsan"))
  code <- paste(
    "suppressMessages(library(varlo))",
    "g <- rep(log(0.25), 4); e <- matrix(log(0.05), 4, 4)",
    "long <- strrep('ACGT', 500000)",
    "err <- tryCatch(calculatevarlo(long, long, 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3), error = identity)",
    "cat(class(err)[1], conditionMessage(err), sep = '\\n')",
    "cat(calculatevarlo('ACGT', 'ACGT', 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3)$path, '\\n')",
    sep = "\n")
  file <- tempfile(fileext = ".R")
  on.exit(unlink(file))
  writeLines(code, file)
  rscript <- shQuote(file.path(R.home("bin"), "Rscript"))
  libs <- paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep)))
  out <- suppressWarnings(system2("bash", c("-c", shQuote(paste(
    "ulimit -v 2000000 &&", libs, rscript, "--vanilla", shQuote(file)))), stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  expect_identical(out[1], "std::length_error")
  expect_match(out[2], "^the [a-z ]+ of a 2000000 x 2000000 alignment needs .* address-space limit\\)$")
  expect_identical(out[3], "M M M M ")
})

test_that("the debug knobs are refused when malformed, and the figures can only be lowered", {
  args <- example_args(strrep("ACGT", 50), strrep("AGT", 60))
  want <- do.call(calculatevarlo, args)
  refused <- list(
    VARLO_TILE = c("abc", "0x5", "3x", "x3", "5x0", "2x2x2", "-1x4"),
    VARLO_KERNEL = c("fast", "Portable", "portable ", "AVX2", "avx512"),
    VARLO_MEMORY_FIGURES = c("inf,inf", "1e9,1e9,1e9,", "a,b,c", "-1,inf,inf", "nan,inf,inf"))
  for (name in names(refused)) for (value in refused[[name]]) {
    err <- tryCatch(with_env(setNames(value, name), do.call(calculatevarlo, args)),
                    error = identity)
    expect_s3_class(err, "std::invalid_argument")
    expect_match(conditionMessage(err), paste("^the environment variable", name, "must be"),
                 label = paste0(name, "=", value))
  }
  for (kernel in c("best", "avx2", "portable"))
    expect_identical(with_env(c(VARLO_TILE = "7x9", VARLO_KERNEL = kernel),
                              do.call(calculatevarlo, args)), want, label = kernel)
  # No figure given can raise what the system reports: a pair that needs
  # more than this machine has is refused whatever the variable says.
  long <- example_args(strrep("ACGT", 7.5e5), strrep("ACGT", 7.5e5))
  err <- with_figures("inf,inf,inf", tryCatch(do.call(calculatevarlo, long), error = identity))
  expect_s3_class(err, "std::length_error")
})
