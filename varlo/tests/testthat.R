library(testthat)
library(varlo)

test_check("varlo")
