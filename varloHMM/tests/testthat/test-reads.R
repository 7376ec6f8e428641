# Reads on a reference: strands, CIGARs, SAM and BAM, and the objects of
# Bioconductor made from a result.

reads_ref <- "GATCCTAGGCTTACGAATTCGCATGGCACTTGAGCTCAAGTCGTAGCAACGTGTCAGTAC"
ref_part <- function(a, b) substr(reads_ref, a, b)
# Each read's indel or mismatch sits where no shift of it ties: the bases
# beside it differ from those it moves.
reads_fixture <- c(ins = paste0(ref_part(11, 22), "GGG", ref_part(23, 34)),
                   del = paste0(ref_part(11, 28), ref_part(32, 45)),
                   mis = paste0(ref_part(21, 30), "A", ref_part(32, 40)),
                   clip = paste0("AAAAAAAA", ref_part(21, 44), "TTTTTTTT"))

# The reference and read bases a CIGAR spans.
cigar_spans <- function(cigar) {
  t(vapply(regmatches(cigar, gregexpr("[0-9]+[MIDS=X]", cigar)), function(ops) {
    count <- as.integer(sub(".$", "", ops))
    op <- sub("^[0-9]+", "", ops)
    c(ref = sum(count[op %in% c("M", "D", "=", "X")]),
      read = sum(count[op %in% c("M", "I", "S", "=", "X")]))
  }, c(ref = 0, read = 0)))
}

# A reverse complement written out by hand, codes and case as they are.
by_hand <- function(x) {
  pairs <- c(A = "T", C = "G", G = "C", T = "A", U = "A", R = "Y", Y = "R", S = "S", W = "W",
             K = "M", M = "K", B = "V", V = "B", D = "H", H = "D", N = "N")
  vapply(x, function(s) {
    b <- rev(strsplit(s, "")[[1]])
    up <- toupper(b)
    out <- unname(pairs[up])
    paste(ifelse(b == up, out, tolower(out)), collapse = "")
  }, "", USE.NAMES = FALSE)
}

test_that("CIGARs follow SAM, seq1 the reference: indels swapped from the path, flanks clipped", {
  cases <- list(
    list(type = "global-local", cigar = "=X", start1 = c(11L, 11L, 21L),
         want = c("12=3I12=", "18=3D14=", "10=1X9=")),
    list(type = "global-local", cigar = "M", start1 = c(11L, 11L, 21L),
         want = c("12M3I12M", "18M3D14M", "20M")),
    list(type = "local", cigar = "M", start1 = c(11L, 11L, 21L, 21L),
         want = c("12M3I12M", "18M3D14M", "20M", "8S24M8S")))
  for (case in cases) {
    reads <- reads_fixture[seq_along(case$want)]
    res <- alignPairs(c(chr = reads_ref), reads, type = case$type, cigar = case$cigar,
                      threads = 1)
    label <- paste(case$type, case$cigar)
    expect_identical(res$cigar, case$want, label = label)
    expect_identical(res$start1, case$start1, label = label)
    expect_identical(res$strand, rep("+", length(reads)), label = label)
  }
  # Every CIGAR of every type spans end1 - start1 + 1 bases of the
  # reference and the whole read, soft clips included: under "global" the
  # whole reference, an empty local core all clip.
  reads <- c(reads_fixture, none = "NNNNNNNNN", tail = paste0(ref_part(31, 40), "GG"))
  for (type in c("global", "local", "global-local")) for (ops in c("M", "=X")) {
    res <- alignPairs(reads_ref, reads, pairHMM(eta = 0.05), type = type, cigar = ops,
                      threads = 1)
    spans <- cigar_spans(res$cigar)
    expect_identical(spans[, "ref"], res$end1 - res$start1 + 1, label = paste(type, ops))
    expect_identical(spans[, "read"], as.numeric(nchar(reads)), label = paste(type, ops))
    if (type == "global") expect_true(all(spans[, "ref"] == nchar(reads_ref)))
    if (type == "local") expect_identical(res$cigar[5], "9S")
  }
  # Made only on request; "none" is the default.
  expect_null(alignPairs("ACGT", "ACG")$cigar)
  expect_null(alignPairs("ACGT", "ACG", cigar = "none")$cigar)
  expect_error(alignPairs("ACGT", "ACG", cigar = "MX"),
               "`cigar` must be one of \"none\", \"M\", \"=X\": it is the string \"MX\"",
               fixed = TRUE)
  expect_error(alignPairs("ACGT", "ACG", strand = "-"),
               "`strand` must be one of \"forward\", \"both\": it is the string \"-\"",
               fixed = TRUE)
})

