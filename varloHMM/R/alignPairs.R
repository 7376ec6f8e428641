#' Align many pairs of sequences under a pair HMM
#'
#' Aligns `seq1[k]` with `seq2[k]` for every `k` under a [pairHMM()], in one
#' compiled call per chunk of pairs on several threads, and returns one row
#' per pair. A sequence given alone is recycled against all the others: it
#' is encoded once and sent once to each worker.
#'
#' @section Types:
#' * `"global"` aligns both sequences whole. A path may start and end with
#'   a gap.
#' * `"local"` aligns a part of each sequence; the bases before and after it
#'   are flanks, emitted by the background (see [pairHMM()]). The core may
#'   be empty, when no part of the two is more alike than chance.
#' * `"global-local"` aligns `seq2` (a read, say) whole against a part of
#'   `seq1`: only `seq1` has flanks.
#'
#' The flank parameter `eta` is the model's, or where that is `NULL`,
#' `1 / (L + 1)` with `L` the mean length of the flanked sequences of the
#' call (those of both arguments for `"local"`, of `seq1` for
#' `"global-local"`).
#'
#' @section Reads on a reference:
#' With `seq1` the reference and `seq2` the reads, `type = "global-local"`
#' places each read whole, and `strand = "both"` aligns each read also
#' reverse-complemented (IUPAC codes complemented, their case kept) and keeps
#' the strand of the higher score, the forward one where the two tie. A
#' read kept on the reverse strand (`strand` is `"-"`) is reported as SAM
#' reports it: `start1` and `end1` on the forward strand of the reference,
#' and `path`, `start2`, `end2`, `cigar` and [alignedSequences()] those of
#' the reverse-complemented read against the reference. With `cigar = "M"`
#' or `"=X"` a `cigar` column gives each alignment in SAM's terms, `seq1`
#' the reference: `M` for a column that pairs two bases (or, with
#' `cigar = "=X"`, `=` for identical codes, as `matches` counts them, and
#' `X` for the others), `D` for a base
#' of `seq1` against a gap (the path's `I`), `I` for a base of `seq2`
#' against a gap (the path's `D`), and `S` for the bases of `seq2` in its
#' flanks under `"local"`. So each CIGAR spans `end1 - start1 + 1` bases of
#' the reference and the whole of `seq2`. The column is made only on
#' request: for many short pairs, making it in R takes more than half as
#' long as aligning them. [writeAlignments()] writes the result as SAM or
#' BAM and [asGAlignments()] gives GenomicAlignments' object, with or
#' without the column (they make the CIGARs that are missing, with `M`).
#'
#' A pair that the model cannot emit, whose every path needs a move or an
#' emission of probability 0 (with `deltaI = deltaD = 0`, two sequences of
#' different lengths under `"global"`, say), has no best path: its
#' `emitted` is `FALSE`, its `logProb` is `-Inf`, and its `score`, `path`,
#' span, `identity`, counts and `cigar` are `NA`.
#'
#' @section Mapping quality:
#' With `mapq = TRUE` a `mapq` column gives each read's mapping quality, how
#' sure the model is that the read comes from where it is placed:
#' `-10 log10(1 - p)`, capped at 60 and rounded to a whole number, where
#' `p` is the posterior probability, under the model and given the read
#' and its reference, that the core lies within the window from
#' `start1 - d` to `end1 + d` of the reference. The slack `d` is
#' `max(10, ceiling(log(1e-8) / log(epsilonI)))` bases (27 for the default
#' model), so that a core that opens or closes with a gap in the read,
#' placing it no differently, stays inside. `p` is exact: the forward sum
#' over the alignments inside the window (the flanks outside it scale every
#' one of them alike) over the forward sum over all of them, as
#' [pairLogLik()] gives it; for `"local"` the empty core places nothing and
#' counts against `p`. With `strand = "both"` the alignments of the other
#' strand count against it too, so a read whose reverse complement fits as
#' well is not sure of its strand. A read from one of two exact copies of a
#' repeat has `p` at most 1/2, a `mapq` of at most 3. It is `NA` where no
#' read is placed: under `"global"`, for a pair the model cannot emit and
#' for a core that holds no base of the reference. The window is that of
#' the path reported, the posterior decode's one too. These forwards run
#' as the alignment does (threads, plan or `BPPARAM`), and progress runs
#' again for them. They cost some 8 times the alignment: 0.7 s in place of
#' 0.085 s on one thread for the 1113 reads of 35 bases of Biostrings'
#' `srPhiX174` on the phiX174 genome of 5386 bases.
#' [writeAlignments()] writes the column as SAM's `MAPQ`.
#'
#' @section Base qualities:
#' With `qualities`, the Phred quality Q of each base of a read (`seq2`)
#' enters its emissions: the base read is the true base seen through a
#' channel that errs with probability e = 10^(-Q/10), showing the true base
#' with probability 1 - e and each of the three others with e/3. A pair of a
#' base x of `seq1` and a base b read is emitted with the sum over the true
#' bases b' of p(x, b') P(b | b'), and a base read in a gap or a flank with
#' the sum over b' of q(b') P(b | b'), which is also the background that the
#' log-odds scale divides it by, so that the scores stay log ratios of
#' probabilities. So a mismatch at a base of low quality costs less than at
#' a base of high quality, and a match gains less. An IUPAC code read stands,
#' as without qualities, for the event that the base seen is one of those it
#' names: N names all four and has the same emissions at every quality.
#' Qualities are scored in classes, Phred 0 to 4, 5 to 9, ..., 35 to 39, each
#' at its middle value (2, 7, ..., 37), and 40 and above, at 40. The model
#' without qualities is the limit of Q to infinity, which no class reaches:
#' with the default model, every column of a read of Q40 scores within
#' 4e-4 of its score without qualities. The qualities are kept with the
#' result (reversed with the read on the reverse strand), and
#' [writeAlignments()] writes them as QUAL. Only the Viterbi decode reads
#' them.
#'
#' @section Scores:
#' On the natural-log scale (`scale = "log"`) `score` is the log
#' probability of the best path, the flanks included. On the log-odds scale
#' (the default) each emission is divided by the background probabilities
#' of the bases it emits, so `score` is that log probability less the log
#' background of every base of both sequences. The paths found on the two
#' scales are equally good, but not always the same: where several tie,
#' rounding picks among them (see the reading guide in [varloHMM-package]).
#' `logProb` is the natural-log probability
#' of the path found on either scale; on the log-odds scale it is the score
#' plus those background sums, so it agrees with the score of
#' `scale = "log"` up to rounding in the last places.
#'
#' @section Many cores and machines:
#' Each chunk of pairs is aligned by one compiled call on `threads`
#' threads. Chunks are aligned in the calling process unless a plan of the
#' future package is set, as with `future::plan(future::multisession)`:
#' forked or background R processes, a cluster of machines, or jobs of an
#' HPC scheduler through future.batchtools. The package never sets a plan.
#' On a plan, the pairs are cut into one share of consecutive pairs for
#' each worker, of about equal work, and each worker is sent its share once,
#' in one future: the sequences its pairs use (a reference recycled against
#' many reads once), which it aligns on its own threads. Unless `threads`
#' is given, that is one thread a worker (see [varloHMM-threads]). Nothing
#' here draws random numbers, so future raises no warning about them.
#'
#' With `BPPARAM`, a BiocParallel back-end such as
#' `BiocParallel::SnowParam(4)` or `BiocParallel::MulticoreParam(4)`, the
#' shares go to its workers through `BiocParallel::bplapply()` instead, one
#' for each of its `bpnworkers()`, whatever future plan is set: `BPPARAM`
#' wins. Each worker aligns its share on `threads` threads, one by default;
#' a `SerialParam` aligns in this process, on this process's default. A
#' back-end that is not started is started for the call and stopped after
#' it; start it with `BiocParallel::bpstart()` to keep its workers from one
#' call to the next. The workers' progress reaches this process only with
#' their results, so the bar moves once, when the shares are back. The
#' results are those of the call in this process, bit for bit.
#'
#' Progress is reported through progressr in 1000 steps, shared among the
#' pairs by their cells of dynamic programming, several times a second
#' while a compiled call runs, so that a single long pair moves the bar
#' too. Wrap
#' the call in `progressr::with_progress()` or set
#' `progressr::handlers(global = TRUE)` to see it: under Rscript nothing
#' shows until a handler is set.
#'
#' An interrupt (Ctrl-C) stops the call with R's interrupt. Where a calling
#' handler resumes the interrupt in place of unwinding, the call has no
#' result and ends with an error that says so.
#'
#' @param seq1,seq2 The sequences: character vectors, Biostrings
#'   `DNAStringSet`s and `RNAStringSet`s (or other nucleotide
#'   `XStringSet`s), lists of strings or `XString`s, or a single sequence,
#'   which is recycled. Otherwise both have the same length. Names are kept.
#'   Protein sequences (`AAStringSet`, `AAString`) are refused; see
#'   [pairHMM()] for the letters read.
#' @param model A [pairHMM()].
#' @param type `"global"` (the default), `"local"` or `"global-local"`;
#'   see the section on types.
#' @param scale `"logodds"` (the default) or `"log"` (natural logs), the
#'   scale of `score`.
#' @param decode `"viterbi"` (the default), the most probable path, or
#'   `"posterior"`, the path of maximal expected accuracy from the
#'   posterior probabilities of the pairs of bases.
#' @param threads The number of threads of each compiled call, from 1 to
#'   1024. By default (`NULL`) the cores this process may use, and 1 in a
#'   worker of a future plan, of BiocParallel or of a cluster: see
#'   [varloHMM-threads] for the rule and how to change it.
#' @param chunkSize The number of pairs aligned in one compiled call, the
#'   unit of progress. By default the pairs are cut into 20 chunks in the
#'   calling process (of at least 2048 pairs a thread); on a future plan,
#'   a worker aligns its share in one call.
#' @param foldCase Whether lower-case letters are read as upper case (the
#'   default). With `FALSE` a lower-case letter is a byte that is not a
#'   nucleotide code.
#' @param strand `"forward"` (the default), or `"both"`: each `seq2` is
#'   aligned as given and reverse-complemented, and the better kept; see
#'   the section on reads.
#' @param cigar `"none"` (the default), no `cigar` column; `"M"`, a
#'   `cigar` column with `M` for every column that pairs two bases; or
#'   `"=X"`, with `=` for identical codes and `X` for the others. See the
#'   section on reads.
#' @param BPPARAM `NULL` (the default), or a BiocParallel back-end (a
#'   `BiocParallelParam`) whose workers align the pairs, in place of a
#'   future plan if one is set; see the section on many cores and machines.
#' @param mapq `FALSE` (the default), or `TRUE` for a `mapq` column, the
#'   mapping quality of each read; see the section on mapping quality.
#' @param qualities `NULL` (the default), or the Phred qualities of the
#'   bases of `seq2`, the reads: a character vector of Phred+33 strings (`!`
#'   to `~`, Phred 0 to 93), one for each sequence of `seq2` and as long as
#'   it, Biostrings' `PhredQuality` (or another `XStringQuality`, turned into
#'   Phred), a `BStringSet` of such strings, or a `QualityScaledDNAStringSet`
#'   (the reads as `readQualityScaledDNAStringSet()` reads FASTQ), whose
#'   qualities are taken. See the section on base qualities.
#' @return A data frame of class `c("pairAlignments", "data.frame")` with
#'   one row per pair, its row names made from the names of the sequences
#'   (`"name1/name2"` where both sides have names, the names of the one side
#'   that has them otherwise; the name of a sequence recycled against many
#'   only where the other side has none, made unique as `"ref"`, `"ref.1"`,
#'   ...): `names1`, `names2` (the names of the two sequences, a recycled
#'   name on each of its rows, `NA` where they have none); `score`;
#'   `logProb`; `path`, the columns of the core as a string of `"M"`, `"I"`
#'   and `"D"`; `start1`, `end1`, `start2`, `end2`, the
#'   span of the core in each sequence (an empty core has `start = end + 1`);
#'   `identity`, the share of the core's columns that pair identical codes
#'   (`NA` for an empty core); `matches`, `mismatches`, `gapsI` and `gapsD`,
#'   the counts of M columns of identical and of other codes, of I columns
#'   and of D columns; `emitted`, `FALSE` for a pair the model cannot emit;
#'   `strand`, `"+"` or `"-"` (the strand of `seq2` aligned); where asked
#'   for, `cigar`, the alignment in SAM's terms (see the section on reads),
#'   and `mapq`, an integer (see the section on mapping quality). The posterior
#'   decode adds its own columns; its list
#'   column `confidence` holds one vector a pair, whatever the chunks or
#'   the plan. Results bound with `rbind()` keep the columns they all have.
#'   Their `print()` shortens long paths; [alignedSequences()] gives the
#'   aligned sequences and [asPairwiseAlignments()] Biostrings' object.
#' @export
#' @examples
#' model <- pairHMM()
#' res <- alignPairs(c(a = "GATTACA", b = "ACGTACGT"), c("GATACA", "ACGTTACGT"), model)
#' res
#' alignedSequences(res)
#'
#' # A read inside a longer sequence: its place comes with the alignment.
#' alignPairs("ACGTTGCA", "TTGCA", type = "global-local")
#'
#' # Reads on both strands, with their CIGARs:
#' alignPairs(c(chr = "ACGTTGCAGGATCCA"), c(r1 = "TTGCAGG", r2 = "GGATCCTG"),
#'            type = "global-local", strand = "both", cigar = "M")
#'
#' # How sure each read is of its place: one of a sequence present twice is not.
#' copy <- "GGATCCATTGACCA"
#' chr <- paste0("ACGTTGCA", copy, "TTACGCGTAAGCTTGA", copy, "CCTAGGTAC")
#' alignPairs(c(chr = chr), c(inRepeat = "CCATTGACC", unique = "TACGCGTAAGC"),
#'            type = "global-local", strand = "both", mapq = TRUE)
#'
#' # One sequence against many, lower case folded to upper case:
#' alignPairs("ACGTTGCA", c("acgttgca", "ACGTGCA", "TTGCA"), model, threads = 1)
#' \donttest{
#' if (requireNamespace("future", quietly = TRUE)) {
#'   future::plan(future::multisession, workers = 2)
#'   res <- alignPairs(rep("GATTACA", 10), rep("GATACA", 10), model)
#'   future::plan(future::sequential)
#' }
#' }
alignPairs <- function(seq1, seq2, model = pairHMM(),
                       type = c("global", "local", "global-local"),
                       scale = c("logodds", "log"), decode = c("viterbi", "posterior"),
                       threads = NULL, chunkSize = NULL, foldCase = TRUE,
                       strand = c("forward", "both"), cigar = c("none", "M", "=X"),
                       BPPARAM = NULL, mapq = FALSE, qualities = NULL) {
  call <- sys.call()
  checkModel(model, call)
  type <- checkChoice(type, alignmentTypes, "type", call)
  scale <- checkChoice(scale, c("logodds", "log"), "scale", call)
  decode <- checkChoice(decode, c("viterbi", "posterior"), "decode", call)
  if (!is.null(threads)) threads <- checkThreads(threads, call)
  if (!is.null(chunkSize)) chunkSize <- checkCount(chunkSize, "chunkSize", call)
  checkFlag(foldCase, "foldCase", call)
  strand <- checkChoice(strand, c("forward", "both"), "strand", call)
  cigar <- checkChoice(cigar, c("none", "M", "=X"), "cigar", call)
  checkBPPARAM(BPPARAM, call)
  checkFlag(mapq, "mapq", call)
  pairs <- encodePairs(seq1, seq2, foldCase, model$other, call, codes = FALSE)
  if (!is.null(qualities)) pairs <- withQualities(pairs, qualities, decode, mapq, call)
  res <- if (strand == "forward") alignEncoded(pairs, model, type, scale, decode, threads,
                                               chunkSize, BPPARAM, call)
         else alignBothStrands(pairs, model, type, scale, decode, threads, chunkSize, BPPARAM,
                               call)
  res <- readColumns(res, cigar)
  if (mapq) res <- withMapq(res, model, strand, threads, chunkSize, BPPARAM, call)
  attr(res, "strands") <- strand
  res
}

