# Homologous pairs of `columns` alignment columns each (so about that many
# bases), with their true paths: long alignments drawn from `model`, cut
# into windows. Shared by the scripts of this folder.
homologousPairs <- function(model, count, columns) {
  need <- count * columns
  sims <- list()
  while (sum(nchar(vapply(sims, `[[`, "", "path"))) < need)
    sims[[length(sims) + 1]] <- simulatePairs(update(model, tau = 1 / need), 1)
  letters <- function(column) unlist(strsplit(vapply(sims, `[[`, "", column), ""))
  steps <- letters("path")[seq_len(need)]
  window <- rep(seq_len(count), each = columns)
  pieces <- function(x, keep)
    vapply(split(x[keep], factor(window[keep], levels = seq_len(count))), paste, "",
           collapse = "", USE.NAMES = FALSE)
  # The bases of each sequence at the columns that consume them: a path may
  # begin with a gap, so the first column need not hold a base of both.
  spread <- function(column, keep) {
    out <- character(need)
    out[keep] <- letters(column)[seq_len(sum(keep))]
    out
  }
  data.frame(seq1 = pieces(spread("seq1", steps != "D"), steps != "D"),
             seq2 = pieces(spread("seq2", steps != "I"), steps != "I"),
             path = pieces(steps, rep(TRUE, need)), stringsAsFactors = FALSE)
}

# A figure of this process from Linux's /proc/self/status, in bytes: VmRSS
# (resident now) or VmHWM (its high-water mark, reset by writing 5 to
# /proc/self/clear_refs).
kb <- function(field) as.numeric(gsub("[^0-9]", "", grep(paste0("^", field, ":"),
  readLines("/proc/self/status"), value = TRUE))) * 1024

# --memory=N is the script run again by itself, in a fresh process, to
# measure the memory of one call on N pairs with the packages already set
# up in the clone; otherwise the set-up runs. Returns N, or character(0).
memoryRunOrSetup <- function(root) {
  memory <- sub("^--memory=", "", grep("^--memory=", commandArgs(TRUE), value = TRUE))
  if (length(memory) == 0) varlo_setup(varlo_needs, root) else
    .libPaths(c(file.path(root, ".Rlib"), .libPaths()))
  memory
}