test_that("strand = \"both\" finds each read's strand, and reports it on the reference's", {
  reads <- reads_fixture
  flip <- c(FALSE, TRUE, TRUE, FALSE)
  given <- ifelse(flip, by_hand(reads), reads)
  for (type in c("global-local", "local")) {
    forward <- alignPairs(c(chr = reads_ref), reads, type = type, cigar = "=X", threads = 1)
    both <- alignPairs(c(chr = reads_ref), given, type = type, cigar = "=X", strand = "both",
                       threads = 1)
    expect_identical(both$strand, ifelse(flip, "-", "+"), label = type)
    # The reverse reads are reported as SAM has them: the path of the read
    # reverse-complemented back, on the forward strand of the reference.
    for (k in c("start1", "end1", "start2", "end2", "path", "cigar", "score", "identity"))
      expect_identical(both[[k]], forward[[k]], label = paste(type, k))
    expect_identical(unname(as.character(alignedSequences(both)$seq2)),
                     unname(as.character(alignedSequences(forward)$seq2)))
  }
  # IUPAC codes and lower case are complemented as they are; a read equal
  # to its own reverse complement ties, and keeps the forward strand.
  odd <- "acgTNRYKMSWBDHVu"
  expect_identical(by_hand(odd), "aBDHVWSKMRYNAcgt")
  read <- paste0(ref_part(21, 30), "N", ref_part(32, 40))
  res <- alignPairs(reads_ref, c(tolower(by_hand(read)), "GAATTC"), type = "global-local",
                    strand = "both", threads = 1)
  expect_identical(res$strand, c("-", "+"))
  expect_identical(res$start1[1], 21L)
  expect_identical(unname(as.character(alignedSequences(res)$seq2))[1],
                   paste0(ref_part(21, 30), "N", ref_part(32, 40)))
  skip_if_not_installed("Biostrings")
  expect_identical(varloHMM:::reverseComplementStrings(c(toupper(odd), "ACGGT")),
                   as.character(Biostrings::reverseComplement(
                     Biostrings::DNAStringSet(c(chartr("U", "T", toupper(odd)), "ACGGT")))))
})

test_that("strand = \"both\" recovers the strand and start of simulated reads", {
  set.seed(11)
  ref <- paste(sample(c("A", "C", "G", "T"), 2000, TRUE), collapse = "")
  n <- 60
  start <- sample(1900, n)
  reads <- substring(ref, start, start + 49)
  # Three substitutions in each read.
  reads <- vapply(reads, function(r) {
    b <- strsplit(r, "")[[1]]
    at <- sample(50, 3)
    b[at] <- vapply(b[at], function(x) sample(setdiff(c("A", "C", "G", "T"), x), 1), "")
    paste(b, collapse = "")
  }, "", USE.NAMES = FALSE)
  minus <- seq_len(n) %% 2 == 0
  reads[minus] <- by_hand(reads[minus])
  res <- alignPairs(ref, reads, type = "global-local", strand = "both", cigar = "M",
                    threads = 2)
  expect_identical(res$strand, ifelse(minus, "-", "+"))
  expect_identical(res$start1, start)
  expect_identical(res$cigar, rep("50M", n))
  expect_identical(res$mismatches, rep(3L, n))
})

test_that("a pair the model cannot emit has no path, score or identity, and says so", {
  # Without gaps, pairs of unequal lengths have probability 0 under
  # "global", and a read longer than its reference under "global-local".
  model <- pairHMM(deltaI = 0, deltaD = 0)
  for (decode in c("viterbi", "posterior")) {
    res <- alignPairs(c("ACGT", "ACGT", "ACG"), c("ACG", "ACGT", "ACGT"), model, decode = decode,
                      cigar = "M", threads = 1)
    expect_identical(res$emitted, c(FALSE, TRUE, FALSE), label = decode)
    none <- res[c(1, 3), ]
    for (k in c("score", "path", "start1", "end1", "start2", "end2", "identity", "matches",
                "mismatches", "gapsI", "gapsD", "cigar"))
      expect_true(all(is.na(none[[k]])), label = paste(decode, k))
    expect_identical(none$logProb, c(-Inf, -Inf))
    expect_identical(res$identity[2], 1)
    expect_identical(res$path[2], "MMMM")
    if (decode == "posterior") expect_identical(none$confidence, list(numeric(0), numeric(0)))
    rows <- alignedSequences(res)
    expect_identical(unname(as.character(rows$seq1)), c("", "ACGT", ""))
  }
  res <- alignPairs("ACG", "ACGT", model, type = "global-local", threads = 1)
  expect_false(res$emitted)
  expect_identical(res$identity, NA_real_)
  # What can be emitted is, and the fit still skips what cannot.
  expect_true(all(alignPairs("ACGT", c("ACGT", "ACCT"), model, threads = 1)$emitted))
})

