# Two builds side by side, for the scripts that compare them: the script
# itself is run again with --child in fresh processes that alternate
# between the two libraries, A then B in each round; each child prints one
# line a task (name, seconds, cells, tab-separated). Prints each task's
# best over the rounds in nanoseconds a cell, and B's time over A's.
alternateBuilds <- function(libs, rounds, env = character(), what = "") {
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
  libs <- normalizePath(libs)
  run <- function(lib) {
    out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(me), "--child"), stdout = TRUE,
                   env = c(paste0("R_LIBS=", paste(c(lib, .libPaths()), collapse = ":")), env))
    parts <- strsplit(out, "\t", fixed = TRUE)
    data.frame(task = vapply(parts, `[`, "", 1), time = as.numeric(vapply(parts, `[`, "", 2)),
               cells = as.numeric(vapply(parts, `[`, "", 3)))
  }
  best <- NULL
  for (r in seq_len(rounds)) {
    for (k in 1:2) {
      got <- run(libs[k])
      got$build <- k
      best <- rbind(best, got)
    }
  }
  agg <- aggregate(time ~ task + build + cells, best, min)
  a <- agg[agg$build == 1, ]
  b <- agg[agg$build == 2, ]
  b <- b[match(a$task, b$task), ]
  cat(sprintf("A: %s\nB: %s\n%sbest of %d alternating rounds, 1 thread, ns a cell\n\n",
              libs[1], libs[2], what, rounds))
  cat(sprintf("%-45s %9s %9s %7s\n", "task", "A", "B", "B/A"))
  for (i in match(unique(best$task), a$task))
    cat(sprintf("%-45s %9.3f %9.3f %7.3f\n", a$task[i], 1e9 * a$time[i] / a$cells[i],
                1e9 * b$time[i] / b$cells[i], b$time[i] / a$time[i]))
}
