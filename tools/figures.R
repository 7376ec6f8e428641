# Draws the README's picture, man/figures/plotPath.png, from its example.
# Run from a clone: Rscript tools/figures.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
root <- varlo_root()
varlo_setup("Rcpp", root)
library(varlo)

tables <- emissionTables(match = 0.2, mismatch = 0.05 / 3, gap = 0.25)
seq1 <- "GATTACAGGTCNATGCA"
seq2 <- "GACTTACAGTCAATGA"
res <- calculatevarlo(seq1, seq2, 0.1, tables$emissionM, tables$emissionI,
                      tables$emissionD, 0.1, 0.1, 0.3, 0.3)
file <- file.path(root, "man", "figures", "plotPath.png")
if (capabilities("cairo")) png(file, 560, 560, type = "cairo") else png(file, 560, 560)
plotPath(seq1, seq2, res$path)
invisible(dev.off())
cat("wrote", file, "\n")