test_that("each side of aligned sequences keeps its own names", {
  res <- alignPairs(c(chr = "ACGTTGCAGG", chr2 = "TTGACCA"), c(r1 = "TTGCA", r2 = "TGACC"),
                    type = "global-local", threads = 1)
  rows <- alignedSequences(res)
  expect_identical(names(rows$seq1), c("chr", "chr2"))
  expect_identical(names(rows$seq2), c("r1", "r2"))
  # One side named: the other stays without names, not with the first's.
  res <- alignPairs("ACGTTGCAGG", c(r1 = "TTGCA", r2 = "GCAG"), type = "global-local",
                    threads = 1)
  rows <- alignedSequences(res)
  expect_null(names(rows$seq1))
  expect_identical(names(rows$seq2), c("r1", "r2"))
  res <- alignPairs(c(a = "ACGT", b = "ACGTT"), c("ACGT", x = "ACGT"), threads = 1)
  expect_identical(names(alignedSequences(res)$seq2), c("", "x"))
  skip_if_not_installed("Biostrings")
  file <- tempfile(fileext = ".fa")
  on.exit(unlink(file))
  Biostrings::writeXStringSet(c(rows$seq1, rows$seq2), file)
  res <- alignPairs(c(chr = "ACGTTGCAGG"), c(r1 = "TTGCA", r2 = "GCAG"), type = "global-local",
                    threads = 1)
  rows <- alignedSequences(res)
  Biostrings::writeXStringSet(c(rows$seq1, rows$seq2), file)
  expect_identical(grep("^>", readLines(file), value = TRUE), c(">chr", ">chr", ">r1", ">r2"))
})

test_that("alignedSequences() reaches the method whichever package is attached last", {
  skip_without_child_r()
  for (order in list(c("varloHMM", "varlo"), c("varlo", "varloHMM"))) {
    out <- run_child(c(
      sprintf("suppressPackageStartupMessages({library(%s); library(%s)})", order[1], order[2]),
      "res <- alignPairs(c(chr = 'ACGTTGCAGG'), c(r1 = 'TTGCA'), type = 'global-local', threads = 1)",
      "rows <- alignedSequences(res)",
      "cat(as.character(rows$seq1), as.character(rows$seq2), '\\n')",
      "cat(alignedSequences('ACGT', 'AGT', 'MIMM'), '\\n')"))
    expect_identical(out$status, 0L, label = paste(order, collapse = " then "))
    expect_identical(out$stdout, c("TTGCA TTGCA ", "ACGT A-GT "))
  }
})

test_that("transform(), `[` and rbind() keep a result", {
  res <- alignPairs(c(chr = "ACGTTGCAGG"), c(r1 = "TTGCA", r2 = "GCAG"), type = "global-local",
                    threads = 1)
  kept <- list(transform = transform(res, long = end1 - start1 + 1 > 4),
               rows = res[2:1, ], columns = res[, c("names2", "path", "start1", "start2")],
               subset = subset(res, score > -Inf), rbind = rbind(res, res[1, ]))
  for (k in names(kept)) expect_s3_class(kept[[k]], c("pairAlignments", "data.frame"),
                                         exact = TRUE)
  expect_identical(kept$transform$long, c(TRUE, FALSE))
  expect_identical(alignedSequences(kept$transform), alignedSequences(res))
  expect_identical(attr(kept$transform, "type"), "global-local")
  # Bound to a plain data frame, rows stay a result, without sequences to show.
  mixed <- rbind(res, as.data.frame(unclass(res)[names(res)], row.names = c("x", "y")))
  expect_s3_class(mixed, c("pairAlignments", "data.frame"), exact = TRUE)
  expect_identical(nrow(mixed), 4L)
  expect_error(alignedSequences(mixed), "has lost the sequences or columns of its alignments",
               fixed = TRUE)
})

