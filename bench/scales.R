# What V is on the two scales of the emission tables: the score of the best
# path of homologous and of random pairs of growing length, with the
# parameters of the help's examples, on natural-log and on log-odds tables,
# and whether the path covers both sequences. Then what the bare call gives
# for an argument out of range, which it does not check.
# Run from a clone: Rscript bench/scales.R
# It prints its tables and writes them to bench/scales.md.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "columns.R"))
})

set.seed(4)
lengths <- c(300L, 3000L, 30000L)
families <- list("random pairs" = function(n) list(seq1 = randomBases(n), seq2 = randomBases(n)),
                 "30% substitutions, 5% gap columns" = function(n) homologous(n, 0.30, 0.05),
                 "15% substitutions, 3% gap columns" = function(n) homologous(n, 0.15, 0.03),
                 "5% substitutions, 1% gap columns" = function(n) homologous(n, 0.05, 0.01))
scores <- do.call(rbind, lapply(names(families), function(name) {
  do.call(rbind, lapply(lengths, function(columns) {
    pair <- prefix(families[[name]](columns), columns)
    nat <- align(pair$seq1, pair$seq2, natural)
    odds <- align(pair$seq1, pair$seq2, logOdds)
    data.frame(pair = name, bases = nchar(pair$seq1),
               V_natural = round(nat$V, 1), full_natural = complete(pair$seq1, pair$seq2, nat$path),
               V_log_odds = round(odds$V, 1),
               full_log_odds = complete(pair$seq1, pair$seq2, odds$path))
  }))
}))
print(scores, row.names = FALSE)

cat("\n== Out of range: tau = log(0.1) in place of 0.1\n")
pair <- prefix(homologous(300L, 0.15, 0.03), 300L)
slip <- calculatevarlo(pair$seq1, pair$seq2, log(0.1), natural$emissionM, natural$emissionI,
                       natural$emissionD, deltaI, deltaD, epsilonI, epsilonD)
right <- align(pair$seq1, pair$seq2, natural)
slips <- data.frame(tau = c("0.1", "log(0.1)"), V = c(round(right$V, 1), slip$V),
                    columns = c(length(right$path), length(slip$path)),
                    full = c(complete(pair$seq1, pair$seq2, right$path),
                             complete(pair$seq1, pair$seq2, slip$path)),
                    same_path = c(TRUE, identical(slip$path, right$path)))
print(slips, row.names = FALSE)

table <- function(d) c(paste("|", paste(names(d), collapse = " | "), "|"),
                       paste("|", paste(rep("---:", ncol(d)), collapse = " | "), "|"),
                       apply(d, 1, function(r) paste("|", paste(trimws(r), collapse = " | "), "|")))
lines <- c("# V on the two scales", "",
           sprintf("`Rscript bench/scales.R`: tau = %g, deltaI = deltaD = %g, epsilonI = epsilonD = %g,",
                   tau, deltaI, epsilonI),
           paste("emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25) and the same with",
                 "logOdds = TRUE. Pairs are drawn column by column as in bench/floor.R (bases",
                 "are those of seq1; `full` says whether the path covers both sequences)."), "",
           table(scores), "",
           "A 300-column pair (15% substitutions, 3% gap columns) with `tau = log(0.1)`, a slip the bare call does not check:", "",
           table(slips))
writeLines(lines, file.path(root, "bench", "scales.md"))
cat("wrote bench/scales.md\n")
