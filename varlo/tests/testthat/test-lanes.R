# The lane types of varlo/simd/, compiled from the installed headers into a
# library of their own: every operation, operator and half (four lanes) on
# rows of eight lanes with NaN payloads, signed zeros, infinities and ties,
# against values worked out here, and every variant the machine runs
# against the portable one, bit for bit, as the portable lanes that leave
# the order of + and * to the compiler are on rows without a NaN.

lane_blocks <- c(add = 8, sub = 8, mul = 8, max = 8, splat = 8, greater = 1, atLeast = 1,
                 both = 1, either = 1, andNot = 1, select = 8, selectLanes = 8, zeroUnless = 8,
                 addWhere = 8, loadWhere = 8, andBits = 8, interleave = 1, planes = 1,
                 shiftIn = 8, storeLast = 1, lane = 1, setLane = 8, collect = 8, gather = 8,
                 addIndex = 8, shiftIndex = 8, splatIndex = 8, equal = 1, less = 1, lookup = 8,
                 plus = 8, minus = 8, times = 8, plusAssign = 8, halves = 8, addHalf = 8,
                 maxHalf = 8, splatHalf = 4)

build_lanes <- function() {
  dir <- tempfile("lanes")
  dir.create(dir)
  file.copy(list.files(test_path("lanes"), full.names = TRUE), dir)
  include <- system.file("include", package = "varlo")
  writeLines(c("CXX_STD = CXX17", paste0("PKG_CPPFLAGS = -I\"", include, "\"")),
             file.path(dir, "Makevars"))
  old <- setwd(dir)
  on.exit(setwd(old))
  lib <- paste0("lanes", .Platform$dynlib.ext)
  log <- suppressWarnings(system2(file.path(R.home("bin"), "R"),
                                  c("CMD", "SHLIB", "-o", lib, "portable.cpp", "avx2.cpp",
                                    "avx512.cpp"), stdout = TRUE, stderr = TRUE))
  status <- attr(log, "status")
  if (!is.null(status) && status != 0) stop(paste(log, collapse = "\n"))
  file.path(dir, lib)
}

bytes <- function(x) matrix(as.integer(writeBin(as.double(x), raw())), 8)
from_bytes <- function(m) readBin(as.raw(m), "double", length(m) / 8)
# The x86 NaN of an operation: the first NaN operand, quietened (bit 51 set).
quiet <- function(x) {
  m <- bytes(x)
  m[7, ] <- bitwOr(m[7, ], 8L)
  from_bytes(m)
}
with_nan <- function(a, b, value) {
  value[is.na(b)] <- quiet(b[is.na(b)])
  value[is.na(a)] <- quiet(a[is.na(a)])
  value
}
# Which values of a and b (matrices of the same shape) differ in a bit.
bytes_differ <- function(a, b) colSums(bytes(a) != bytes(b)) > 0
mask_bits <- function(l) sum(2^(0:7)[!is.na(l) & l])

