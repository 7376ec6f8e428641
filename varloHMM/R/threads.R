#' The threads a compiled call runs on
#'
#' [alignPairs()], [pairLogLik()] and [fitPairHMM()] run each compiled call
#' on `threads` threads. This page says how many they take where `threads`
#' is `NULL`, their default, and how to change that number.
#'
#' The first of these rules that applies gives the number:
#'
#' 1. the option `varloHMM.threads`, as in
#'    `options(varloHMM.threads = 4)`: for this R process only;
#' 2. the environment variable `VARLOHMM_THREADS`, as in
#'    `VARLOHMM_THREADS=4`: for this process and the R processes it starts
#'    afterwards, future workers among them;
#' 3. 1 in a worker, whose cores its siblings share: a forked child (the
#'    workers of `future::plan(future::multicore)`, of
#'    [parallel::mclapply()] and of BiocParallel's `MulticoreParam`), a
#'    worker of a socket cluster (those of `future::plan(future::multisession)`
#'    and `future::plan(future::cluster)`, of [parallel::makeCluster()] and
#'    [parallelly::makeClusterPSOCK()], and of BiocParallel's `SnowParam`),
#'    and a job of batchtools (as future.batchtools runs a future);
#' 4. otherwise the cores this process may use, as
#'    [parallelly::availableCores()] counts them: it honours cgroups, CPU
#'    affinity, `mc.cores` and the schedulers' variables.
#'
#' Each is a whole number from 1 to 1024; an option or a variable that is
#' not is refused with an error that names it. At most 1024 threads are
#' taken by default. [engineInfo()] shows the number and which rule gave
#' it. The number of threads never changes a result: every call gives the
#' same bits on any number of threads.
#'
#' On a future plan, or with a BiocParallel back-end as its `BPPARAM`,
#' [alignPairs()] sends each worker its share of the pairs once, and the
#' worker aligns it on `threads` threads where they are given, by the rules
#' above where they are not: one thread a worker unless `VARLOHMM_THREADS`
#' reaches the workers.
#' @name varloHMM-threads
#' @seealso [engineInfo()], which reports the default and its source.
#' @examples
#' engineInfo()$threads
#' old <- options(varloHMM.threads = 2)
#' engineInfo()$threadsFrom
#' options(old)
NULL

# The default number of threads and the rule that gave it, in words: see
# the help above. The call is the one a malformed setting is refused on.
threadDefault <- function(call = NULL) {
  option <- getOption("varloHMM.threads")
  if (!is.null(option))
    return(list(threads = checkThreads(option, call, "options(varloHMM.threads)"),
                from = "options(varloHMM.threads)"))
  variable <- Sys.getenv("VARLOHMM_THREADS")
  if (nzchar(variable)) {
    value <- if (grepl("^[0-9]{1,10}$", variable)) as.numeric(variable) else variable
    return(list(threads = checkThreads(value, call, "VARLOHMM_THREADS"),
                from = "VARLOHMM_THREADS in the environment"))
  }
  worker <- workerKind()
  if (!is.null(worker)) return(list(threads = 1L, from = worker))
  cores <- parallelly::availableCores()
  list(threads = min(unname(cores), maxThreads),
       from = sprintf("parallelly::availableCores(), from \"%s\"", names(cores)))
}

defaultThreads <- function(call = NULL) threadDefault(call)$threads

# What kind of worker this process is, or NULL for none. A socket
# cluster's worker is started with the address of its master as MASTER=
# and PORT=, whichever package started it; batchtools runs a job as
# doJobCollection() in a process of its own.
workerKind <- function() {
  if (parallelly::isForkedChild()) return("a forked worker")
  args <- commandArgs()
  given <- sub("=.*", "", commandArgs(TRUE))
  if (all(c("MASTER", "PORT") %in% given)) return("a socket cluster's worker")
  if (any(grepl("batchtools::doJobCollection", args, fixed = TRUE)))
    return("a batchtools job")
  NULL
}