# Aligns encoded pairs (as encodePairs() gives them), in chunks, on the
# workers of BPPARAM where it is given, else on the future plan if one is
# set (see launchShares()), and builds the result.
alignEncoded <- function(pairs, model, type, scale = "logodds", decode = "viterbi",
                         threads = NULL, chunkSize = NULL, BPPARAM = NULL,
                         call = sys.call(-1)) {
  eta <- flankParameter(model, type, pairs)
  columns <- alignColumns(pairs, model, type, scale, decode, threads, chunkSize, BPPARAM, eta,
                          call)
  pairResults(columns, pairs, model, type, scale, decode, eta, attr(columns, "background"))
}

# The engine's columns of every pair, as alignEncoded() aligns them, with
# the pairs' backgrounds (pairBackground()) as attribute "background".
# Pairs kept as strings reach the engine as strings with their byte table,
# and it encodes them chunk by chunk, so that the codes of one chunk at a
# time stand in memory.
alignColumns <- function(pairs, model, type, scale, decode, threads, chunkSize, BPPARAM, eta,
                         call) {
  tables <- engineTables(model, type, scale, eta)
  if (!is.null(pairs$quals2)) {
    tables <- c(tables, channelTables(model, scale))
    pairs <- scoredPairs(pairs)
  }
  engine <- switch(decode, viterbi = engineAlign, posterior = enginePosterior,
                   forward = engineForward)
  progress <- if (requireNamespace("progressr", quietly = TRUE))
    progressr::progressor(steps = progressSteps)
  if (!is.null(BPPARAM)) {
    columns <- alignOnBiocParallel(pairs, engine, tables, threads, chunkSize, progress, BPPARAM)
    background <- pairBackground(pairs, model, scale)
  } else if (onFuturePlan()) {
    futures <- launchShares(pairs, engine, tables, threads, chunkSize, progress)
    # The workers align while this process sums the backgrounds.
    background <- pairBackground(pairs, model, scale)
    columns <- collectShares(futures)
  } else {
    if (is.null(threads)) threads <- defaultThreads(call)
    if (is.null(chunkSize)) chunkSize <- max(ceiling(length(pairs$index1) / 20), 2048 * threads)
    columns <- alignLocally(pairs, chunkSize, engine, tables, threads, progress)
    background <- pairBackground(pairs, model, scale)
  }
  if (is.null(columns))
    refuse(call, "the alignment was interrupted and the interrupt resumed before it ended, ",
           "so it has no result")
  attr(columns, "background") <- background
  columns
}

