# Builds each source package and runs R CMD check --as-cran on it, with the
# dependencies of .Rlib. The PDF manual needs LaTeX (pdflatex) and the HTML
# one tidy; without them R CMD check skips those steps, and says so.
# Run from a clone: Rscript tools/check.R
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
root <- varlo_root()
varlo_setup(varlo_test_needs, root)
out <- tempfile("varlo-check-")
dir.create(out)
owd <- setwd(out)
r <- file.path(R.home("bin"), "R")
# The clock check asks a time service online, which a closed network cannot
# reach; everything else runs as CRAN runs it.
Sys.setenv(`_R_CHECK_SYSTEM_CLOCK_` = "0")
manual <- if (nzchar(Sys.which("pdflatex"))) character() else {
  message("pdflatex is not installed: the PDF manual is not checked")
  "--no-manual"
}
status <- 0L
for (pkg in varlo_packages) {
  if (system2(r, c("CMD", "build", shQuote(file.path(root, pkg)))) != 0)
    stop("R CMD build of ", pkg, " failed")
  tarball <- list.files(out, paste0("^", pkg, "_.*\\.tar\\.gz$"))
  status <- max(status, system2(r, c("CMD", "check", "--as-cran", manual, tarball)))
}
setwd(owd)
quit(status = status)