test_that("a sequence that looks like a file says to read the file first", {
  fasta <- tempfile(fileext = ".txt")
  writeLines(c(">r", "ACGT"), fasta)
  on.exit(unlink(fasta))
  hint <- paste0(". It looks like the name of a file, and sequences are not read from files: ",
                 "read them first, e.g. with Biostrings::readDNAStringSet() or ",
                 "Biostrings::readQualityScaledDNAStringSet() for FASTQ")
  cases <- list(
    list("reads/sample.fq", "`seq2[1]` holds 'e' at position 2"),
    list("reads.fastq.gz", "`seq2[1]` holds 'e' at position 2"),
    list("genome.FA", "`seq2[1]` holds 'e' at position 2"),
    list(fasta, NULL))
  for (case in cases) {
    err <- tryCatch(alignPairs("ACGT", case[[1]]), error = identity)
    expect_true(endsWith(conditionMessage(err), hint), label = case[[1]])
    if (!is.null(case[[2]])) expect_true(startsWith(conditionMessage(err), case[[2]]))
  }
  # Other refused strings get no hint.
  err <- tryCatch(alignPairs("ACGT", "ACXT"), error = identity)
  expect_identical(conditionMessage(err), paste0(
    "`seq2[1]` holds 'X' at position 3, which is not a nucleotide code; a model with ",
    "other = \"any\" reads such bytes as N"))
})

test_that("writeAlignments() writes SAM records as SAM has them", {
  file <- tempfile(fileext = ".sam")
  on.exit(unlink(file))
  reads <- c("r1 first" = by_hand(reads_fixture[["mis"]]), r2 = reads_fixture[["clip"]],
             r3 = "NNNNNNNNN")
  res <- alignPairs(c("chr one" = reads_ref), reads, pairHMM(eta = 0.05), type = "local",
                    strand = "both", cigar = "M", threads = 1)
  quals <- c(paste0(strrep("I", 19), "#"), strrep("5", 40), strrep("?", 9))
  expect_identical(writeAlignments(res, file, qualities = quals), file)
  lines <- readLines(file)
  expect_identical(lines[1:3], c("@HD\tVN:1.6\tSO:unsorted", "@SQ\tSN:chr\tLN:60",
    sprintf("@PG\tID:varloHMM\tPN:varloHMM\tVN:%s", utils::packageVersion("varloHMM"))))
  fields <- strsplit(lines[-(1:3)], "\t", fixed = TRUE)
  expect_identical(fields[[1]], c("r1", "16", "chr", "21", "255", "20M", "*", "0", "0",
                                  reads_fixture[["mis"]], paste0("#", strrep("I", 19)),
                                  sprintf("AS:i:%.0f", res$score[1]), "NM:i:1"))
  expect_identical(fields[[2]][1:6], c("r2", "0", "chr", "21", "255", "8S24M8S"))
  expect_identical(fields[[2]][10:11], c(reads_fixture[["clip"]], strrep("5", 40)))
  # An empty core is an unmapped read.
  expect_identical(res$cigar[3], "9S")
  expect_identical(fields[[3]], c("r3", "4", "*", "0", "0", "*", "*", "0", "0", "NNNNNNNNN",
                                  strrep("?", 9)))
  # No qualities, a mapq column, unnamed references and reads.
  res <- transform(alignPairs(c("ACGTTGCAGG", "TTGACCA"), c("TTGCA", "TGACC"),
                              type = "global-local", threads = 1), mapq = c(60, NA))
  writeAlignments(res, file)
  lines <- readLines(file)
  expect_identical(lines[2:3], c("@SQ\tSN:seq1.1\tLN:10", "@SQ\tSN:seq1.2\tLN:7"))
  fields <- strsplit(lines[5:6], "\t", fixed = TRUE)
  expect_identical(vapply(fields, `[`, "", 1), c("1", "2"))
  expect_identical(vapply(fields, `[`, "", 3), c("seq1.1", "seq1.2"))
  expect_identical(vapply(fields, `[`, "", 5), c("60", "255"))
  # Without a cigar column, the CIGARs are made from the paths.
  expect_null(res$cigar)
  expect_identical(vapply(fields, `[`, "", 6), c("5M", "5M"))
  expect_identical(vapply(fields, `[`, "", 11), c("*", "*"))
  # A pair the model cannot emit is unmapped too.
  none <- alignPairs("ACGT", c(a = "ACG"), pairHMM(deltaI = 0, deltaD = 0), threads = 1)
  writeAlignments(none, file)
  expect_identical(readLines(file)[4], "a\t4\t*\t0\t0\t*\t*\t0\t0\tACG\t*")
})

