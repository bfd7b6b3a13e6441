#include "cone_seat/scatter_uncertainty.h"

#include <cmath>
#include <limits>

namespace verrin::analysis {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// log Gamma(a) for a > 0 by Lanczos' approximation (g = 7, nine terms),
// good to about 1e-15 relative. std::lgamma writes the global signgam and
// so is not safe to call from the threads a host may run solves on.
double logGamma(double a) {
    static constexpr double coefficients[9] = {
        0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
        771.32342877765313,   -176.61502916214059,   12.507343278686905,
        -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
    if (a < 0.5) {
        // Reflection: Gamma(a) Gamma(1 - a) = pi / sin(pi a).
        const double pi = 3.14159265358979323846;
        return std::log(pi / std::fabs(std::sin(pi * a))) - logGamma(1.0 - a);
    }
    const double z = a - 1.0;
    double sum = coefficients[0];
    for (int k = 1; k < 9; ++k) sum += coefficients[k] / (z + k);
    const double t = z + 7.5;
    return 0.91893853320467274178 + (z + 0.5) * std::log(t) - t + std::log(sum);
}

}  // namespace

double regularizedGammaP(double a, double x) {
    if (!(a > 0.0) || !(x >= 0.0) || !std::isfinite(a)) return notANumber;
    if (x == 0.0) return 0.0;
    if (std::isinf(x)) return 1.0;
    const double front = std::exp(a * std::log(x) - x - logGamma(a));
    if (x < a + 1.0) {
        // Series: P = x^a e^-x / Gamma(a + 1) * sum x^n / ((a + 1) ... (a + n)).
        double term = 1.0 / a;
        double sum = term;
        for (int n = 1; n < 100000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        return std::fmin(1.0, sum * front);
    }
    // Continued fraction of Q = 1 - P (modified Lentz).
    const double tiny = 1e-300;
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int n = 1; n < 100000; ++n) {
        const double an = -n * (n - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    return std::fmax(0.0, 1.0 - front * h);
}

double chiSquareQuantile(double p, int nu) {
    if (nu < 1 || !(p > 0.0) || !(p < 1.0)) return notANumber;
    const double a = 0.5 * nu;
    // P(nu / 2, x / 2) rises from 0 to 1; bisect between bounds that hold it.
    double low = 0.0;
    double high = nu + 10.0 * std::sqrt(2.0 * nu) + 100.0;
    while (regularizedGammaP(a, 0.5 * high) < p) high *= 2.0;
    for (int k = 0; k < 400 && high - low > 1e-13 * high; ++k) {
        const double middle = 0.5 * (low + high);
        (regularizedGammaP(a, 0.5 * middle) < p ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

double scatterExpandedUncertainty(double figure, int readings, int nu) {
    if (nu < 1 || readings < 1 || !std::isfinite(figure) || figure < 0.0) return notANumber;
    const double q = chiSquareQuantile(coverageTailOfK2, nu);
    return figure * (std::sqrt(3.0 * readings / q) - 1.0);
}

}  // namespace verrin::analysis
