# The help's reading guide, checked on pairs drawn from the defaults and
# on random pairs: what each number does with the length and the type.
test_that("log-odds scores rise with length for homologous pairs and fall for random ones", {
  set.seed(8)
  model <- pairHMM()
  random <- function(n) paste(sample(c("A", "C", "G", "T"), n, TRUE), collapse = "")
  draw <- function(columns) {
    repeat {
      p <- simulatePairs(update(model, tau = 1 / columns), 1)
      if (nchar(p$seq1) > columns / 2) return(p)
    }
  }
  short <- draw(300)
  long <- draw(3000)
  pairs <- list(c(short$seq1, short$seq2), c(long$seq1, long$seq2),
                c(random(300), random(300)), c(random(3000), random(3000)))
  seq1 <- vapply(pairs, `[`, "", 1)
  seq2 <- vapply(pairs, `[`, "", 2)
  odds <- alignPairs(seq1, seq2, model, threads = 1)
  log <- alignPairs(seq1, seq2, model, scale = "log", threads = 1)
  expect_true(odds$score[1] > 0 && odds$score[2] > 5 * odds$score[1])
  expect_true(odds$score[3] < 0 && odds$score[4] < 5 * odds$score[3])
  # The natural-log score falls for both kinds, about a nat or two a base.
  perBase <- log$score / (nchar(seq1) + nchar(seq2))
  expect_true(all(perBase < -1 & perBase > -2))
  # logProb is the same on both scales, and below the likelihood.
  expect_equal(odds$logProb, log$score, tolerance = 1e-12)
  ll <- pairLogLik(seq1, seq2, model, threads = 1)
  expect_true(all(ll > odds$logProb))
  # Local: random pairs pay for four flanks and keep at most a short core.
  local <- alignPairs(seq1[3:4], seq2[3:4], model, type = "local", threads = 1)
  eta <- attr(local, "eta")
  expect_true(all(local$score > 4 * log(eta) - 5 & local$score < 0))
  expect_true(all(local$end1 - local$start1 + 1 < 60))
})
