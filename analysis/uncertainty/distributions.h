// The quantiles the uncertainty's coverage factors need: of the F
// distribution (the 95 % ellipsoid of three coordinates whose covariance was
// scaled by a scatter of finitely many degrees of freedom, and, with one
// numerator degree, Student's t) and of chi-squared (the same with the
// degrees of freedom infinite); and the shortest interval of a sample.
#pragma once

#include <vector>

namespace verrin::uncertainty {

// The p-quantile of chi-squared with k degrees of freedom.
double chiSquaredQuantile(double p, double k);

// The p-quantile of F(d1, d2); d2 infinite (or beyond a million) gives the
// chi-squared quantile of d1 degrees divided by d1.
double fQuantile(double p, double d1, double d2);

// The coverage factor of the p-ellipsoid of dimension d whose scale matrix
// carries nu degrees of freedom (infinite: Gaussian): sqrt(d F(d, nu)).
double ellipsoidFactor(double p, int dimension, double nu);

// The shortest interval holding a fraction p of the values (sorted in
// place), as supplement 1 of the GUM forms it: of the intervals between
// the r-th and the (r + q)-th order statistic, q = round(p M), the shortest.
struct Interval {
    double low = 0.0;
    double high = 0.0;
};
Interval shortestInterval(std::vector<double>& values, double p);

// The index of the value a fraction p of a sorted sample of size m lies at
// or below (at least 0, at most m - 1).
std::size_t coverageIndex(std::size_t m, double p);

}  // namespace verrin::uncertainty
