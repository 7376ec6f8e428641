#' Best alignment of two sequences under a three-state pair HMM
#'
#' Aligns `seq1` with `seq2` under a pair hidden Markov model with a match
#' state M and two gap states I and D, and returns the log score of the best
#' (Viterbi) alignment and its state path. The alignment is global: its path
#' covers both sequences from end to end (but see the section on the score
#' floor). The emission tables are natural logs, while `tau`, `deltaI`,
#' `deltaD`, `epsilonI` and `epsilonD` are probabilities.
#'
#' @section The model:
#' State M emits a base of each sequence, I a base of `seq1` against a gap
#' and D a base of `seq2` against a gap. There are seven transitions: M to M,
#' M to I (`deltaI`), M to D (`deltaD`), I to I (`epsilonI`), I to M, D to D
#' (`epsilonD`) and D to M; none between I and D. The three into M are
#' derived as `1 - deltaI - deltaD - tau` (from M), `1 - epsilonI - tau` (from
#' I) and `1 - epsilonD - tau` (from D), and the natural logs of all seven are
#' taken. The alignment starts in M on the first base of both sequences with
#' score 0 (that first pair adds no emission) and is closed with `log(tau)`.
#'
#' The call checks the types and sizes of its arguments (see Errors), not
#' the values of its probabilities and scores. Probabilities are not
#' range-checked: a probability or a
#' derived probability of 0 gives a log score of `-Inf`, and a negative one
#' `NaN`; both flow through the recursion like any other score. So a slip
#' can give a result that looks ordinary: with `tau = log(0.1)`, a log where
#' the probability belongs, `V` is `NaN` and `path` still covers both
#' sequences (on the pair of the examples below, the same path as with
#' `tau = 0.1`). Emission scores are not checked either. The companion
#' package varloHMM checks them all before anything is aligned: its
#' `pairHMM()` refuses a probability outside 0 to 1, a `tau` of 0, the
#' probabilities out of a state summing to more than 1, and emission
#' probabilities that do not sum to 1.
#'
#' Emission scores are natural logs, indexed by base code: every byte of a
#' sequence is one position, with code 0, 1, 2 or 3 for upper-case A, C, G
#' and T and code 4 for any other byte (lower case, N, gaps, digits, each
#' byte of a multi-byte character). Lower case is not folded: a/a and a/c
#' are both scored as the pair of codes 4 and 4, not as bases, so give
#' `toupper(seq)` to score soft-masked bases as bases.
#' `emissionM[c1 + 1, c2 + 1]` scores the
#' pair of codes `c1` (from `seq1`) and `c2` (from `seq2`), `emissionI[c1 +
#' 1]` a base of `seq1` in I and `emissionD[c2 + 1]` a base of `seq2` in D.
#' Tables of 5 x 5 and 5 cover every byte; 4 x 4 and 4 serve sequences of A,
#' C, G and T only.
#'
#' Every choice between states is a strict `>` comparison, so ties go to the
#' later state in the order M, I, D, and a comparison with `NaN` fails.
#'
#' @section The score floor:
#' The border of the dynamic-programming grid, and the gap states of the
#' start cell, hold the score -10000 instead of minus infinity. Besides the
#' full paths, which start in M on the first byte of both sequences, a path
#' may therefore enter the grid from its border: it skips a prefix of one
#' sequence, whose bytes no state emits, for a flat -10000. Such a floor path
#' wins when skipping that prefix, and putting the other sequence's bases in
#' gaps where a full path would pair them, pays back more than 10000 over the
#' best full path. `path` then covers all of one sequence and only the end of
#' the other, and `V` is below -10000. A low `V` is no sign of it: what
#' counts is the difference between the two kinds of path, and full paths
#' survive far below -10000.
#'
#' Measured with the parameters of the examples (the natural-log tables of
#' `emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)`, `tau` =
#' 0.1, `deltaI` = `deltaD` = 0.1 and `epsilonI` = `epsilonD` = 0.3) on
#' seeded random and simulated pairs, by aligning prefixes of growing length
#' and finding, by bisection to 100 columns, where the path stops covering
#' both sequences:
#' * A 300-base read against the 6000 random bases it was taken from (at
#'   their start): the full path that puts the read where it came from, and
#'   the other 5700 bases in I, scores -15355.8. The best path scores
#'   -10770.7: it skips 5958 bases and has 300 columns that cover 42 bases of
#'   the 6000, with most of the read against gaps.
#' * Random pairs of equal length: full paths up to 14943 bases (`V` =
#'   -48145.1), floor paths from 15000.
#' * Homologous pairs with 30% substitutions and 5% single-base gap
#'   columns: full paths up to 46542 bases (`V` = -128878.6), floor paths
#'   from 46595. With 15% substitutions and 3% gap columns, or 5% and 1%,
#'   paths stayed full to 59000 bases (`V` = -141828.4 and -126490.1). More
#'   divergence, or longer or more frequent gaps, bring the floor closer.
#'
#' Log-odds tables, in which each emission is its log probability minus the
#' log background probability of each of its bases
#' (`emissionTables(..., logOdds = TRUE)`), kept the path full for all of
#' these pairs at the longest length tried, about 60000 bases: a base against
#' a gap then scores 0 and a likely pair above 0, so skipping a prefix saves
#' little but transitions. `V` is then a log-odds score. A short sequence against a much longer one still meets
#' the floor, since each base of the longer in a gap pays `log(epsilonI)` or
#' `log(epsilonD)`: for the 300-base read on log-odds tables, from 8950 bases
#' (about 8650 bases in I at `log(0.3)` = -1.20 each, beyond 10000 in all).
#'
#' Where it matters, check that `path` covers both sequences:
#' `sum(path != "D")` must be `nchar(seq1, "bytes")` and `sum(path != "I")`
#' `nchar(seq2, "bytes")`.
#'
#' @section Many pairs:
#' The companion package varloHMM aligns many pairs in one native call,
#' on threads and on whatever future plan the user has set. A call of `calculatevarlo()` keeps
#' no state, so pairs can also be aligned with the tools R already has:
#' `lapply()` or `Map()` in one process, `parallel::mclapply()` (forked
#' workers, not on Windows) or `parallel::parLapply()` on a cluster. The call
#' enters R's random-number scope, which creates `.Random.seed` where there
#' was none, so through `future.apply::future_lapply()` pass
#' `future.seed = TRUE`, or future warns that the workers generated random
#' numbers. One call uses one core unless threads are turned on (see Speed).
#' See the examples.
#'
#' @section Speed:
#' The recursion fills stripes of rows at once along anti-diagonals, which
#' changes no operation of any cell. On x86-64 machines with AVX-512 or AVX2
#' (outside Windows) it uses the widest of those instructions, found at run
#' time; elsewhere a portable version runs, with the same results bit for
#' bit. Setting the environment variable `VARLO_KERNEL` to `"portable"`
#' selects the portable version anywhere, and `"avx2"` the AVX2 one where the
#' machine has it (`"best"` selects the default; any other value is an
#' error).
#'
#' A pair of more than about four million cells is filled in square tiles
#' of 512 to 4096 bases a side: a first pass keeps only the borders between
#' tiles, and the traceback fills again, with its pointers, only the tiles
#' that the path crosses. Memory is about half a byte per cell of the grid
#' for a shorter pair, and for a longer one 40 bytes for each row and column
#' of every tile, plus the pointers of one tile and, on threads, those of the
#' tiles near the diagonal (at most 64 MB): about 200 MB at 100000 x 100000,
#' under 1 GB at 300000 x 300000.
#'
#' A long pair can use several threads. Turn them on with
#' `options(varlo.threads = 4)`, or with the environment variable
#' `VARLO_THREADS=4` set before R starts; the option wins over the variable.
#' The default is one thread, so that calls made in parallel workers
#' (`parallel::mclapply()`, `future`) do not compete for cores; a pair too
#' short to be tiled always uses one. A value other than a whole number from
#' 1 to 1024 is an error, raised by any call, however short its pair.
#' Neither tiles nor threads change any result.
#'
#' An interrupt (Ctrl-C, or Esc in a GUI) stops a long call within a
#' fraction of a second, on any number of threads, and so does a time limit
#' (`setTimeLimit()`, or `R.utils::withTimeout()`, which uses it). Either is
#' raised once the call has stopped and released its storage, as R raises it
#' in R code: the time limit as an error that `tryCatch(error = )` catches,
#' the interrupt through R's own handling of one, with the handlers of
#' `tryCatch()` and `withCallingHandlers()`, then `options(interrupt)` and
#' `options(error)`. A calling handler that resumes the interrupt
#' (`invokeRestart("resume")`) makes the call return `NULL`: the alignment
#' was stopped and has no result.
#'
#' @section Errors:
#' Arguments are converted from the last (`epsilonD`) to the first (`seq1`),
#' and the first that cannot be converted decides the error. Conversion
#' errors are conditions of class `c("Rcpp::not_compatible", "C++Error",
#' "error", "condition")` (or `"Rcpp::not_a_matrix"` first) whose `call` is
#' your call of `calculatevarlo()`:
#' * `seq1`, `seq2`: "Expecting a single string value: \[type=...;
#'   extent=...\]." unless a character vector of length 1. Nothing is
#'   coerced: factors and numbers are refused. A missing string (`NA`) is
#'   aligned as its text, `"NA"`.
#' * `tau`, `deltaI`, `deltaD`, `epsilonI`, `epsilonD`: "Expecting a single
#'   value: \[extent=...\]." unless of length 1, then "Not compatible with
#'   requested type: \[type=...; target=double\]." unless double, integer,
#'   logical, complex or raw.
#' * `emissionM`, `emissionI`, `emissionD`: "Not compatible with requested
#'   type: ..." unless double, integer, logical, complex or raw;
#'   `emissionM` then "Not a matrix." unless it is one.
#'
#' After conversion, with class `"std::invalid_argument"` first: an empty
#' sequence ("seq1 is empty: ..."), emission tables too small for the codes
#' that occur ("emissionM has 4 rows, but seq1 holds a byte other than A, C,
#' G, T and needs 5"), and a bad thread count (see Speed). A pair whose
#' working storage cannot be had (`"std::length_error"`) is refused before
#' anything is made, with the memory it needs and what bounds it. What is
#' counted is all that the call allocates, from the double copies of the
#' emission tables that must be converted (an integer table, or a compact
#' sequence such as `1:1e9`, is checked before it is converted) to the result;
#' storage beyond nine tenths of what the process can take now (the memory
#' the system has available, the free part of the limit of the process's
#' control group, or of its address-space limit) is refused, rather than
#' allocated and the process killed by the system on first touch. Errors that R raises itself,
#' such as running out of vector memory while coercing an argument, reach you
#' as they are, and the call still releases everything it held.
#'
#' @param seq1,seq2 The two sequences, each a character string or a
#'   Biostrings `XString` (such as a `DNAString`), which is turned into one.
#'   Row `i` of the alignment grid stands for the first `i` bytes of `seq1`,
#'   column `j` for the first `j` bytes of `seq2`.
#' @param tau Probability of ending the alignment, from any state.
#' @param emissionM Matrix of natural-log emission scores of M: rows are
#'   codes of `seq1`, columns codes of `seq2`.
#' @param emissionI,emissionD Vectors of natural-log emission scores of I (by
#'   code of `seq1`) and of D (by code of `seq2`).
#' @param deltaI,deltaD Probabilities of M to I and M to D.
#' @param epsilonI,epsilonD Probabilities of I to I and D to D.
#' @return A list of two elements: `V`, the log score of the best alignment
#'   (a number), and `path`, a character vector of `"M"`, `"I"` and `"D"`,
#'   one element per column of the alignment, in order. An ordinary path
#'   starts with `"M"` and covers both sequences: its `"M"` and `"I"` count
#'   `nchar(seq1, "bytes")` and its `"M"` and `"D"` `nchar(seq2, "bytes")`.
#'   `NULL` when an interrupt of the call was resumed (see Speed).
#' @export
#' @examples
#' emissionM <- matrix(log(0.05 / 3), 4, 4)
#' diag(emissionM) <- log(0.2)
#' gap <- rep(log(0.25), 4)
#' res <- calculatevarlo("GACGT", "ACGT", tau = 0.1, emissionM = emissionM,
#'                       emissionI = gap, emissionD = gap, deltaI = 0.1,
#'                       deltaD = 0.1, epsilonI = 0.3, epsilonD = 0.3)
#' res$V
#' paste(res$path, collapse = "")
#'
#' # Code 4 stands for any other byte, so 5 x 5 tables take N, lower case, ...
#' emission5 <- matrix(log(0.04), 5, 5)
#' diag(emission5) <- log(0.16)
#' gap5 <- rep(log(0.2), 5)
#' calculatevarlo("ACGNT", "acgt", 0.1, emission5, gap5, gap5, 0.1, 0.1, 0.3, 0.3)
#'
#' # Arguments of the wrong type or size are ordinary R errors...
#' try(calculatevarlo("ACGT", "ACGT", 0.1, 1:16, gap, gap, 0.1, 0.1, 0.3, 0.3))
#' # ... but values are not checked: a log in place of a probability gives NaN.
#' calculatevarlo("GACGT", "ACGT", log(0.1), emissionM, gap, gap, 0.1, 0.1,
#'                0.3, 0.3)
#'
#' # Many pairs: one call per pair, in one process or across cores.
#' tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3)
#' pairs <- data.frame(seq1 = c("GATTACA", "ACGT", "TTAGGC"),
#'                     seq2 = c("GACTTACA", "ACG", "TTGGC"))
#' align <- function(a, b)
#'   calculatevarlo(a, b, 0.1, tables$emissionM, tables$emissionI,
#'                  tables$emissionD, 0.1, 0.1, 0.3, 0.3)
#' results <- Map(align, pairs$seq1, pairs$seq2)
#' vapply(results, `[[`, numeric(1), "V")
#' \donttest{
#' cl <- parallel::makeCluster(2)
#' invisible(parallel::clusterEvalQ(cl, library(varlo)))
#' parallel::clusterExport(cl, "tables")
#' results <- parallel::clusterMap(cl, align, pairs$seq1, pairs$seq2)
#' parallel::stopCluster(cl)
#' }
calculatevarlo <- function(seq1, seq2, tau, emissionM, emissionI, emissionD,
                           deltaI, deltaD, epsilonI, epsilonD) {
  # isS4() first keeps the common call free of a second closure call.
  if (isS4(seq1)) seq1 <- asSequence(seq1)
  if (isS4(seq2)) seq2 <- asSequence(seq2)
  .Call(`_varlo_calculatevarlo`, seq1, seq2, tau, emissionM, emissionI,
        emissionD, deltaI, deltaD, epsilonI, epsilonD)
}
