# Draws plotPath() at the sizes it must suit, from 17 to 20000 bases and a
# read against a longer sequence, into PNG files of 700 x 700 pixels, so
# that a change to the picture can be looked at before it is committed.
# Run from a clone: Rscript tools/pictures.R [folder]   (default: a temporary one)
local({
  file <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  source(file.path(dirname(file), "setup.R"))
})
varlo_setup()
library(varlo)
args <- commandArgs(TRUE)
out <- if (length(args)) args[1] else tempfile("plotPath-")
dir.create(out, showWarnings = FALSE, recursive = TRUE)
set.seed(7)
bases <- c("A", "C", "G", "T")
mutate <- function(a, subs, dels = list(), ins = list()) {
  b <- a
  pos <- sample(length(b), subs)
  b[pos] <- vapply(b[pos], function(x) sample(setdiff(bases, x), 1), "")
  drop <- unlist(lapply(dels, function(d) seq(d[1], length.out = d[2])))
  keep <- rep(TRUE, length(b)); keep[drop] <- FALSE
  for (x in ins) b[x[1]] <- paste0(b[x[1]], paste(sample(bases, x[2], TRUE), collapse = ""))
  paste(b[keep], collapse = "")
}
tables <- emissionTables(0.2, 0.05 / 3, logOdds = TRUE)
align <- function(a, b) calculatevarlo(a, b, 0.001, tables$emissionM, tables$emissionI,
                                       tables$emissionD, 0.01, 0.01, 0.6, 0.6)$path
draw <- function(file, a, b, w = 700, h = 700) {
  path <- align(a, b)
  if (capabilities("cairo")) png(file.path(out, file), w, h, type = "cairo")
  else png(file.path(out, file), w, h)
  steps <- plotPath(a, b, path)
  invisible(dev.off())
  kinds <- table(steps$kind)
  cat(file.path(out, file), ":", nchar(a), "x", nchar(b), "bases,", length(path), "columns:",
      paste(kinds, names(kinds), collapse = ", "), "\n")
}
a60 <- sample(bases, 60, TRUE)
draw("p60.png", paste(a60, collapse = ""), mutate(a60, 4, list(c(20, 3)), list(c(45, 2))))
a2k <- sample(bases, 2000, TRUE)
draw("p2000.png", paste(a2k, collapse = ""), mutate(a2k, 200, list(c(600, 20)), list(c(1400, 20))))
a20k <- sample(bases, 20000, TRUE)
draw("p20000.png", paste(a20k, collapse = ""),
     mutate(a20k, 2000, list(c(5000, 20), c(12000, 200)), list(c(8000, 20), c(16000, 1))))
# A read of 804 bases against 2224 that hold it from base 701.
long <- sample(bases, 2224, TRUE)
draw("p804x2224.png", mutate(long[701:1504], 40), paste(long, collapse = ""))
draw("p2224x804.png", paste(long, collapse = ""), mutate(long[701:1504], 40))
# The README's example.
draw("p17.png", "GATTACAGGTCNATGCA", "GACTTACAGTCAATGA", 560, 560)
a200 <- sample(bases, 200, TRUE)
draw("p200.png", paste(a200, collapse = ""), mutate(a200, 20, list(c(50, 5))))
a60 <- sample(bases, 60, TRUE)
draw("p60x2000.png", paste(a60, collapse = ""), paste(c(sample(bases, 900, TRUE), a60, sample(bases, 1040, TRUE)), collapse = ""))

# varloHMM's plot() of a result: local and global-local cores drawn in
# place, their flanks shaded, at 60, 2000 and 20000 bases.
if (requireNamespace("varloHMM", quietly = TRUE)) {
  drawHMM <- function(file, a, b, type) {
    res <- varloHMM::alignPairs(a, b, type = type)
    if (capabilities("cairo")) png(file.path(out, file), 700, 700, type = "cairo")
    else png(file.path(out, file), 700, 700)
    steps <- plot(res)
    invisible(dev.off())
    kinds <- table(steps$kind)
    cat(file.path(out, file), ":", nchar(a), "x", nchar(b), type, "core", res$start1, "-",
        res$end1, "x", res$start2, "-", res$end2, ":",
        paste(kinds, names(kinds), collapse = ", "), "\n")
  }
  core <- sample(bases, 40, TRUE)
  drawHMM("hmm-local60.png", paste(c(sample(bases, 12, TRUE), core, sample(bases, 8, TRUE)),
                                   collapse = ""),
          paste(c(sample(bases, 5, TRUE), strsplit(mutate(core, 3, list(c(20, 2))), "")[[1]],
                  sample(bases, 17, TRUE)), collapse = ""), "local")
  g2k <- sample(bases, 2000, TRUE)
  drawHMM("hmm-read600in2000.png", paste(g2k, collapse = ""),
          mutate(g2k[901:1500], 30, list(c(200, 10)), list(c(400, 8))), "global-local")
  g20k <- sample(bases, 20000, TRUE)
  drawHMM("hmm-read2000in20000.png", paste(g20k, collapse = ""),
          mutate(g20k[12001:14000], 100, list(c(500, 20)), list(c(1500, 20))), "global-local")
  drawHMM("hmm-local20000.png",
          paste(c(sample(bases, 3000, TRUE), g20k[1:14000], sample(bases, 3000, TRUE)),
                collapse = ""),
          paste(c(sample(bases, 5000, TRUE),
                  strsplit(mutate(g20k[1:14000], 1400, list(c(7000, 30)), list(c(3000, 25))),
                           "")[[1]], sample(bases, 1000, TRUE)), collapse = ""), "local")
}

# Many reads placed on one reference of 60, 2000 and 20000 bases: plot()
# of several rows, the cores' spans coloured by identity.
if (requireNamespace("varloHMM", quietly = TRUE)) {
  drawReads <- function(file, length, count, width) {
    ref <- sample(bases, length, TRUE)
    starts <- sort(sample(length - width, count))
    reads <- vapply(starts, function(s) mutate(ref[s + seq_len(width)], round(width * runif(1, 0, 0.3))), "")
    res <- varloHMM::alignPairs(paste(ref, collapse = ""), reads, type = "global-local")
    if (capabilities("cairo")) png(file.path(out, file), 700, 700, type = "cairo")
    else png(file.path(out, file), 700, 700)
    spans <- plot(res, which = seq_len(nrow(res)))
    invisible(dev.off())
    cat(file.path(out, file), ":", count, "reads of", width, "on", length, "bases; starts found",
        sum(abs(spans$start1 - starts - 1) <= 3), "of", count, "within 3 bases\n")
  }
  drawReads("hmm-reads60.png", 60, 5, 15)
  drawReads("hmm-reads2000.png", 2000, 25, 150)
  drawReads("hmm-reads20000.png", 20000, 60, 300)
}
