# Mapping qualities: the posterior of each read's placement, against every
# path enumerated on tiny pairs and on reads drawn from repeats.

mapq_rc <- function(s) paste(rev(strsplit(chartr("ACGT", "TGCA", s), "")[[1]]), collapse = "")

# A reference of unique sequence with a 600-base segment twice and a
# 300-base segment once forward and once reverse-complemented, and reads
# of 100 bases from each part with 3% of their bases changed.
mapq_fixture <- local({
  set.seed(11)
  dna <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  copy <- dna(600)
  inverted <- dna(300)
  unique <- replicate(5, dna(500))
  parts <- c(unique[1], copy, unique[2], copy, unique[3], inverted, unique[4],
             mapq_rc(inverted), unique[5])
  ref <- paste(parts, collapse = "")
  offset <- cumsum(c(0, nchar(parts)))
  draw <- function(part, count) offset[part] + sample(nchar(parts[part]) - 99, count)
  at <- c(draw(2, 4), draw(4, 4), draw(6, 6), draw(c(1, 3, 5, 7, 9), 1), draw(1, 2),
          draw(9, 2), draw(5, 2))
  kind <- rep(c("repeat", "inverted", "unique"), c(8, 6, 11))
  reads <- vapply(at, function(a) {
    b <- strsplit(substr(ref, a, a + 99), "")[[1]]
    hit <- sample(100, 3)
    b[hit] <- vapply(b[hit], function(x) sample(setdiff(c("A", "C", "G", "T"), x), 1), "")
    paste(b, collapse = "")
  }, "")
  flip <- seq_along(reads) %% 2 == 0
  reads[flip] <- vapply(reads[flip], mapq_rc, "", USE.NAMES = FALSE)
  list(ref = ref, reads = stats::setNames(reads, paste0(kind, seq_along(reads))), kind = kind,
       at = at)
})

test_that("reads in a repeat, or whose other strand fits as well, are unsure; unique ones sure", {
  f <- mapq_fixture
  # Under valgrind one type, the other's paths being those of the tests by
  # enumeration.
  types <- if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) "local" else c("global-local", "local")
  for (type in types) {
    both <- alignPairs(f$ref, f$reads, type = type, strand = "both", mapq = TRUE, threads = 1)
    expect_type(both$mapq, "integer")
    expect_true(all(both$mapq[f$kind != "unique"] <= 3), label = type)
    expect_true(all(both$mapq[f$kind == "unique"] >= 30), label = type)
    # Each unique read is placed where it was drawn.
    expect_true(all(abs(both$start1 - f$at)[f$kind == "unique"] <= 3), label = type)
    # On the forward strand alone the inverted copy no longer competes
    # with the reads drawn forward, and the repeat still does.
    forward <- alignPairs(f$ref, f$reads, type = type, mapq = TRUE, threads = 1)
    drawnForward <- seq_along(f$reads) %% 2 == 1
    expect_true(all(forward$mapq[f$kind == "inverted" & drawnForward] >= 30), label = type)
    expect_true(all(forward$mapq[f$kind == "repeat" & drawnForward] <= 3), label = type)
  }
})

# p by enumeration: the mass of the paths of the read as placed whose core
# (not empty) lies within bases from to to of the reference, over that of
# every path of the read, on both strands where `other` is given.
placement_by_enumeration <- function(ref, read, other, model, type, eta, from, to) {
  p <- probTables(model, type, eta)
  x <- codesOf(ref)
  mass <- function(y, inside = FALSE) sum(vapply(allPaths(p, x, codesOf(y)), function(path) {
    placed <- length(path$steps) > 0 && path$i0 >= from - 1 && path$i1 <= to
    if (!inside || placed) path$prob else 0
  }, 0))
  mass(read, TRUE) / (mass(read) + if (is.null(other)) 0 else mass(other))
}

test_that("the posterior of a placement is that of every path enumerated", {
  # A background that is not uniform weighs a read and its reverse
  # complement differently.
  model <- pairHMM(emission = 0.7, background = c(0.1, 0.2, 0.3, 0.4), deltaI = 0.1,
                   deltaD = 0.1, epsilonI = 0.4, epsilonD = 0.3, tau = 0.1, eta = 0.15)
  ref <- "GGTACTTGCAT"
  cases <- list(
    list(type = "global-local", read = "CTTG", strand = "forward", slack = 1),
    list(type = "global-local", read = "CAAG", strand = "both", slack = 2),
    list(type = "global-local", read = "ACTG", strand = "both", slack = 1),
    list(type = "local", read = "TACT", strand = "forward", slack = 1),
    list(type = "local", read = "CAAGTA", strand = "both", slack = 1))
  # The enumeration is R's own work, which valgrind slows the most.
  if (nzchar(Sys.getenv("VARLO_MEMCHECK"))) cases <- cases[c(2, 4)]
  for (case in cases) {
    res <- alignPairs(ref, case$read, model, type = case$type, strand = case$strand,
                      threads = 1)
    from <- res$start1 - case$slack
    to <- res$end1 + case$slack
    # The window leaves bases of the reference out on both sides.
    expect_true(from > 1 && to < nchar(ref) && res$end1 >= res$start1)
    read <- if (res$strand == "-") mapq_rc(case$read) else case$read
    other <- if (case$strand == "both") mapq_rc(read)
    want <- placement_by_enumeration(ref, read, other, model, case$type, 0.15, from, to)
    got <- exp(varloHMM:::placementLogProb(res, model, case$strand == "both", threads = 1L,
                                           slack = case$slack))
    expect_equal(got, want, tolerance = 1e-12, label = paste(case$type, case$read))
    expect_true(want > 0.05 && want < 0.95)
  }
})

