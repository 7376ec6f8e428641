# The child process of tools/fuzz.R: makes the random calls, on threads,
# some interrupted at random times and some far beyond the memory limit it
# runs under, and the failing ones, and saves what it saw. Arguments: calls, seed, progress file,
# result file.
args <- commandArgs(TRUE)
calls <- as.integer(args[1])
seed <- as.integer(args[2])
progress <- args[3]
result <- args[4]
# Coercions of random objects warn a lot; only errors and results count here.
options(warn = -1)
suppressMessages(library(varlo))
routine <- getNativeSymbolInfo("_varlo_calculatevarlo", "varlo")$address
call_routine <- function(a) .Call(routine, a[[1]], a[[2]], a[[3]], a[[4]], a[[5]],
                                  a[[6]], a[[7]], a[[8]], a[[9]], a[[10]])
methods::setClass("FuzzThing", representation(x = "numeric"))

pick <- function(x) x[[sample.int(length(x), 1)]]
size <- function() pick(list(0L, 1L, 1L, 1L, 2L, 3L, 4L, 5L, 25L, 1000L))
numbers <- c(-1, -0.5, 0, -0, 0.1, 0.25, 0.5, 1, 2, NA, NaN, Inf, -Inf, 1e308, -1e308,
             5e-324, log(0.2), log(0.05))
bytes <- c(charToRaw("ACGTACGTACGTNacgtn-*0 "), as.raw(c(1, 127, 128, 200, 255)))
text <- function(len) {
  switch(pick(list("dna", "bytes", "utf8", "latin1")),
    dna = paste(sample(c("A", "C", "G", "T"), len, TRUE), collapse = ""),
    bytes = {
      x <- rawToChar(sample(bytes, len, TRUE))
      Encoding(x) <- "bytes"
      x
    },
    utf8 = enc2utf8(paste(sample(c("A", "C", "\u00e9", "\u4e2d", "\U0001f600", "T"), len, TRUE),
                          collapse = "")),
    latin1 = {
      x <- rawToChar(sample(c(charToRaw("ACGT"), as.raw(0xe9)), len, TRUE))
      Encoding(x) <- "latin1"
      x
    })
}
with_attributes <- function(x) {
  if (length(x) > 0 && runif(1) < 0.3) {
    dims <- pick(list(c(1L, length(x)), c(length(x), 1L), c(length(x), 1L, 1L)))
    x <- tryCatch(`dim<-`(x, dims), error = function(e) x)
  }
  if (runif(1) < 0.2)
    x <- tryCatch(`attr<-`(x, "class", pick(list("foo", c("matrix", "array"), "factor"))),
                  error = function(e) x)
  if (runif(1) < 0.2 && length(x) > 0) names(x) <- rep("n", length(x))
  x
}
# Any R object at all.
anything <- function() {
  n <- size()
  x <- switch(pick(list("null", "logical", "integer", "double", "complex", "raw",
                        "character", "list", "factor", "frame", "environment",
                        "function", "symbol", "s4", "language", "pairlist",
                        "expression", "matrix", "array", "pointer", "builtin")),
    null = NULL,
    logical = sample(c(TRUE, FALSE, NA), n, TRUE),
    integer = sample(c(-3L, 0L, 1L, 4L, NA, .Machine$integer.max), n, TRUE),
    double = sample(numbers, n, TRUE),
    complex = complex(real = sample(numbers, n, TRUE), imaginary = sample(c(0, 1, NA), n, TRUE)),
    raw = as.raw(sample(0:255, n, TRUE)),
    character = vapply(seq_len(n), function(i) if (runif(1) < 0.1) NA_character_
                       else text(pick(list(0L, 1L, 5L, 60L))), ""),
    list = lapply(seq_len(min(n, 5)), function(i) pick(list(1, "A", NULL, list()))),
    factor = factor(sample(c("A", "C", "G"), n, TRUE)),
    frame = data.frame(x = sample(numbers, min(n, 5), TRUE))[seq_len(min(n, 5)), , drop = FALSE],
    environment = new.env(),
    "function" = function(x) x,
    symbol = as.name("seq1"),
    s4 = methods::new("FuzzThing", x = 1),
    language = quote(f(x, 1)),
    pairlist = pairlist(1, "A"),
    expression = expression(1 + 1),
    matrix = matrix(sample(numbers, 25, TRUE), pick(list(1L, 4L, 5L, 25L))),
    array = array(sample(numbers, 125, TRUE), c(5L, 5L, 5L)),
    pointer = methods::new("externalptr"),
    builtin = sum)
  if (is.atomic(x) && !is.null(x)) with_attributes(x) else x
}
# Values that pass conversion, so that calls reach the alignment with
# every shape of table and any bytes.
sequence <- function(long)
  text(if (long) pick(list(2000L, 20000L)) else pick(list(0L, 1L, 2L, 7L, 9L, 9L, 33L, 33L)))