# The results of one row, worked out from its inputs.
expected_row <- function(a, b, n) {
  gt <- !is.na(a > b) & a > b
  ge <- !is.na(a >= b) & a >= b
  add <- with_nan(a, b, a + b)
  masks <- ifelse(n %% 2 == 1, "full", ifelse(n %/% 2 %% 2 == 1, "sign", "exponent"))
  ab <- bytes(a)
  ab[, masks == "sign"] <- bitwAnd(ab[, masks == "sign"], c(rep(0L, 7), 128L))
  ab[, masks == "exponent"] <- bitwAnd(ab[, masks == "exponent"], c(rep(0L, 6), 240L, 127L))
  k <- 0:7
  at <- 16 * (k %/% 4) + 2 * (k %% 4)
  set <- a
  set[n[4] %% 8 + 1] <- b[1]
  t <- c(a, b)
  codes1 <- n %% 4
  codes2 <- n %/% 4 %% 4
  i1 <- n %% 16
  list(add = add, sub = with_nan(a, b, a - b), mul = with_nan(a, b, a * b),
       max = ifelse(gt, a, b), splat = rep(b[1], 8), greater = mask_bits(gt),
       atLeast = mask_bits(ge), both = mask_bits(gt & ge), either = mask_bits(gt | ge),
       andNot = mask_bits(!gt & ge), select = ifelse(ge, a, b),
       selectLanes = ifelse(bitwAnd(n[1], 2^k) > 0, a, b), zeroUnless = ifelse(gt, a, 0),
       addWhere = ifelse(ge, add, a), loadWhere = ifelse(gt, a, b), andBits = from_bytes(ab),
       interleave = sum(2^at[gt]) + sum(2^(at + 1)[ge]),
       planes = mask_bits(gt) + 2^8 * mask_bits(ge) + 2^16 * mask_bits(gt & ge) +
         2^24 * mask_bits(b > a),
       shiftIn = c(b[1], a[1:7]), storeLast = a[8], lane = a[n[5] %% 8 + 1], setLane = set,
       collect = vapply(k, function(l) (if (l %% 2 == 1) b else a)[l %/% 2 + 4 - n[3] %% 4 + 1],
                        0),
       gather = t[i1 + 1], addIndex = i1 + codes1, shiftIndex = 4 * codes1,
       splatIndex = rep(n[2] %% 16, 8), equal = mask_bits(i1 == n[2] %% 16),
       less = mask_bits(i1 < 4 * codes1), lookup = t[4 * codes1 + codes2 + 1],
       plus = add, minus = with_nan(a, b, a - b), times = with_nan(a, b, a * b),
       plusAssign = add, halves = a, addHalf = add, maxHalf = ifelse(gt, a, b),
       splatHalf = rep(b[1], 4))
}

test_that("every lane type gives the operations' values, bit for bit", {
  skip_on_cran()
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the sanitizers' runtime is not in a plain library")
  lib <- build_lanes()
  dll <- dyn.load(lib)
  on.exit(dyn.unload(lib))

  set.seed(5)
  rows <- 300
  specials <- c(NA, NaN, -NaN, Inf, -Inf, 0, -0, 1, -1, 0.5, 2, 1e300, -1e300, 5e-324)
  draw <- function() ifelse(runif(8 * rows) < 0.6, sample(specials, 8 * rows, TRUE),
                            round(rnorm(8 * rows), 1))
  a <- draw()
  b <- draw()
  ties <- runif(8 * rows) < 0.2
  b[ties] <- a[ties]
  n <- sample.int(256L, 8 * rows, TRUE) - 1L
  width <- sum(lane_blocks)
  run <- function(variant)
    matrix(.C(paste0("lanes_", variant), a, b, n, as.integer(rows), out = double(width * rows),
              NAOK = TRUE, PACKAGE = dll[["name"]])$out, width)

  portable <- run("portable")
  want <- vapply(seq_len(rows), function(r) {
    lanes <- 8 * (r - 1) + 1:8
    unlist(expected_row(a[lanes], b[lanes], n[lanes])[names(lane_blocks)])
  }, double(width))
  blocks <- rep(names(lane_blocks), lane_blocks)
  for (op in names(lane_blocks))
    expect_identical(bytes(portable[blocks == op, ]), bytes(want[blocks == op, ]), label = op)

  # The lanes that leave the order of + and * to the compiler: the same bits
  # on every row without a NaN, where an Inf may still make one.
  clean <- !apply(is.na(matrix(a, 8)) | is.na(matrix(b, 8)), 2, any)
  expect_true(any(is.nan(portable[blocks == "mul", clean])))
  expect_identical(bytes(run("loose")[, clean]), bytes(portable[, clean]))

  # Where a variant differs, the operations that do.
  differ <- function(m) unique(blocks[row(m)[bytes_differ(m, portable)]])
  best <- .C("lanes_machine", best = 0L, PACKAGE = dll[["name"]])$best
  for (variant in c("avx2", "avx512")[seq_len(best)])
    expect_identical(differ(run(variant)), character(), label = variant)
})