test_that("mapq is NA where no read is placed, and absent unless asked for", {
  ref <- "GATCCTAGGCTTACGAATTCGCATGGCACTTGAGC"
  reads <- c(a = "TTACGAATTCGC", b = "NNNNNNNNN")
  plain <- alignPairs(ref, reads, type = "local", cigar = "M", threads = 1)
  res <- alignPairs(ref, reads, type = "local", cigar = "M", mapq = TRUE, threads = 1)
  expect_null(plain$mapq)
  expect_identical(names(res), append(names(plain), "mapq", match("cigar", names(plain))))
  expect_identical(res[, names(plain)], plain)
  # b is not placed: its core is empty.
  expect_identical(res$cigar[2], "9S")
  expect_identical(res$mapq[2], NA_integer_)
  expect_false(is.na(res$mapq[1]))
  # Without a cigar the column follows the strand.
  res <- alignPairs(ref, reads, type = "global-local", mapq = TRUE, threads = 1)
  expect_identical(match("mapq", names(res)), match("strand", names(res)) + 1L)
  # No place to be sure of: the global type, and a pair the model cannot emit.
  expect_identical(alignPairs("ACGT", "ACGT", mapq = TRUE, threads = 1)$mapq, NA_integer_)
  none <- alignPairs("ACG", "ACGTT", pairHMM(deltaI = 0, deltaD = 0), type = "global-local",
                     mapq = TRUE, threads = 1)
  expect_false(none$emitted)
  expect_identical(none$mapq, NA_integer_)
  err <- tryCatch(alignPairs(ref, reads, mapq = NA), error = identity)
  expect_identical(conditionMessage(err), "`mapq` must be TRUE or FALSE: it is NA")
})

test_that("SAM with and without mapq reads back with its MAPQ", {
  skip_if_not_installed("Rsamtools")
  skip_if_not_installed("GenomicAlignments")
  f <- mapq_fixture
  reads <- c(f$reads, none = "NNNNNNNNNN")
  sam <- tempfile(fileext = ".sam")
  on.exit(unlink(c(sam, paste0(sam, c(".bam", ".bam.bai")))))
  readBack <- function(res) {
    writeAlignments(res, sam)
    bam <- Rsamtools::asBam(sam, sam, overwrite = TRUE, indexDestination = FALSE)
    got <- Rsamtools::scanBam(bam, param = Rsamtools::ScanBamParam(what = c("qname", "mapq")))
    stats::setNames(got[[1]]$mapq, got[[1]]$qname)[names(reads)]
  }
  res <- alignPairs(f$ref, reads, type = "local", strand = "both", mapq = TRUE, threads = 1)
  expect_identical(res$mapq[length(reads)], NA_integer_)
  expect_false(anyNA(res$mapq[-length(reads)]))
  # An unmapped read has no MAPQ.
  expect_identical(unname(readBack(res)), c(res$mapq[-length(reads)], NA))
  ga <- asGAlignments(res)
  expect_identical(S4Vectors::mcols(ga)$mapq, res$mapq[-length(reads)])
  # Without the column every placed read has 255, unavailable.
  res <- alignPairs(f$ref, reads, type = "local", strand = "both", threads = 1)
  expect_identical(unname(readBack(res)), c(rep(255L, length(f$reads)), NA))
  expect_null(S4Vectors::mcols(asGAlignments(res))$mapq)
})

test_that("mapq does not depend on threads, chunks or a multisession plan", {
  skip_if_not_installed("future")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
  f <- mapq_fixture
  place <- function(...) alignPairs(f$ref, f$reads, type = "global-local", strand = "both",
                                    mapq = TRUE, ...)
  want <- place(threads = 1)
  logP <- varloHMM:::placementLogProb(want, pairHMM(), TRUE, threads = 1L)
  expect_identical(place(threads = 3, chunkSize = 4), want)
  expect_identical(varloHMM:::placementLogProb(want, pairHMM(), TRUE, threads = 3L,
                                               chunkSize = 5L), logP)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_silent(got <- place(chunkSize = 7))
  expect_identical(got, want)
  expect_identical(varloHMM:::placementLogProb(want, pairHMM(), TRUE), logP)
})