# progressr keeps a time for every step, so a call has a thousand, not one
# a cell.
progressSteps <- 1000

# Aligns encoded pairs in this process, `chunkSize` pairs to a compiled
# call, their progress worth `steps`; the columns of the chunks are joined.
# NULL where a call was interrupted and has no result.
alignLocally <- function(pairs, chunkSize, engine, tables, threads, progress,
                         steps = progressSteps) {
  if (is.null(threads)) threads <- defaultThreads()
  plan <- planChunks(pairs, chunkSize, steps)
  parts <- lapply(plan$chunks, alignChunk, shared1 = plan$shared1, shared2 = plan$shared2,
                  engine = engine, tables = tables, table = pairs$table, threads = threads,
                  progress = progress)
  if (any(vapply(parts, is.null, NA))) return(NULL)
  joinColumns(parts)
}

# One level of unlisting joins the parts of a column: atomic columns stay
# vectors, and a list column (a vector of values for each pair) keeps one
# element a pair.
joinColumns <- function(parts) {
  if (length(parts) == 1) return(parts[[1]])
  keys <- names(parts[[1]])
  stats::setNames(lapply(keys, function(k)
    unlist(lapply(parts, `[[`, k), recursive = FALSE, use.names = FALSE)), keys)
}

# The work of each pair, for progress and for sharing the pairs out: a cell
# each, and one a pair, so that pairs of no cells count too.
pairWork <- function(pairs)
  as.double(sequenceLengths(pairs$seqs1)[pairs$index1]) *
    sequenceLengths(pairs$seqs2)[pairs$index2] + 1

