// The expanded uncertainty of a scatter figure (an RMS distance, or twice
// one) worked out from a cone-seat recording, for deciding it against a limit.
//
// Under Gaussian noise of sigma per coordinate the sum of squares of a solve's
// 3N coordinate residuals is sigma^2 times a chi-square variable of nu
// degrees of freedom (3N - 6 for the pivot, 3N - 3 for the articulation
// test). The figure the arm is held to is the population value: c sqrt(3)
// sigma (c = 1 for an RMS distance, 2 for twice one). Its upper confidence
// bound at the coverage of k = 2 (95.45 %, the one-sided tail 2.275 % below)
// is c sqrt(3 SS / q) with q the chi-square quantile of that tail, and U is
// how far that bound lies above the figure: U = figure (sqrt(3N / q) - 1).
// The interval is asymmetric (wider above); taking its upper half for U on
// both sides of the guard band never lets a figure conform that its upper
// bound would not, and only makes "does not conform" harder to reach.
// Few readings give a large U: the pivot's 7 readings (nu = 15) about 0.85
// times the figure, 60 (174) about 0.14, 500 (1494) about 0.04.
#pragma once

namespace verrin::analysis {

// Phi(-2): the tail of a normal distribution beyond two standard deviations,
// the coverage of k = 2 expressed for a distribution that is not normal.
inline constexpr double coverageTailOfK2 = 0.022750131948179195;

// The p-quantile of a chi-square distribution of nu degrees of freedom (nu
// >= 1, 0 < p < 1), to about 1e-12 relative; NaN for anything else.
double chiSquareQuantile(double p, int nu);

// U (k = 2) of a scatter figure over `readings` readings whose sum of
// squares has nu degrees of freedom (see above); NaN when nu < 1 or the
// figure is not finite and not negative.
double scatterExpandedUncertainty(double figure, int readings, int nu);

}  // namespace verrin::analysis
