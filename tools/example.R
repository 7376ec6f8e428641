# Aligns two short sequences and prints the result.
# Run from a clone: Rscript tools/example.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
varlo_setup()
library(varlo)

# Log emission scores indexed by base code: A, C, G, T, then 4 for any other byte.
emissionM <- matrix(log(0.05 / 4), 5, 5)
diag(emissionM) <- log(0.2)
emissionI <- emissionD <- rep(log(0.2), 5)

result <- calculatevarlo("GATTACA", "GACTTACA", tau = 0.1,
                         emissionM = emissionM, emissionI = emissionI,
                         emissionD = emissionD, deltaI = 0.1, deltaD = 0.1,
                         epsilonI = 0.3, epsilonD = 0.3)
print(result)
cat("path:", paste(result$path, collapse = ""), "\n")
