#' How the compiled engine runs in this session
#'
#' `engineInfo()` reports what the compiled calls of varloHMM run on here:
#' the fill each part of the engine chooses for this machine under the
#' kernel asked for, the threads a call takes when its `threads` is `NULL`,
#' and each knob that can be set in the environment, with its value and
#' where that value comes from. None of them changes a result: every fill
#' gives the same bits on any number of threads.
#'
#' The knobs, read once at the start of every call and refused with an
#' error naming the variable when malformed:
#' - `VARLOHMM_KERNEL`: `"best"` (the fastest fill the machine has),
#'   `"avx2"` (the AVX2 fills, where the machine has them) or `"portable"`.
#' - `VARLOHMM_TILE=ROWSxCOLS`: every pair of the Viterbi path filled in
#'   tiles of that many cells, for tests that cross tile borders.
#' - `VARLOHMM_STORE`: the bytes up to which the probabilities keep the
#'   forward values of a pair whole; beyond, they keep checkpoints.
#' - `VARLO_MEMORY_FIGURES`: lowers the memory figures that every call's
#'   storage is checked against (see the README).
#'
#' @return An object of class `"engineInfo"`, printed readably: a list of
#'   `kernel` (the kernel asked for), `fills` (a named character vector: the
#'   fill of the Viterbi lanes, the probability lanes, the anti-diagonals of
#'   long pairs' probabilities and the long pairs of the Viterbi path, of
#'   every type, under the name `longGlobal`), `threads` (the threads a call takes by default, as
#'   [varloHMM-threads] says), `threadsFrom` (the rule that gave them, in
#'   words) and `knobs` (a data
#'   frame of `name`, `value` and `source`: `"environment"` or
#'   `"default"`).
#' @seealso [alignPairs()], whose `threads` sets the threads of a call, and
#'   [varloHMM-threads] for the default.
#' @export
#' @examples
#' engineInfo()
engineInfo <- function() {
  info <- .Call(`_varloHMM_engineInfo`)
  threads <- threadDefault(sys.call())
  info$threads <- threads$threads
  info$threadsFrom <- threads$from
  info$knobs <- as.data.frame(info$knobs, stringsAsFactors = FALSE)
  structure(info[c("kernel", "fills", "threads", "threadsFrom", "knobs")], class = "engineInfo")
}

#' @export
print.engineInfo <- function(x, ...) {
  parts <- c(viterbiLanes = "Viterbi lanes", probabilityLanes = "probability lanes",
             diagonals = "long pairs' probabilities", longGlobal = "long Viterbi pairs")
  cat("varloHMM engine, kernel \"", x$kernel, "\"\n", sep = "")
  cat(sprintf("  %-27s %s\n", paste0(parts[names(x$fills)], ":"), x$fills), sep = "")
  cat(sprintf("  %-27s %d (%s)\n", "threads by default:", x$threads, x$threadsFrom))
  cat("knobs:\n")
  width <- max(nchar(x$knobs$name))
  cat(sprintf("  %-*s  %s (%s)\n", width, x$knobs$name, x$knobs$value, x$knobs$source), sep = "")
  invisible(x)
}
