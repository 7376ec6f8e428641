# The default number of threads in the calling process and in workers, and
# alignments on future plans against the same calls in this process.

# Sets options while code runs, and puts back what was there before.
with_options <- function(opts, code) {
  old <- options(opts)
  on.exit(options(old))
  code
}

# Runs code under a future plan, set up by the arguments, and puts back the
# plan that was set.
with_plan <- function(args, code) {
  old <- do.call(future::plan, args)
  on.exit(future::plan(old), add = TRUE)
  code
}

# The default threads and their source, as code that a worker runs reports
# them.
worker_default <- function() varloHMM::engineInfo()[c("threads", "threadsFrom")]

skip_without_workers <- function() {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("future")
  # Under the memory checkers the package is a build that a plain R worker
  # cannot load.
  skip_if(nzchar(Sys.getenv("VARLO_MEMCHECK")), "the memory checkers' build")
}

test_that("the option, then the environment, then the cores give the default", {
  cores <- parallelly::availableCores()
  cases <- list(
    list(opts = list(varloHMM.threads = NULL), env = c(VARLOHMM_THREADS = ""),
         threads = min(unname(cores), 1024L),
         from = sprintf("parallelly::availableCores(), from \"%s\"", names(cores))),
    list(opts = list(varloHMM.threads = 3), env = c(VARLOHMM_THREADS = ""), threads = 3L,
         from = "options(varloHMM.threads)"),
    list(opts = list(varloHMM.threads = 2L), env = c(VARLOHMM_THREADS = "5"), threads = 2L,
         from = "options(varloHMM.threads)"),
    list(opts = list(varloHMM.threads = NULL), env = c(VARLOHMM_THREADS = "5"), threads = 5L,
         from = "VARLOHMM_THREADS in the environment"),
    list(opts = list(varloHMM.threads = NULL), env = c(VARLOHMM_THREADS = "1024"),
         threads = 1024L, from = "VARLOHMM_THREADS in the environment"))
  for (case in cases) {
    info <- with_options(case$opts, with_env(case$env, engineInfo()))
    expect_identical(info$threads, case$threads, info = case$from)
    expect_identical(info$threadsFrom, case$from)
    expect_match(capture.output(print(info)),
                 sprintf("^  threads by default: +%d \\(%s\\)$", case$threads,
                         gsub("([().\"])", "\\\\\\1", case$from)), all = FALSE)
  }
})

test_that("a malformed option or variable is refused by each call that reads it", {
  expect_refusal <- function(code, message, call)
    expect_identical(tryCatch(code, error = function(e) list(conditionMessage(e),
                                                             conditionCall(e)[[1]])),
                     list(message, as.name(call)))
  option <- "`options(varloHMM.threads)` must be a single whole number from 1 to 1024: it is "
  variable <- "`VARLOHMM_THREADS` must be a single whole number from 1 to 1024: it is "
  cases <- list(list(opts = list(varloHMM.threads = 0), env = "", said = paste0(option, "0")),
                list(opts = list(varloHMM.threads = 2.5), env = "", said = paste0(option, "2.5")),
                list(opts = list(varloHMM.threads = "4"), env = "",
                     said = paste0(option, "the string \"4\"")),
                list(opts = list(varloHMM.threads = c(1, 2)), env = "",
                     said = paste0(option, "a double vector of length 2")),
                list(opts = list(), env = "0", said = paste0(variable, "0")),
                list(opts = list(), env = "1025", said = paste0(variable, "1025")),
                list(opts = list(), env = "4 threads",
                     said = paste0(variable, "the string \"4 threads\"")),
                list(opts = list(), env = "-2", said = paste0(variable, "the string \"-2\"")))
  for (case in cases) with_options(case$opts, with_env(c(VARLOHMM_THREADS = case$env), {
    expect_refusal(alignPairs("ACGT", "ACG"), case$said, "alignPairs")
    expect_refusal(pairLogLik("ACGT", "ACG"), case$said, "pairLogLik")
    expect_refusal(fitPairHMM("ACGT", "ACG", maxit = 1), case$said, "fitPairHMM")
    expect_refusal(engineInfo(), case$said, "engineInfo")
    # A call given its threads reads neither.
    expect_identical(alignPairs("ACGT", "ACG", threads = 1)$path, "MMMI")
  }))
})

test_that("a worker of a future plan, of a cluster or of a fork defaults to one thread", {
  skip_without_workers()
  one <- list(threads = 1L, threadsFrom = "a socket cluster's worker")
  forked <- list(threads = 1L, threadsFrom = "a forked worker")
  # The cluster is parallelly's, on this machine, as plan(cluster) makes it;
  # its worker is asked inside a future and outside any.
  cl <- parallelly::makeClusterPSOCK(1, rscript_libs = .libPaths())
  on.exit(parallel::stopCluster(cl), add = TRUE)
  with_plan(list(future::cluster, workers = cl), {
    expect_identical(future::value(future::future(worker_default())), one)
    expect_identical(parallel::clusterCall(cl, worker_default)[[1]], one)
  })
  # One multisession worker would be no worker: the plan is then sequential.
  with_plan(list(future::multisession, workers = 2),
            expect_identical(future::value(future::future(worker_default())), one))
  skip_if_not(parallelly::supportsMulticore(), "no forked workers here")
  with_plan(list(future::multicore, workers = 2),
            expect_identical(future::value(future::future(worker_default())), forked))
  expect_identical(parallel::mclapply(1:2, function(k) worker_default(), mc.cores = 2),
                   list(forked, forked))
  # A fork of this process is a worker too, and this process is not one.
  expect_match(engineInfo()$threadsFrom, "parallelly::availableCores()", fixed = TRUE)
})

