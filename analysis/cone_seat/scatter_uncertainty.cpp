#include "cone_seat/scatter_uncertainty.h"

#include <cmath>
#include <limits>

#include "uncertainty/distributions.h"

namespace verrin::analysis {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

double chiSquareQuantile(double p, int nu) {
    // The quantile the uncertainty's coverage factors use, so that every
    // decision of the analysis library rests on one inversion.
    if (nu < 1) return notANumber;
    return uncertainty::chiSquaredQuantile(p, nu);
}

double scatterExpandedUncertainty(double figure, int readings, int nu) {
    if (nu < 1 || readings < 1 || !std::isfinite(figure) || figure < 0.0) return notANumber;
    const double q = chiSquareQuantile(coverageTailOfK2, nu);
    return figure * (std::sqrt(3.0 * readings / q) - 1.0);
}

}  // namespace verrin::analysis