number <- function() pick(list(sample(numbers, 1), sample(c(0L, 1L, NA), 1), TRUE, as.raw(1),
                                complex(real = 0.1, imaginary = 0)))
table_m <- function() {
  rows <- pick(list(0L, 1L, 3L, 4L, 5L, 5L, 5L, 5L, 6L))
  cols <- pick(list(0L, 1L, 4L, 5L, 5L, 5L, 5L, 7L))
  x <- matrix(sample(numbers, rows * cols, TRUE), rows, cols)
  if (runif(1) < 0.2) storage.mode(x) <- pick(list("integer", "logical"))
  x
}
table_v <- function() {
  x <- sample(numbers, pick(list(0L, 1L, 4L, 5L, 5L, 5L, 5L, 6L)), TRUE)
  if (runif(1) < 0.2) x <- matrix(x, 1)
  x
}
arguments <- function() {
  # Both long: a pair filled in tiles, which polls for interrupts.
  long <- sample(c(0, 0, 0, 1, 2, 3), 1)
  sane <- list(sequence(long %in% c(1, 3)), sequence(long %in% c(2, 3)), number(), table_m(), table_v(),
               table_v(), number(), number(), number(), number())
  wild <- runif(10) < pick(list(0, 0.05, 0.2, 1))
  sane[wild] <- lapply(which(wild), function(i) anything())
  sane
}

well_formed <- function(r) {
  is.list(r) && identical(names(r), c("V", "path")) && is.double(r$V) &&
    length(r$V) == 1 && is.character(r$path) && all(r$path %in% c("M", "I", "D")) &&
    is.null(attributes(r$path))
}
# Storage that no memory limit of the run allows: compact sequences, made
# for nothing, whose double copies would take 8 GB, 1.6 GB and 3.2 GB.
huge <- list(function(a) { a[[6]] <- 1:1e9; a }, function(a) { a[[5]] <- 1:2e8; a },
             function(a) { a[[4]] <- 1:4e8; a })
# An interrupt of this process `after` seconds on, from a forked process,
# which is collected before the call's outcome is counted, so that it lands
# in the call or in the wait after it, never later.
interrupter <- function(after) {
  parent <- Sys.getpid()
  parallel::mcparallel({ Sys.sleep(after); tools::pskill(parent, tools::SIGINT); NULL })
}
outcome <- c(results = 0, errors = 0, interrupted = 0, resumed = 0, refused = 0, other = 0)
for (i in seq_len(calls)) {
  set.seed(seed * 1000003 + i)
  a <- arguments()
  if (i %% 100 == 0) writeLines(as.character(i), progress)
  options(varlo.threads = pick(list(1L, 1L, 2L, 4L)))
  if (i %% 50 == 0) {
    # Refused before anything is made, whatever else is wrong with the call.
    r <- tryCatch(call_routine(pick(huge)(a)), error = function(e) e)
    kind <- if (inherits(r, "error")) "refused" else if (well_formed(r)) "results" else "other"
    outcome[kind] <- outcome[kind] + 1
    next
  }
  interrupt <- is.character(a[[1]]) && length(a[[1]]) == 1 && !is.na(a[[1]]) &&
    nchar(a[[1]], "bytes") >= 2000 && runif(1) < 0.5
  for (through in 1:2) {
    call <- function() if (through == 1) call_routine(a) else do.call(calculatevarlo, a)
    resume <- interrupt && runif(1) < 0.3
    job <- if (interrupt) interrupter(runif(1, 0, 0.15))
    r <- tryCatch({
      r <- tryCatch(if (resume)
        withCallingHandlers(call(), interrupt = function(c) invokeRestart("resume"))
      else call(), error = function(e) e)
      if (interrupt) {
        parallel::mccollect(job)
        Sys.sleep(0.05)
      }
      r
    }, interrupt = function(e) {
      if (!is.null(job)) parallel::mccollect(job)
      structure(list(), class = "interrupted")
    })
    kind <- if (inherits(r, "interrupted")) "interrupted"
    else if (is.null(r) && resume) "resumed"
    else if (inherits(r, "error")) {
      if (is.character(conditionMessage(r)) && length(conditionMessage(r)) == 1) "errors" else "other"
    } else if (well_formed(r)) "results" else "other"
    if (kind == "other") {
      cat("not a result, an R error or an interrupt, call", i, "\n")
      str(a)
    }
    outcome[kind] <- outcome[kind] + 1
  }
}

