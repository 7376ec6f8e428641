# When does the score floor decide the path? The border of the grid holds
# -10000 in place of minus infinity, so a path may skip a prefix of one
# sequence for that flat cost. This measures, with the parameters of the
# help's examples, the lengths from which such a path beats every path that
# covers both sequences, on the natural-log tables and on log-odds tables.
# Run from a clone: Rscript bench/floor.R [--quick]
# It prints its tables and writes them to bench/floor.md. --quick stops at
# 20000 bases (about 1 GB for the longest call) in place of 60000 (7 GB in all
# for the log-odds checks, one call at a time).
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "columns.R"))
})
quick <- "--quick" %in% commandArgs(TRUE)
longest <- if (quick) 20000L else 60000L

# The score the model gives a path that covers both sequences, in the order
# of the recursion: the first pair is free, then a transition and an
# emission a step, and log(tau) at the end.
pathScore <- function(a, b, path, tables) {
  code <- function(s) match(strsplit(s, "")[[1]], c("A", "C", "G", "T"), nomatch = 5L)
  x <- code(a)
  y <- code(b)
  into <- log(c(MM = 1 - deltaI - deltaD - tau, MI = deltaI, MD = deltaD,
                II = epsilonI, IM = 1 - epsilonI - tau, DD = epsilonD, DM = 1 - epsilonD - tau,
                ID = 0, DI = 0))
  i <- cumsum(path != "D")
  j <- cumsum(path != "I")
  k <- seq_along(path)[-1]
  emission <- ifelse(path[k] == "M", tables$emissionM[cbind(x[i[k]], y[j[k]])],
                     ifelse(path[k] == "I", tables$emissionI[x[i[k]]], tables$emissionD[y[j[k]]]))
  sum(into[paste0(path[k - 1], path[k])] + emission) + log(tau)
}

# The longest prefix found full and the shortest found floored, to `step`
# columns, by bisection between `low` (full) and `high`; NA for the second
# where the path is still full at `high`.
threshold <- function(pair, tables, low, high, step = 100L) {
  floored <- function(columns) {
    p <- prefix(pair, columns)
    !complete(p$seq1, p$seq2, align(p$seq1, p$seq2, tables)$path)
  }
  if (!floored(high)) return(c(high, NA_integer_))
  while (high - low > step) {
    mid <- (low + high) %/% 2
    if (floored(mid)) high <- mid else low <- mid
  }
  c(low, high)
}

cat("== A 300-base read against 6000 bases (natural-log tables)\n")
set.seed(1)
long <- paste(randomBases(6000), collapse = "")
reads <- data.frame(from = c(1L, 2851L, 5701L))
rows <- lapply(reads$from, function(from) {
  read <- substr(long, from, from + 299L)
  res <- align(long, read, natural)
  # The full path that puts the read where it came from (but its first
  # base, which the start pairs with the first of the 6000) and every other
  # base of the 6000 in I.
  truth <- c("M", rep("I", from - 1L), rep("M", 299L), rep("I", 6000L - 299L - from))
  data.frame(read_from = from, V = round(res$V, 1), columns = length(res$path),
             bases_of_6000 = covered(res$path)[1], read_bases = covered(res$path)[2],
             full_path_at_origin = round(pathScore(long, read, truth, natural), 1))
})
reads <- do.call(rbind, rows)
print(reads, row.names = FALSE)

cat("\n== Equal-length pairs: shortest length whose best path enters from the floor\n")
set.seed(2)
families <- list(
  "random pairs" = list(seq1 = randomBases(longest), seq2 = randomBases(longest)),
  "30% substitutions, 5% gap columns" = homologous(longest, 0.30, 0.05),
  "15% substitutions, 3% gap columns" = homologous(longest, 0.15, 0.03),
  "5% substitutions, 1% gap columns" = homologous(longest, 0.05, 0.01))
pairs <- do.call(rbind, lapply(names(families), function(name) {
  pair <- families[[name]]
  at <- threshold(pair, natural, 1000L, longest)
  full <- prefix(pair, at[1])
  res <- align(full$seq1, full$seq2, natural)
  stopifnot(complete(full$seq1, full$seq2, res$path))
  odds <- prefix(pair, longest)
  resOdds <- align(odds$seq1, odds$seq2, logOdds)
  data.frame(pair = name,
             floor_from = if (is.na(at[2])) paste(">", nchar(full$seq1)) else
               as.character(nchar(prefix(pair, at[2])$seq1)),
             longest_full = nchar(full$seq1), V_there = round(res$V, 1),
             log_odds_full_at = nchar(odds$seq1),
             log_odds_full = complete(odds$seq1, odds$seq2, resOdds$path))
}))
print(pairs, row.names = FALSE)

cat("\n== A 300-base read against a longer sequence on log-odds tables\n")
set.seed(3)
target <- list(seq1 = randomBases(longest), seq2 = character(longest))
target$seq2[seq_len(300)] <- target$seq1[seq_len(300)]
readAt <- threshold(target, logOdds, 1000L, longest)[2]
cat(sprintf("floor path from a sequence of %s bases against the read at its start\n",
            if (is.na(readAt)) paste(">", longest) else readAt))

table <- function(d) c(paste("|", paste(names(d), collapse = " | "), "|"),
                       paste("|", paste(rep("---:", ncol(d)), collapse = " | "), "|"),
                       apply(d, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")))
lines <- c("# The score floor", "",
           sprintf("`Rscript bench/floor.R%s`: tau = %g, deltaI = deltaD = %g, epsilonI = epsilonD = %g,",
                   if (quick) " --quick" else "", tau, deltaI, epsilonI),
           "emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25), natural logs unless said.", "",
           "A 300-base read, taken from 6000 random bases at `read_from`, against them:", "",
           table(reads), "",
           paste("Pairs of about equal length, each family the prefixes of one simulated pair",
                 "(lengths are bases of seq1, found by bisection to 100 columns). A homologous",
                 "pair is drawn column by column: a gap in seq2 or in seq1 with half the gap rate",
                 "each, one base long, and otherwise a pair that differs with the substitution",
                 "rate. `V_there` is the score at `longest_full`; the log-odds columns say whether",
                 "the path of the longest prefix tried stays full on log-odds tables."), "",
           table(pairs), "",
           sprintf("Log-odds tables, a 300-base read against the start of a longer random sequence: floor path from %s bases.",
                   if (is.na(readAt)) paste(">", longest) else readAt))
writeLines(lines, file.path(root, "bench", "floor.md"))
cat("wrote bench/floor.md\n")
