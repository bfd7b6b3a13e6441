#include "uncertainty/distributions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace verrin::uncertainty {

namespace {

constexpr int seriesTerms = 10000;
constexpr double seriesEpsilon = 1e-15;
constexpr double tiny = 1e-300;
// Beyond this many denominator degrees F is chi-squared over d1 to well
// within the quantile's own bisection tolerance.
constexpr double chiSquaredFrom = 1e6;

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

// The regularised lower incomplete gamma function P(a, x): its series below
// a + 1, its continued fraction above (Lentz).
double gammaP(double a, double x) {
    if (!(x > 0.0)) return 0.0;
    const double logFront = a * std::log(x) - x - logGamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a;
        double sum = term;
        for (int n = 1; n < seriesTerms; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * seriesEpsilon) break;
        }
        return sum * std::exp(logFront);
    }
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < seriesTerms; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < seriesEpsilon) break;
    }
    return 1.0 - std::exp(logFront) * h;
}

// The continued fraction of the incomplete beta function (Lentz).
double betaFraction(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m < seriesTerms; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < seriesEpsilon) break;
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b).
double betaI(double a, double b, double x) {
    if (!(x > 0.0)) return 0.0;
    if (!(x < 1.0)) return 1.0;
    const double front = std::exp(logGamma(a + b) - logGamma(a) - logGamma(b) + a * std::log(x) +
                                  b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * betaFraction(a, b, x) / a;
    return 1.0 - front * betaFraction(b, a, 1.0 - x) / b;
}

// The root of an increasing cdf at p by bisection, after widening the upper
// end until it holds p.
template <typename Cdf>
double invert(double p, Cdf cdf) {
    double low = 0.0;
    double high = 1.0;
    while (cdf(high) < p && high < 1e300) {
        low = high;
        high *= 2.0;
    }
    for (int i = 0; i < 200 && high - low > 1e-14 * high; ++i) {
        const double mid = 0.5 * (low + high);
        (cdf(mid) < p ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

}  // namespace

double chiSquaredQuantile(double p, double k) {
    if (!(p > 0.0 && p < 1.0) || !(k > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return invert(p, [k](double x) { return gammaP(0.5 * k, 0.5 * x); });
}

double fQuantile(double p, double d1, double d2) {
    if (!(p > 0.0 && p < 1.0) || !(d1 > 0.0) || !(d2 > 0.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (!(d2 < chiSquaredFrom)) return chiSquaredQuantile(p, d1) / d1;
    return invert(p,
                  [d1, d2](double f) { return betaI(0.5 * d1, 0.5 * d2, d1 * f / (d1 * f + d2)); });
}

double ellipsoidFactor(double p, int dimension, double nu) {
    return std::sqrt(dimension * fQuantile(p, dimension, nu));
}

std::size_t coverageIndex(std::size_t m, double p) {
    if (m == 0) return 0;
    const auto q = static_cast<std::size_t>(std::ceil(p * static_cast<double>(m)));
    return std::min(m - 1, q == 0 ? 0 : q - 1);
}

Interval shortestInterval(std::vector<double>& values, double p) {
    const std::size_t m = values.size();
    if (m == 0)
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    std::sort(values.begin(), values.end());
    const auto q =
        std::min(m - 1, static_cast<std::size_t>(std::llround(p * static_cast<double>(m))));
    Interval best{values[0], values[q]};
    for (std::size_t r = 1; r + q < m; ++r) {
        if (values[r + q] - values[r] < best.high - best.low) best = {values[r], values[r + q]};
    }
    return best;
}

}  // namespace verrin::uncertainty