test_that("writeAlignments() refuses what SAM cannot hold", {
  res <- alignPairs(c(chr = "ACGTTGCAGG", chr = "TTGACCA"), c("TTGCA", "TGACC"),
                    type = "global-local", threads = 1)
  file <- tempfile(fileext = ".sam")
  errors <- list(
    list(quote(writeAlignments(res, file)),
         "`names1` gives the name \"chr\" to different sequences, and a reference is known by its name in SAM"),
    list(quote(writeAlignments(res[1, ], file, qualities = "III")),
         "`qualities[1]` has 3 qualities for a read of 5 bases"),
    list(quote(writeAlignments(res[1, ], file, qualities = "III I")),
         "`qualities[1]` holds a byte outside ! to ~, which are the Phred+33 qualities SAM takes"),
    list(quote(writeAlignments(res, file, qualities = "IIIII")),
         "`qualities` must hold one string of qualities for each of the 2 rows of `x`: it is the string \"IIIII\""),
    list(quote(writeAlignments(res[1, ], NA)), "`file` must be a single file name: it is NA"),
    list(quote(writeAlignments(data.frame(x = 1), file)),
         "`x` must be a result of alignPairs(): it is an object of class data.frame"),
    list(quote(writeAlignments(res[, c("score", "path")], file)),
         "`res[, c(\"score\", \"path\")]` has lost the sequences or columns of its alignments: use a result of alignPairs() or rows of it"))
  for (case in errors) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), case[[2]])
    expect_identical(conditionCall(err), case[[1]])
  }
  expect_false(file.exists(file))
})

test_that("BAM of srPhiX174 on both strands reads back whole, at matchPattern()'s places", {
  skip_if_not_installed("Biostrings")
  skip_if_not_installed("Rsamtools")
  skip_if_not_installed("GenomicAlignments")
  skip_without_child_r()
  # Biostrings' data sets find their methods only where it is attached
  # with its dependencies; loaded alone, they break the subsetting of other
  # DNAStringSets for the rest of the session. A child R reads them.
  phix <- callr::r(function() {
    suppressPackageStartupMessages(library(Biostrings))
    data(srPhiX174, phiX174Phage)
    list(genome = as.character(phiX174Phage[1]), reads = as.character(srPhiX174))
  })
  genome <- Biostrings::DNAStringSet(phix$genome)
  reads <- Biostrings::DNAStringSet(phix$reads)
  names(reads) <- paste0("read", seq_along(reads))
  set.seed(5)
  flip <- sample(length(reads), length(reads) %/% 2)
  reads[flip] <- Biostrings::reverseComplement(reads[flip])
  res <- alignPairs(genome, reads, type = "global-local", strand = "both", cigar = "M",
                    threads = 2)
  # The place that matchPattern() finds with the fewest mismatches, on
  # either strand: at most 6 for all but one of these reads.
  place <- vapply(seq_along(reads), function(k) {
    for (mm in 0:6) for (s in c("+", "-")) {
      read <- if (s == "+") reads[[k]] else Biostrings::reverseComplement(reads[[k]])
      hit <- Biostrings::matchPattern(read, genome[[1]], max.mismatch = mm)
      if (length(hit)) return(paste(s, Biostrings::start(hit)[1]))
    }
    NA_character_
  }, "")
  found <- !is.na(place)
  expect_gte(sum(found), length(reads) - 1)
  expect_identical(paste(res$strand, res$start1)[found], place[found])
  file <- tempfile(fileext = ".bam")
  on.exit(unlink(c(file, paste0(file, ".bai"))), add = TRUE)
  writeAlignments(res, file, qualities = Biostrings::PhredQuality(rep(strrep("I", 35),
                                                                       length(reads))))
  expect_true(file.exists(paste0(file, ".bai")))
  if (nzchar(Sys.which("samtools")))
    expect_identical(system2("samtools", c("quickcheck", "-v", file)), 0L)
  expect_identical(Rsamtools::scanBamHeader(file)[[1]]$targets, c(Genbank = 5386L))
  back <- GenomicAlignments::readGAlignments(file, use.names = TRUE)
  back <- back[match(names(reads), names(back))]
  expect_identical(as.character(GenomicAlignments::seqnames(back)), rep("Genbank", length(reads)))
  expect_identical(GenomicAlignments::start(back), res$start1)
  expect_identical(GenomicAlignments::end(back), res$end1)
  expect_identical(as.character(GenomicAlignments::strand(back)), res$strand)
  expect_identical(GenomicAlignments::cigar(back), res$cigar)
  made <- asGAlignments(res)
  expect_identical(names(made), names(reads))
  expect_identical(GenomicAlignments::start(made), res$start1)
  expect_identical(as.character(GenomicAlignments::strand(made)), res$strand)
  expect_identical(GenomicAlignments::cigar(made), res$cigar)
  expect_identical(S4Vectors::mcols(made)$score, res$score)
})