# Sane pairs filled in tiles, on threads and on each fill, interrupted at
# random times, some under a handler that resumes: each call is interrupted,
# returns NULL, or gives the result it gives alone.
e <- matrix(log(0.05), 4, 4)
diag(e) <- log(0.4)
g <- rep(log(0.25), 4)
s1 <- paste(sample(c("A", "C", "G", "T"), 12000, TRUE), collapse = "")
s2 <- paste(sample(c("A", "C", "G", "T"), 10000, TRUE), collapse = "")
tiled <- function() calculatevarlo(s1, s2, 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3)
alone <- tiled()
stopped <- c(interrupted = 0, resumed = 0, completed = 0, wrong = 0)
for (k in seq_len(min(calls, 100))) {
  options(varlo.threads = pick(list(1L, 2L, 4L)))
  Sys.setenv(VARLO_KERNEL = pick(list("best", "avx2", "portable")))
  resume <- runif(1) < 0.5
  job <- interrupter(runif(1, 0, 0.12))
  # An interrupt that comes once the call is done finds it in the wait.
  done <- FALSE
  r <- tryCatch({
    got <- if (resume) withCallingHandlers(tiled(), interrupt = function(c) invokeRestart("resume"))
    else tiled()
    done <- TRUE
    parallel::mccollect(job)
    Sys.sleep(0.05)
    got
  }, interrupt = function(e) {
    parallel::mccollect(job)
    if (done) got else "interrupted"
  })
  kind <- if (identical(r, "interrupted")) "interrupted" else if (is.null(r) && resume) "resumed"
  else if (identical(r, alone)) "completed" else "wrong"
  stopped[kind] <- stopped[kind] + 1
}
options(varlo.threads = NULL)
Sys.unsetenv("VARLO_KERNEL")

# Failing calls of every kind, over and over: the R heap and the resident
# memory must come back to where they were.
g <- rep(log(0.25), 4)
e <- matrix(log(0.05), 4, 4)
failing <- list(
  list("ACGT", "ACGT", 0.1, e, g, g, 0.1, 0.1, 0.3, "x"),
  list("ACGT", "ACGT", 0.1, e, g, g, 0.1, 0.1, 0.3, c(0.1, 0.2)),
  list("ACGT", "ACGT", 0.1, 1:16, g, g, 0.1, 0.1, 0.3, 0.3),
  list("ACGT", "ACGT", 0.1, e, list(1), g, 0.1, 0.1, 0.3, 0.3),
  list(factor("A"), "ACGT", 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3),
  list("", "ACGT", 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3),
  list("ACGN", "ACGT", 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3),
  list(strrep("A", 2e6), strrep("A", 2e6), 0.1, e, g, g, 0.1, 0.1, 0.3, 0.3))
rss <- function() as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", readLines("/proc/self/status"),
                                                    value = TRUE))) * 1024
cells <- function() { u <- gc()[, 1]; c(Ncells = u[["Ncells"]], Vcells = u[["Vcells"]]) }
run_failing <- function(times) for (k in seq_len(times)) {
  a <- failing[[(k - 1) %% length(failing) + 1]]
  if (!inherits(suppressWarnings(tryCatch(call_routine(a), error = function(e) e)), "error"))
    stop("a failing call succeeded")
}
run_failing(1000)
before <- c(cells(), RSS = rss())
run_failing(10000)
after <- c(cells(), RSS = rss())
# The same calls with the collector running at every allocation: a result
# or a condition left unprotected for a moment is freed and then reused,
# and no longer equals what the call gave without it.
collected <- c(calls = 0, differ = 0)
for (i in seq_len(min(calls, 150))) {
  set.seed(seed * 1000003 + i)
  a <- arguments()
  a[1:2] <- lapply(a[1:2], function(s) if (is.character(s) && length(s) == 1 && !is.na(s) &&
                                          nchar(s, "bytes") > 400) substr(s, 1, 300) else s)
  plain <- tryCatch(call_routine(a), error = conditionMessage)
  gctorture(TRUE)
  tortured <- tryCatch(call_routine(a), error = conditionMessage)
  gctorture(FALSE)
  junk <- lapply(1:500, function(k) list(k, character(100 + k %% 300)))
  collected <- collected + c(1, !identical(plain, tortured))
}
saveRDS(list(outcome = outcome, stopped = stopped, before = before, after = after,
             collected = collected), result)
