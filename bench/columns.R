# The set-up, the model of the help's examples, and pairs of bases drawn
# column by column: what floor.R and scales.R begin with.
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "..", "tools", "setup.R"))
})
root <- varlo_root()
varlo_setup(varlo_needs, root)
library(varlo)

tau <- 0.1
deltaI <- deltaD <- 0.1
epsilonI <- epsilonD <- 0.3
natural <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
logOdds <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25, logOdds = TRUE)
align <- function(a, b, tables)
  calculatevarlo(a, b, tau, tables$emissionM, tables$emissionI, tables$emissionD,
                 deltaI, deltaD, epsilonI, epsilonD)
covered <- function(path) c(sum(path != "D"), sum(path != "I"))
complete <- function(a, b, path) all(covered(path) == c(nchar(a), nchar(b)))

bases <- c("A", "C", "G", "T")
randomBases <- function(n) sample(bases, n, TRUE)
# A homologous pair as the columns of its true alignment: a column is a gap
# in seq2 or in seq1 with probability indel / 2 each, and otherwise a pair
# whose second base differs from the first with probability substitution.
homologous <- function(columns, substitution, indel) {
  first <- randomBases(columns)
  other <- vapply(first, function(b) sample(setdiff(bases, b), 1), "")
  second <- ifelse(runif(columns) < substitution, other, first)
  u <- runif(columns)
  list(seq1 = ifelse(u < indel / 2, first, ifelse(u < indel, "", first)),
       seq2 = ifelse(u < indel / 2, "", ifelse(u < indel, second, second)))
}
# The pair made of the first `columns` columns.
prefix <- function(pair, columns)
  list(seq1 = paste(pair$seq1[seq_len(columns)], collapse = ""),
       seq2 = paste(pair$seq2[seq_len(columns)], collapse = ""))