# The flank parameter of a call: the model's, or 1 / (mean length + 1) of
# the flanked sequences of the pairs.
flankParameter <- function(model, type, pairs) {
  if (!is.null(model$eta) || type == "global") return(model$eta)
  lengths1 <- sequenceLengths(pairs$seqs1)[pairs$index1]
  flanked <- if (type == "local") c(lengths1, sequenceLengths(pairs$seqs2)[pairs$index2])
             else lengths1
  1 / (mean(flanked) + 1)
}

# Cuts the pairs into chunks of consecutive rows, their progress worth
# `steps` in all. A sequence that pairs of more than one chunk use is
# shared: it is held once for all the chunks, the others with their chunk,
# so that a recycled reference is not copied into every chunk.
planChunks <- function(pairs, chunkSize, steps = progressSteps) {
  n <- length(pairs$index1)
  chunk <- (seq_len(n) - 1L) %/% chunkSize + 1L
  count <- chunk[n]
  side <- function(seqs, index) {
    # Double arithmetic: the keys of a million sequences in a thousand chunks
    # pass the largest integer.
    uses <- unique((index - 1) * count + chunk)
    shared <- which(tabulate((uses - 1) %/% count + 1, length(seqs)) > 1)
    place <- integer(length(seqs))
    place[shared] <- seq_along(shared)
    list(shared = seqs[shared], place = place, seqs = seqs, index = index)
  }
  x <- side(pairs$seqs1, pairs$index1)
  y <- side(pairs$seqs2, pairs$index2)
  local <- function(s, rows) {
    index <- s$index[rows]
    own <- s$place[index] == 0L
    mine <- unique(index[own])
    at <- s$place[index]
    at[own] <- length(s$shared) + match(index[own], mine)
    list(seqs = s$seqs[mine], index = at)
  }
  # The steps of progress, shared among the chunks by their work.
  rows <- lapply(seq_len(count), function(k) ((k - 1) * chunkSize + 1):min(n, k * chunkSize))
  each <- pairWork(pairs)
  work <- vapply(rows, function(r) sum(each[r]), 0)
  steps <- diff(c(0, round(cumsum(work) / sum(work) * steps)))
  chunks <- lapply(seq_len(count), function(k)
    list(x = local(x, rows[[k]]), y = local(y, rows[[k]]), steps = steps[k]))
  list(shared1 = x$shared, shared2 = y$shared, chunks = chunks)
}

# One chunk, aligned by one compiled call in this process. Its progress is
# reported as the call goes, so that a long pair does not sit at 0%.
alignChunk <- function(chunk, shared1, shared2, engine, tables, table, threads, progress) {
  reported <- 0
  report <- if (!is.null(progress)) function(share) {
    amount <- floor(share * chunk$steps) - reported
    if (amount >= 1) {
      reported <<- reported + amount
      progress(amount = amount)
    }
  }
  res <- engine(engineSequences(c(shared1, chunk$x$seqs), table), chunk$x$index,
                engineSequences(c(shared2, chunk$y$seqs), table), chunk$y$index, tables, threads,
                report)
  if (!is.null(progress) && chunk$steps > reported) progress(amount = chunk$steps - reported)
  res
}