test_that("asGAlignments() keeps the aligned rows only", {
  skip_if_not_installed("GenomicAlignments")
  res <- alignPairs(c(chr = reads_ref), c(a = reads_fixture[["mis"]], b = "NNNNNNNNN"),
                    pairHMM(eta = 0.05), type = "local", threads = 1)
  made <- asGAlignments(res)
  expect_identical(names(made), "a")
  expect_identical(GenomicAlignments::cigar(made), "20M")
})

test_that("asPairwiseAlignments() gives one subject where all pairs share it, and names both sides", {
  skip_if_not_installed("Biostrings")
  res <- alignPairs(c(chr = "ACGTTGCAGG"), c(r1 = "TTGCA", r2 = "GCAG"), type = "global-local",
                    threads = 1)
  pa <- asPairwiseAlignments(res)
  expect_true(methods::is(pa, "PairwiseAlignmentsSingleSubject"))
  expect_identical(length(pa), 2L)
  expect_identical(as.character(Biostrings::aligned(Biostrings::subject(pa))), c("TTGCA", "GCAG"))
  expect_identical(names(Biostrings::unaligned(Biostrings::pattern(pa))), c("r1", "r2"))
  expect_identical(names(Biostrings::unaligned(Biostrings::subject(pa))), "chr")
  expect_identical(Biostrings::score(pa), res$score)
  # As Biostrings aligns one subject itself.
  peer <- Biostrings::pairwiseAlignment(c("TTGCA", "GCAG"), "ACGTTGCAGG", type = "global-local")
  expect_identical(class(pa), class(peer))
  expect_identical(Biostrings::start(Biostrings::subject(pa)),
                   Biostrings::start(Biostrings::subject(peer)))
  many <- asPairwiseAlignments(alignPairs(c(a = "ACGTTGCAGG", b = "TTGACCA"),
                                          c(r1 = "TTGCA", r2 = "TGACC"), type = "global-local",
                                          threads = 1))
  expect_true(methods::is(many, "PairwiseAlignments"))
  expect_false(methods::is(many, "PairwiseAlignmentsSingleSubject"))
  expect_identical(names(Biostrings::unaligned(Biostrings::subject(many))), c("a", "b"))
  # A pair the model cannot emit is an empty alignment.
  none <- asPairwiseAlignments(alignPairs(c("ACGT", "ACGT"), c("ACG", "ACGT"),
                                          pairHMM(deltaI = 0, deltaD = 0), threads = 1))
  expect_identical(Biostrings::width(Biostrings::pattern(none)), c(0L, 4L))
})

test_that("print() shows strand and emitted only where they say something", {
  header <- function(res) paste(capture.output(print(res, width = 10)), collapse = "\n")
  plain <- alignPairs("ACGTTGCAGG", c("TTGCA", "GCAG"), type = "global-local", threads = 1)
  expect_false(grepl("strand|emitted", header(plain)))
  both <- alignPairs("ACGTTGCAGG", c("TTGCA", "CTGC"), type = "global-local", strand = "both",
                     threads = 1)
  expect_identical(both$strand, c("+", "-"))
  expect_true(grepl("strand", header(both)) && !grepl("emitted", header(both)))
  # Asked for, the strand shows though every read is forward, in rows too.
  forward <- alignPairs("ACGTTGCAGG", c("TTGCA", "GCAG"), type = "global-local",
                        strand = "both", threads = 1)
  expect_true(grepl("strand", header(forward[2:1, c("start1", "strand")])))
  none <- alignPairs("ACGT", c("ACG", "ACGT"), pairHMM(deltaI = 0, deltaD = 0), threads = 1)
  expect_true(grepl("emitted", header(none)))
})
