# Aligns two short sequences and prints the result: the README's example.
# Run from a clone: Rscript tools/example.R [--plot=FILE]
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
varlo_setup()
library(varlo)

tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
seq1 <- "GATTACAGGTCNATGCA"
seq2 <- "GACTTACAGTCAATGA"
res <- calculatevarlo(seq1, seq2, tau = 0.1,
                      emissionM = tables$emissionM, emissionI = tables$emissionI,
                      emissionD = tables$emissionD, deltaI = 0.1, deltaD = 0.1,
                      epsilonI = 0.3, epsilonD = 0.3)
print(res$V)
print(paste(res$path, collapse = ""))
writeLines(alignedSequences(seq1, seq2, res$path))

# With --plot=FILE, also draws the path into a PNG file, as the README's
# picture (man/figures/plotPath.png) was drawn.
plot_file <- sub("^--plot=", "", grep("^--plot=", commandArgs(TRUE), value = TRUE))
if (length(plot_file) == 1) {
  if (capabilities("cairo")) png(plot_file, 560, 560, type = "cairo") else png(plot_file, 560, 560)
  plotPath(seq1, seq2, res$path)
  invisible(dev.off())
  cat("wrote", plot_file, "\n")
}
