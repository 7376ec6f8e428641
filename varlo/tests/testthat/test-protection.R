# Results must stay protected until R has them, however the collector runs.
well_formed_for <- function(res, seq1, seq2) {
  is.list(res) && identical(names(res), c("V", "path")) && is.double(res$V) &&
    length(res$V) == 1 && is.character(res$path) &&
    sum(res$path != "D") == nchar(seq1) && sum(res$path != "I") == nchar(seq2)
}

test_that("tens of thousands of results kept alive at once all survive", {
  tables <- any_byte_args("A", "A")
  align <- function(a, b) calculatevarlo(a, b, 0.1, tables$emissionM, tables$emissionI,
                                         tables$emissionD, 0.1, 0.1, 0.3, 0.3)
  set.seed(9)
  seq1 <- vapply(1:2000, function(i) random_dna(sample(140:160, 1)), "")
  seq2 <- vapply(1:2000, function(i) random_dna(sample(140:160, 1)), "")
  first <- Map(align, seq1, seq2)
  # A collection inside a call is rare, so it takes many calls to meet one;
  # under a memory checker, where every call is slow, fewer must do.
  index <- rep(seq_along(seq1), if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) 2 else 50)
  kept <- lapply(index, function(k) align(seq1[k], seq2[k]))
  ok <- vapply(seq_along(kept), function(r) {
    k <- index[r]
    well_formed_for(kept[[r]], seq1[k], seq2[k]) && identical(kept[[r]], first[[k]])
  }, logical(1))
  expect_identical(which(!ok), integer(0))
})

test_that("a result made under gctorture is the result made without it", {
  set.seed(4)
  for (trial in 1:8) {
    args <- any_byte_args(random_dna(300), random_dna(280))
    want <- do.call(calculatevarlo, args)
    gctorture(TRUE)
    got <- do.call(calculatevarlo, args)
    failed <- tryCatch(do.call(calculatevarlo, c(args[-10], list(epsilonD = "x"))),
                       error = identity)
    gctorture(FALSE)
    # Fresh objects of the same kinds would take the place of freed ones.
    junk <- lapply(1:3000, function(i) list(i, character(250 + i %% 100)))
    expect_identical(got, want)
    expect_s3_class(failed, "Rcpp::not_compatible")
    expect_identical(conditionMessage(failed),
                     "Not compatible with requested type: [type=character; target=double].")
  }
})

test_that("an argument whose data cannot be made in memory is released all the same", {
  # 1:2e8 is a compact sequence: its 1.6 GB of doubles are made only when
  # the data is first asked for, which the limit below refuses.
  compact <- 1:2e8
  g <- rep(log(0.25), 4)
  e <- matrix(log(0.05), 4, 4)
  old <- mem.maxVSize()
  mem.maxVSize(gc()[2, "(Mb)"] + 500)
  on.exit(mem.maxVSize(old))
  attempt <- function() tryCatch(calculatevarlo("ACGT", "AGT", 0.1, e, g, compact, 0.1, 0.1,
                                                0.3, 0.3), error = identity)
  for (k in 1:20) err <- attempt()
  gc()
  before <- gc()[1, "used"]
  for (k in 1:300) err <- attempt()
  gc()
  after <- gc()[1, "used"]
  expect_s3_class(err, "error")
  expect_false(inherits(err, "C++Error"))
  # A handle left preserved would keep a few cells for every call.
  expect_lt(after - before, 100)
})
