# The argument checks that the toolkit's functions share.

checkProbability <- function(x, name, call) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x > 1)
    stop(simpleError(sprintf("`%s` must be a single probability between 0 and 1", name), call))
}
