calculatevarlo <- function(seq1, seq2, tau, emissionM, emissionI, emissionD,
                           deltaI, deltaD, epsilonI, epsilonD) {
  .Call(`_varlo_calculatevarlo`, seq1, seq2, tau, emissionM, emissionI,
        emissionD, deltaI, deltaD, epsilonI, epsilonD)
}
