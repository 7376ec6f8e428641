library(testthat)
library(varloHMM)

test_check("varloHMM")