test_that("BiocParallel's workers default to one thread", {
  skip_without_workers()
  skip_if_not_installed("BiocParallel")
  params <- list(BiocParallel::SnowParam(2),
                 if (parallelly::supportsMulticore()) BiocParallel::MulticoreParam(2))
  # The socket workers find the package where this process does.
  with_env(c(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep)),
    for (param in Filter(Negate(is.null), params)) {
      got <- BiocParallel::bplapply(1:2, function(k) varloHMM::engineInfo()$threads,
                                    BPPARAM = param)
      expect_identical(got, list(1L, 1L), info = class(param)[1])
    })
})

test_that("a variable that reaches the workers, or `threads`, is what they align on", {
  skip_without_workers()
  skip_if_not(parallelly::supportsMulticore(), "no forked workers here")
  # The engine of this process, forked into the workers, writes down the
  # threads it is given.
  threads_of <- logging_engine()
  set.seed(2)
  pairs <- simulatePairs(pairHMM(), 6)
  with_plan(list(future::multicore, workers = 2), {
    expect_identical(threads_of(alignPairs(pairs$seq1, pairs$seq2)), c(1, 1))
    expect_identical(threads_of(alignPairs(pairs$seq1, pairs$seq2, threads = 3)), c(3, 3))
    expect_identical(threads_of(with_env(c(VARLOHMM_THREADS = "2"),
                                         alignPairs(pairs$seq1, pairs$seq2))), c(2, 2))
    # Viterbi training leaves the workers their own default too.
    expect_identical(threads_of(fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi",
                                           maxit = 2)), c(1, 1, 1, 1))
  })
  with_env(c(VARLOHMM_THREADS = "2"), with_plan(list(future::multisession, workers = 2),
    expect_identical(future::value(future::future(worker_default())),
                     list(threads = 2L, threadsFrom = "VARLOHMM_THREADS in the environment"))))
})

test_that("results on a plan are those of this process, whatever the plan and the shares", {
  skip_without_workers()
  list2env(shared_work(), environment())
  calls <- list(
    function(...) alignPairs(pairs$seq1, pairs$seq2, model, ...),
    function(...) alignPairs(c(ref = pairs$seq1[1]), reads, model,
                             type = "global-local", ...),
    function(...) alignPairs(stats::setNames(pairs$seq1, letters[1:9]),
                             c(pairs$seq2[1:8], pairs$seq2[1]), pairHMM(eta = 0.1),
                             type = "local", decode = "posterior", scale = "log", ...),
    function(...) alignPairs(c(long, "ACG", "TTA", "GATTACA"), c(long, "AC", "TTA", "GATACA"),
                             ...),
    function(...) alignPairs("GATTACA", "GATACA", ...),
    function(...) coef(fitPairHMM(pairs$seq1, pairs$seq2, method = "viterbi", ...)))
  want <- lapply(calls, function(f) f(threads = 1))
  cl <- parallelly::makeClusterPSOCK(1, rscript_libs = .libPaths())
  on.exit(parallel::stopCluster(cl), add = TRUE)
  plans <- list(list(future::multisession, workers = 3), list(future::cluster, workers = cl))
  if (parallelly::supportsMulticore()) plans <- c(plans, list(list(future::multicore, workers = 2)))
  # Three workers give shares of unequal sizes, also on a machine of two cores.
  with_options(list(parallelly.maxWorkers.localhost = c(2, 3)), for (p in plans) with_plan(p,
    for (k in seq_along(calls)) {
      expect_identical(calls[[k]](), want[[k]], info = paste(class(future::plan())[3], k))
      if (k < 4) expect_identical(calls[[k]](chunkSize = 2), want[[k]])
    }))
})

test_that("progress on a plan adds up to the thousand steps of the call", {
  skip_without_workers()
  skip_if_not_installed("progressr")
  old <- options(progressr.enable = TRUE)
  on.exit(options(old), add = TRUE)
  amounts <- numeric(0)
  with_plan(list(future::multisession, workers = 2), withCallingHandlers(
    alignPairs(rep("ACGTACGT", 10), rep(c("ACG", "ACGTAC"), 5), chunkSize = 2),
    progression = function(p) if (identical(p$type, "update"))
      amounts <<- c(amounts, p$amount)))
  expect_identical(sum(amounts), 1000)
  expect_gt(length(amounts), 2)
})
