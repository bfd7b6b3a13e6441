#include "uncertainty/uncertainty.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "decision/conformity.h"
#include "uncertainty/distributions.h"
#include "uncertainty/fit_model.h"

namespace verrin::uncertainty {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// J^T J whose smallest eigenvalue is below this fraction of its largest
// leaves some combination of the unknowns undetermined (as the check).
constexpr double singularRatio = 1e-24;
constexpr int unknownCount = 6;
constexpr int maximumThreads = 64;
constexpr int smallestBatch = 100;
constexpr std::size_t minimumValidatingTrials = 10000;
constexpr int leaveOneOutPerThread = 125;

// ---- Random numbers of one Monte Carlo trial --------------------------------

// SplitMix64 seeded from the seed and the trial's index alone, so that a trial
// draws the same numbers whichever thread runs it, and Gaussians by the polar
// Box-Muller pairs (both of a pair are used).
class TrialRandom {
public:
    TrialRandom(std::uint64_t seed, std::uint64_t trial)
        : state_(mix(mix(seed) + trial * 0xD1B54A32D192ED03ull)) {}

    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

    double gaussian() {
        if (spare_) {
            spare_ = false;
            return second_;
        }
        double u = 0.0;
        double v = 0.0;
        double s = 0.0;
        do {
            u = 2.0 * uniform() - 1.0;
            v = 2.0 * uniform() - 1.0;
            s = u * u + v * v;
        } while (s >= 1.0 || s == 0.0);
        const double f = std::sqrt(-2.0 * std::log(s) / s);
        second_ = v * f;
        spare_ = true;
        return u * f;
    }

    // Chi-squared of nu degrees of freedom: twice a Gamma(nu / 2), by
    // Marsaglia and Tsang's method (with the boost for a shape below 1).
    double chiSquared(double nu) {
        double shape = 0.5 * nu;
        double boost = 1.0;
        if (shape < 1.0) {
            boost = std::pow(1.0 - uniform(), 1.0 / shape);
            shape += 1.0;
        }
        const double d = shape - 1.0 / 3.0;
        const double c = 1.0 / std::sqrt(9.0 * d);
        for (;;) {
            const double x = gaussian();
            const double v0 = 1.0 + c * x;
            if (v0 <= 0.0) continue;
            const double v = v0 * v0 * v0;
            const double u = 1.0 - uniform();
            if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) {
                return 2.0 * d * v * boost;
            }
        }
    }

private:
    static std::uint64_t mix(std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t next() {
        state_ += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t state_;
    double second_ = 0.0;
    bool spare_ = false;
};

// ---- The inputs as the computation uses them --------------------------------

// The radius sum and what it is made of: the probe ball's radius r and the
// sphere's R = D / 2 (1 + alpha (T - 20)), each with its standard uncertainty.
struct Radii {
    double probe = 0.0;
    double probeU = 0.0;
    double sphereAt20 = 0.0;  // D / 2, or the input radius
    double sphereAt20U = 0.0;
    bool thermal = false;
    double temperature = VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE;
    double temperatureU = 0.0;
    double expansion = 0.0;
    double expansionU = 0.0;

    double sphere() const {
        return thermal ? sphereAt20 * (1.0 + expansion * (temperature -
                                                          VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE))
                       : sphereAt20;
    }
    double sum() const { return probe + sphere(); }
    // Sensitivities of R to its inputs times their uncertainties.
    double diameterTerm() const {
        return thermal
                   ? sphereAt20U * (1.0 + expansion * (temperature -
                                                       VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE))
                   : sphereAt20U;
    }
    double temperatureTerm() const { return thermal ? sphereAt20 * expansion * temperatureU : 0.0; }
    double expansionTerm() const {
        return thermal ? sphereAt20 *
                             std::fabs(temperature - VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE) *
                             expansionU
                       : 0.0;
    }
    double sumU() const {
        return std::sqrt(probeU * probeU + diameterTerm() * diameterTerm() +
                         temperatureTerm() * temperatureTerm() + expansionTerm() * expansionTerm());
    }
    // One draw of the radius sum: every input from its Gaussian.
    double draw(TrialRandom& random) const {
        const double r = probe + probeU * random.gaussian();
        const double d = sphereAt20 + sphereAt20U * random.gaussian();
        if (!thermal) return r + d;
        const double t = temperature + temperatureU * random.gaussian();
        const double a = expansion + expansionU * random.gaussian();
        return r + d * (1.0 + a * (t - VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE));
    }
};

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

bool optionsValid(const VerrinUncertaintyOptions& o) {
    const unsigned known = VERRIN_GIVEN_ARM_SIGMA | VERRIN_GIVEN_SPHERE_DIAMETER |
                           VERRIN_GIVEN_PROBE_DIAMETER | VERRIN_GIVEN_TEMPERATURE |
                           VERRIN_GIVEN_TOLERANCE;
    if ((o.given & ~known) != 0) return false;
    if ((o.given & VERRIN_GIVEN_ARM_SIGMA) && !positive(o.armSigma)) return false;
    if ((o.given & VERRIN_GIVEN_SPHERE_DIAMETER) &&
        (!positive(o.sphereDiameter) || !positive(o.sphereDiameterU))) {
        return false;
    }
    if ((o.given & VERRIN_GIVEN_PROBE_DIAMETER) && !positive(o.probeDiameterU)) return false;
    if ((o.given & VERRIN_GIVEN_TEMPERATURE) &&
        (!std::isfinite(o.temperature) || o.temperature < -273.15 || !positive(o.temperatureU) ||
         !std::isfinite(o.expansion) || !positive(o.expansionU))) {
        return false;
    }
    if ((o.given & VERRIN_GIVEN_TOLERANCE) && !positive(o.tolerance)) return false;
    if (o.trials < -1 || o.threads < 0) return false;
    if (o.trials == 0 && (o.batchSize < smallestBatch || o.maximumTrials < o.batchSize)) {
        return false;
    }
    return o.trials != 0 || (o.relativeTolerance >= 0.001 && o.relativeTolerance <= 0.5);
}

// ---- Regions -----------------------------------------------------------------

using Block = Eigen::Matrix3d;

void clearRegion(VerrinUncertaintyRegion& r) {
    for (double& v : r.centre) v = notANumber;
    for (double& v : r.standardUncertainty) v = notANumber;
    for (double& v : r.covariance) v = notANumber;
    for (double& v : r.semiAxes) v = notANumber;
    for (double& v : r.axes) v = notANumber;
    for (double& v : r.low) v = notANumber;
    for (double& v : r.high) v = notANumber;
    r.expandedUncertainty = notANumber;
    r.coverageFactor = notANumber;
}

// Covariance, standard uncertainties, the k = 2 figure and the ellipsoid of
// factor k about centre.
void fillEllipsoid(VerrinUncertaintyRegion& r, const Vector3d& centre, const Block& v, double k) {
    for (int a = 0; a < 3; ++a) {
        r.centre[a] = centre(a);
        r.standardUncertainty[a] = std::sqrt(std::max(0.0, v(a, a)));
        for (int b = 0; b < 3; ++b) r.covariance[3 * a + b] = v(a, b);
    }
    const Eigen::SelfAdjointEigenSolver<Block> eigen(v);
    r.expandedUncertainty = coverageFactor * std::sqrt(std::max(0.0, eigen.eigenvalues()(2)));
    r.coverageFactor = k;
    for (int a = 0; a < 3; ++a) {
        const int from = 2 - a;  // ascending eigenvalues: largest first
        r.semiAxes[a] = k * std::sqrt(std::max(0.0, eigen.eigenvalues()(from)));
        Vector3d axis = eigen.eigenvectors().col(from);
        // One sign of each direction, whichever the solver gave: its largest
        // component positive.
        Eigen::Index largest = 0;
        axis.cwiseAbs().maxCoeff(&largest);
        if (axis(largest) < 0.0) axis = -axis;
        for (int b = 0; b < 3; ++b) r.axes[3 * a + b] = axis(b);
    }
}

double worstDirectionVariance(const Block& v) {
    return Eigen::SelfAdjointEigenSolver<Block>(v, Eigen::EigenvaluesOnly).eigenvalues()(2);
}

// ---- The linearised budget ----------------------------------------------------

struct SourceTerm {
    VerrinUncertaintySource record{};
    Matrix6 covariance = Matrix6::Zero();
};

// Welch-Satterthwaite's effective degrees of freedom of the combination
// w^T C w over the sources.
double effectiveDegrees(const std::vector<SourceTerm>& sources, const Vector6& w) {
    double total = 0.0;
    double fourth = 0.0;
    for (const SourceTerm& s : sources) {
        const double u2 = w.dot(s.covariance * w);
        total += u2;
        if (s.record.typeA) fourth += u2 * u2 / s.record.degreesOfFreedom;
    }
    if (!(fourth > 0.0)) return infinity;
    return total * total / fourth;
}

Vector6 worstDirection(const Matrix6& c, int offset) {
    const Eigen::SelfAdjointEigenSolver<Block> eigen(c.block<3, 3>(offset, offset));
    Vector6 w = Vector6::Zero();
    w.segment<3>(offset) = eigen.eigenvectors().col(2);
    return w;
}

void fillLinearised(VerrinUncertaintyRegion& r, const Vector3d& estimate, const Matrix6& c,
                    int offset, const std::vector<SourceTerm>& sources) {
    const double nuWorst = effectiveDegrees(sources, worstDirection(c, offset));
    fillEllipsoid(r, estimate, c.block<3, 3>(offset, offset),
                  ellipsoidFactor(coverage, 3, nuWorst));
    for (int a = 0; a < 3; ++a) {
        Vector6 w = Vector6::Zero();
        w(offset + a) = 1.0;
        const double nu = effectiveDegrees(sources, w);
        const double t = std::sqrt(fQuantile(coverage, 1.0, nu));
        r.low[a] = estimate(a) - t * r.standardUncertainty[a];
        r.high[a] = estimate(a) + t * r.standardUncertainty[a];
    }
}

// ---- Leave-one-out ---------------------------------------------------------------

// Runs body(i) for i in [0, count) on up to threads threads; every i is
// independent, so the results do not depend on how they are shared out. A
// thread that cannot be started leaves its share to the others; a body that
// throws leaves its result as it was (nothing may leave a thread).
template <typename Body>
void parallelFor(int count, int threads, Body body) {
    threads = std::max(1, std::min(threads, count));
    if (threads == 1) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    std::atomic<int> next{0};
    auto work = [&]() noexcept {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                body(i);
            } catch (...) {
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (...) {
            break;
        }
    }
    work();
    for (std::thread& t : pool) t.join();
}

// The sum of squares about the optimum to third order: its gradient there
// (rounding only), its Hessian and its third derivative, so that the gradient
// of all readings near x + delta costs no pass over them:
//   G(x + delta) = gradient + H delta + T[delta, delta] / 2 + O(delta^3).
// With d = t + B x (B = [R, -I]) and e = |d| - rho, the third derivative of
// e^2 / 2 in d is rho / |d|^2 (P_ab n_c + P_ac n_b + P_bc n_a), P = I - n n^T,
// and so each reading adds rho / |d|^2 times the symmetrised A (x) j, A =
// B^T P B, j its row of J.
struct ThirdOrder {
    Vector6 gradient = Vector6::Zero();
    Matrix6 hessian = Matrix6::Zero();
    std::array<Matrix6, 6> third{};  // third[c](a, b)

    Vector6 gradientAt(const Vector6& delta) const {
        Vector6 g = gradient + hessian * delta;
        for (int c = 0; c < 6; ++c)
            g += 0.5 * delta(c) * (third[static_cast<std::size_t>(c)] * delta);
        return g;
    }
};

ThirdOrder thirdOrder(const std::vector<Pose>& poses, const Vector6& x, double rho) {
    ThirdOrder t;
    for (Matrix6& m : t.third) m.setZero();
    Eigen::Matrix<double, 3, 6> b;
    b.rightCols<3>() = -Matrix3d::Identity();
    for (const Pose& p : poses) {
        const Vector3d d = separation(p, x);
        const double distance = d.norm();
        if (!(distance > 0.0)) continue;
        const Vector3d n = d / distance;
        const Vector6 j = jacobianRow(p, d, distance);
        b.leftCols<3>() = p.rotation;
        const Matrix6 a = b.transpose() * (Matrix3d::Identity() - n * n.transpose()) * b;
        const double e = distance - rho;
        t.gradient += e * j;
        t.hessian += j * j.transpose() + (e / distance) * a;
        const double w = rho / (distance * distance);
        for (int c = 0; c < 6; ++c) {
            t.third[static_cast<std::size_t>(c)] +=
                w * (j(c) * a + a.col(c) * j.transpose() + j * a.row(c));
        }
    }
    return t;
}

// Beyond this move of the unknowns the third-order gradient may be off by
// more than the predictions are good to (its error grows as delta^3 / rho^2);
// exact passes then finish the refit.
constexpr double thirdOrderReach = 1e-3;

// The prediction error of reading i: the optimum without it and its residual
// there. The optimum solves G(x + delta) - g_i(x + delta) = 0, with the
// gradient of all readings to third order and reading i's own exactly,
// iterated against the Hessian less reading i's part; a refit that moves the
// unknowns further than thirdOrderReach is finished by passes of the exact
// gradient of the other readings, until the next would move them by less than
// 1e-12 (a thousandth of what the predictions are good to).
double leaveOneOut(const std::vector<Pose>& poses, const Vector6& x, double rho,
                   const ThirdOrder& model, int i) {
    const Pose& own = poses[static_cast<std::size_t>(i)];
    const Eigen::LDLT<Matrix6> m(model.hessian - hessianOf(own, x, rho));
    if (m.info() != Eigen::Success) return notANumber;
    auto ownGradient = [&own, rho](const Vector6& at) {
        const Vector3d d = separation(own, at);
        const double distance = d.norm();
        return Vector6((distance - rho) * jacobianRow(own, d, distance));
    };
    Vector6 delta = Vector6::Zero();
    for (int iteration = 0; iteration < 50; ++iteration) {
        const Vector6 step = -m.solve(model.gradientAt(delta) - ownGradient(x + delta));
        delta += step;
        if (!delta.allFinite()) return notANumber;
        if (step.lpNorm<Eigen::Infinity>() <= 1e-14) break;
    }
    Vector6 xi = x + delta;
    for (int pass = 0; pass < 30 && delta.lpNorm<Eigen::Infinity>() > thirdOrderReach; ++pass) {
        Vector6 gradient = Vector6::Zero();
        for (std::size_t k = 0; k < poses.size(); ++k) {
            if (static_cast<int>(k) == i) continue;
            const Vector3d dk = separation(poses[k], xi);
            const double nk = dk.norm();
            gradient += (nk - rho) * jacobianRow(poses[k], dk, nk);
        }
        const Vector6 step = -m.solve(gradient);
        xi += step;
        if (!xi.allFinite()) return notANumber;
        // The fixed matrix is off the Hessian at xi by about |xi - x| / rho of
        // itself, which is the rate at which the passes converge.
        const double rate = 3.0 * (xi - x).lpNorm<Eigen::Infinity>() / rho;
        if (step.lpNorm<Eigen::Infinity>() * std::max(rate, 1e-6) <= 1e-12) break;
    }
    return separation(own, xi).norm() - rho;
}

// ---- Monte Carlo -----------------------------------------------------------------

struct TrialSetup {
    std::vector<Pose> poses;        // positions on the fitted surface
    std::vector<Vector3d> normals;  // at the optimum
    Vector6 estimate;
    Matrix6 inverse;  // (J^T J)^-1 at the estimate
    Radii radii;
    double excess = 0.0;    // the scatter beyond the arm's sigma, Type A
    double nu = 0.0;        // its degrees of freedom
    double armSigma = 0.0;  // stated, 0 for none
    std::uint64_t seed = 1;
};

// The refit of a trial by passes of the exact gradient against J^T J of the
// estimate, fixed (its inverse factored once): a trial moves the optimum by
// about its uncertainty, which changes J by that over the radius, and the
// passes converge at that rate. False when they do not settle within the
// passes allowed (then the full Gauss-Newton takes over).
bool chordRefit(const TrialSetup& s, const std::vector<Pose>& poses, double rho, Vector6& x) {
    for (int pass = 0; pass < 40; ++pass) {
        Vector6 gradient = Vector6::Zero();
        for (const Pose& p : poses) {
            const Vector3d d = separation(p, x);
            const double distance = d.norm();
            gradient += (distance - rho) * jacobianRow(p, d, distance);
        }
        const Vector6 step = -(s.inverse * gradient);
        x += step;
        if (!x.allFinite()) return false;
        if (step.lpNorm<Eigen::Infinity>() <= 1e-9) return true;
    }
    return false;
}

// One trial: readings scattered about the fitted surface along their normals
// by a noise whose size is itself drawn (the arm's stated sigma as it is, the
// scatter beyond it, x, with n - 6 degrees of freedom: sigma^2 = sigma_arm^2 +
// nu x^2 / chi^2_nu), the radius sum from its inputs, and the refit from the
// estimate. Writes x - estimate,
// or NaN for a refit that fails.
void runTrial(const TrialSetup& s, std::uint64_t index, std::vector<Pose>& work, double* out) {
    TrialRandom random(s.seed, index);
    // The arm's stated part as it is, the rest of the scatter with its own
    // degrees of freedom: the budget's split of the readings' s.
    const double excess =
        s.excess > 0.0 ? s.excess * s.excess * (s.nu / random.chiSquared(s.nu)) : 0.0;
    const double sigma = std::sqrt(s.armSigma * s.armSigma + excess);
    for (std::size_t i = 0; i < work.size(); ++i) {
        work[i].position = s.poses[i].position + (sigma * random.gaussian()) * s.normals[i];
    }
    const double rho = s.radii.draw(random);
    Vector6 x = s.estimate;
    if (chordRefit(s, work, rho, x) || (x = s.estimate, refit(work, rho, x, -1, 1e-9, 60))) {
        const Vector6 dx = x - s.estimate;
        for (int k = 0; k < unknownCount; ++k) out[k] = dx(k);
    } else {
        for (int k = 0; k < unknownCount; ++k) out[k] = notANumber;
    }
}

// Runs trials [first, first + count) into out (6 values each), on threads,
// polling cancel between the calling thread's chunks. Returns how many
// trials from first on were done without a gap (all of them unless stopped).
std::size_t runTrials(const TrialSetup& setup, std::uint64_t first, std::size_t count, int threads,
                      const CancelPoll& cancel, std::atomic<bool>& stop, double* out) {
    const std::size_t chunks = (count + chunkTrials - 1) / chunkTrials;
    std::vector<unsigned char> done(chunks, 0);
    std::atomic<std::size_t> next{0};
    // Nothing may leave a thread: a worker that fails (its copy of the poses
    // not allocated, a callback that throws) stops the run as a cancel does.
    auto work = [&](bool polling) noexcept {
        try {
            std::vector<Pose> poses = setup.poses;
            for (;;) {
                if (polling && cancel && cancel()) stop.store(true);
                if (stop.load()) return;
                const std::size_t c = next.fetch_add(1);
                if (c >= chunks) return;
                const std::size_t end = std::min(count, (c + 1) * chunkTrials);
                for (std::size_t j = c * chunkTrials; j < end; ++j) {
                    runTrial(setup, first + j, poses, out + unknownCount * j);
                }
                done[c] = 1;
            }
        } catch (...) {
            stop.store(true);
        }
    };
    threads = std::max(1, std::min<int>(threads, static_cast<int>(chunks)));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work, false);
        } catch (...) {
            break;  // the threads started share the trials
        }
    }
    work(true);
    for (std::thread& t : pool) t.join();
    std::size_t prefix = 0;
    while (prefix < chunks && done[prefix] != 0) ++prefix;
    return std::min(count, prefix * chunkTrials);
}

// The figures of one region from trials [begin, end) of deviations.
struct RegionFigures {
    bool known = false;
    VerrinUncertaintyRegion region{};
    // The scalars held still by the adaptive procedure: the mean, standard
    // uncertainty and interval ends of each coordinate, the k = 2 figure and
    // the largest semi-axis.
    std::array<double, 14> scalars{};
};

RegionFigures regionFigures(const std::vector<double>& trials, std::size_t begin, std::size_t end,
                            int offset, const Vector3d& estimate) {
    RegionFigures f;
    clearRegion(f.region);
    std::vector<Vector3d> y;
    y.reserve(end - begin);
    for (std::size_t j = begin; j < end; ++j) {
        const double* t = &trials[unknownCount * j + static_cast<std::size_t>(offset)];
        if (std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2]) &&
            std::isfinite(trials[unknownCount * j]) &&
            std::isfinite(trials[unknownCount * j + 3])) {
            y.emplace_back(t[0], t[1], t[2]);
        }
    }
    if (y.size() < 10) return f;
    Vector3d mean = Vector3d::Zero();
    for (const Vector3d& v : y) mean += v;
    mean /= static_cast<double>(y.size());
    Block covariance = Block::Zero();
    for (const Vector3d& v : y) covariance += (v - mean) * (v - mean).transpose();
    covariance /= static_cast<double>(y.size() - 1);
    // The coverage factor: the Mahalanobis distance below which 95 % of the
    // trials lie (supplement 2, 7.7).
    const Eigen::LDLT<Block> ldlt(covariance);
    if (ldlt.info() != Eigen::Success || !ldlt.isPositive()) return f;
    std::vector<double> distances;
    distances.reserve(y.size());
    for (const Vector3d& v : y) distances.push_back((v - mean).dot(ldlt.solve(v - mean)));
    std::sort(distances.begin(), distances.end());
    const double k = std::sqrt(std::max(0.0, distances[coverageIndex(distances.size(), coverage)]));
    fillEllipsoid(f.region, estimate + mean, covariance, k);
    std::vector<double> values(y.size());
    for (int a = 0; a < 3; ++a) {
        for (std::size_t j = 0; j < y.size(); ++j) values[j] = y[j](a);
        const Interval interval = shortestInterval(values, coverage);
        f.region.low[a] = estimate(a) + interval.low;
        f.region.high[a] = estimate(a) + interval.high;
        f.scalars[static_cast<std::size_t>(a)] = mean(a);
        f.scalars[static_cast<std::size_t>(3 + a)] = f.region.standardUncertainty[a];
        f.scalars[static_cast<std::size_t>(6 + a)] = interval.low;
        f.scalars[static_cast<std::size_t>(9 + a)] = interval.high;
    }
    f.scalars[12] = f.region.expandedUncertainty;
    f.scalars[13] = f.region.semiAxes[0];
    f.known = true;
    return f;
}

// The numerical tolerance delta of a region: a fraction of its standard
// uncertainty along the worst direction. Supplement 1 (7.9.2) ties delta to
// the digits u is stated with, which makes it jump tenfold between a u of
// 0.0099 and one of 0.0101; a fixed fraction holds every calibration to the
// same relative stability.
double numericalTolerance(double expanded, double fraction) {
    const double u = expanded / coverageFactor;
    if (!(u > 0.0) || !std::isfinite(u)) return notANumber;
    return fraction * u;
}

double meanOf(const std::vector<std::array<double, 14>>& batches, std::size_t q) {
    double sum = 0.0;
    for (const auto& b : batches) sum += b[q];
    return batches.empty() ? notANumber : sum / static_cast<double>(batches.size());
}

// The standard deviation of the mean of the batches' values of scalar q.
double meanDeviation(const std::vector<std::array<double, 14>>& batches, std::size_t q) {
    const std::size_t h = batches.size();
    if (h < 2) return notANumber;
    const double mean = meanOf(batches, q);
    double squares = 0.0;
    for (const auto& b : batches) squares += (b[q] - mean) * (b[q] - mean);
    return std::sqrt(squares / static_cast<double>(h * (h - 1)));
}

// Supplement 1, 7.9.4: stable when twice the standard deviation of the mean
// of every scalar is within the tolerance.
bool batchesStable(const std::vector<std::array<double, 14>>& batches, double tolerance) {
    if (batches.size() < 2 || !(tolerance > 0.0)) return false;
    for (std::size_t q = 0; q < 14; ++q) {
        if (!(2.0 * meanDeviation(batches, q) <= tolerance)) return false;
    }
    return true;
}

// The comparison of the linearised figures with Monte Carlo's (supplement 1,
// section 8): each end of the 95 % interval of each coordinate and the
// largest semi-axis of the ellipsoid. The ends of a shortest interval of a
// nearly symmetric distribution slide by several per cent of u from one run
// of 10^4 trials to the next, so a difference is held to the tolerance plus
// twice the Monte Carlo's own standard deviation of that figure (from its
// batches): beyond that the difference is the model's, not the sampling's.
struct Comparison {
    double difference = 0.0;  // of the worst figure
    double allowed = 0.0;     // what it was held to
    bool holds = true;
};

Comparison compare(const VerrinUncertaintyRegion& lin, const VerrinUncertaintyRegion& mc,
                   const std::vector<std::array<double, 14>>& batches, double tolerance) {
    Comparison worst;
    double worstRatio = -1.0;
    auto check = [&](double difference, std::size_t q) {
        const double spread = meanDeviation(batches, q);
        const double allowed = tolerance + 2.0 * (std::isfinite(spread) ? spread : 0.0);
        const double ratio = difference / allowed;
        if (!(difference <= allowed)) worst.holds = false;
        if (!(ratio <= worstRatio)) {
            worstRatio = std::isfinite(ratio) ? ratio : infinity;
            worst.difference = difference;
            worst.allowed = allowed;
        }
    };
    for (std::size_t a = 0; a < 3; ++a) {
        check(std::fabs(lin.low[a] - mc.low[a]), 6 + a);
        check(std::fabs(lin.high[a] - mc.high[a]), 9 + a);
    }
    check(std::fabs(lin.semiAxes[0] - mc.semiAxes[0]), 13);
    return worst;
}

int threadCount(int asked) {
    if (asked > 0) return std::min(asked, maximumThreads);
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores == 0 ? 1 : cores), 1, maximumThreads);
}

}  // namespace

void defaultOptions(VerrinUncertaintyOptions& o) {
    std::memset(&o, 0, sizeof o);
    o.given = 0;
    o.trials = 0;
    o.armSigma = notANumber;
    o.sphereDiameter = notANumber;
    o.sphereDiameterU = notANumber;
    o.probeDiameterU = notANumber;
    o.temperature = notANumber;
    o.temperatureU = VERRIN_UNCERTAINTY_DEFAULT_TEMPERATURE_U;
    o.expansion = VERRIN_UNCERTAINTY_DEFAULT_EXPANSION;
    o.expansionU = VERRIN_UNCERTAINTY_DEFAULT_EXPANSION_U;
    o.tolerance = notANumber;
    o.seed = VERRIN_UNCERTAINTY_DEFAULT_SEED;
    o.threads = 0;
    o.batchSize = VERRIN_UNCERTAINTY_DEFAULT_BATCH;
    o.maximumTrials = VERRIN_UNCERTAINTY_DEFAULT_MAXIMUM;
    o.relativeTolerance = VERRIN_UNCERTAINTY_DEFAULT_RELATIVE_TOLERANCE;
}

void clear(VerrinUncertaintyResult& r) {
    std::memset(&r, 0, sizeof r);
    for (double& v : r.probe) v = notANumber;
    for (double& v : r.sphere) v = notANumber;
    for (double& v : r.covariance) v = notANumber;
    r.sphereRadius = notANumber;
    r.sphereRadiusU = notANumber;
    r.probeRadiusU = notANumber;
    r.rms = notANumber;
    r.scatter = notANumber;
    r.readingUncertainty = notANumber;
    r.effectiveDegreesOfFreedom = notANumber;
    clearRegion(r.linearisedProbe);
    clearRegion(r.linearisedSphere);
    clearRegion(r.monteCarloProbe);
    clearRegion(r.monteCarloSphere);
    r.probeTolerance = notANumber;
    r.sphereTolerance = notANumber;
    r.linearValid = -1;
    r.decision = VERRIN_NO_LIMIT;
    r.validationDifference = notANumber;
    r.validationTolerance = notANumber;
    r.fittedRadiusSum = notANumber;
    r.fittedRadiusSumU = notANumber;
    r.nominalRadiusSum = notANumber;
    r.nominalRadiusSumU = notANumber;
    r.leaveOneOutRms = notANumber;
    r.leaveOneOutMax = notANumber;
    r.leaveOneOutMaxIndex = -1;
    r.tolerance = notANumber;
    r.figure = notANumber;
    r.figureU = notANumber;
}

void evaluate(const VerrinUncertaintyInput& in, const VerrinUncertaintyOptions& o,
              VerrinUncertaintyResult& r, VerrinLeaveOneOut* perReading, const CancelPoll& cancel) {
    clear(r);
    const int n = in.readings != nullptr && in.count > 0 ? in.count : 0;
    r.readings = n;
    r.degreesOfFreedom = n - unknownCount;
    if ((o.given & VERRIN_GIVEN_TOLERANCE) != 0) r.tolerance = o.tolerance;
    if (perReading != nullptr) {
        for (int i = 0; i < n; ++i) perReading[i] = VerrinLeaveOneOut{notANumber, notANumber};
    }

    bool valid = optionsValid(o) && positive(in.probeRadius) && positive(in.sphereRadius) &&
                 std::isfinite(in.probe[0]) && std::isfinite(in.probe[1]) &&
                 std::isfinite(in.probe[2]) && std::isfinite(in.sphere[0]) &&
                 std::isfinite(in.sphere[1]) && std::isfinite(in.sphere[2]);
    for (int i = 0; valid && i < n; ++i) valid = finite(in.readings[i]);
    if (!valid) {
        r.reasons |= VERRIN_UNCERTAINTY_INVALID_INPUT;
        return;
    }
    if (r.degreesOfFreedom <= 0) {
        r.reasons |= VERRIN_UNCERTAINTY_TOO_FEW_READINGS;
        return;
    }

    // The radii: the certificate's diameter when given (at 20 C), corrected
    // to the measuring temperature when that is given.
    Radii radii;
    radii.probe = in.probeRadius;
    radii.probeU = (o.given & VERRIN_GIVEN_PROBE_DIAMETER) ? o.probeDiameterU / 4.0 : 0.0;
    const bool certificate = (o.given & VERRIN_GIVEN_SPHERE_DIAMETER) != 0;
    radii.sphereAt20 = certificate ? o.sphereDiameter / 2.0 : in.sphereRadius;
    radii.sphereAt20U = certificate ? o.sphereDiameterU / 4.0 : 0.0;
    if ((o.given & VERRIN_GIVEN_TEMPERATURE) != 0) {
        radii.thermal = true;
        radii.temperature = o.temperature;
        radii.temperatureU = o.temperatureU;
        radii.expansion = o.expansion;
        radii.expansionU = o.expansionU;
    }
    const double rho = radii.sum();
    r.sphereRadius = radii.sphere();
    r.sphereRadiusU = std::sqrt(radii.diameterTerm() * radii.diameterTerm() +
                                radii.temperatureTerm() * radii.temperatureTerm() +
                                radii.expansionTerm() * radii.expansionTerm());
    r.probeRadiusU = radii.probeU;
    r.nominalRadiusSum = rho;
    r.nominalRadiusSumU = radii.sumU();
    if (!positive(rho) || !positive(r.sphereRadius)) {
        r.reasons |= VERRIN_UNCERTAINTY_INVALID_INPUT;
        return;
    }

    const std::vector<Pose> poses = posesOf(in.readings, n);
    Vector6 x;
    x << in.probe[0], in.probe[1], in.probe[2], in.sphere[0], in.sphere[1], in.sphere[2];
    if (!refit(poses, rho, x)) {
        r.reasons |= VERRIN_UNCERTAINTY_NO_OPTIMUM;
        return;
    }
    for (int k = 0; k < 3; ++k) {
        r.probe[k] = x(k);
        r.sphere[k] = x(k + 3);
    }
    const Normal normal = normalEquations(poses, x, rho);
    r.rms = std::sqrt(normal.sumOfSquares / n);
    r.scatter = std::sqrt(normal.sumOfSquares / r.degreesOfFreedom);
    const double nu = r.degreesOfFreedom;
    const double arm = (o.given & VERRIN_GIVEN_ARM_SIGMA) ? o.armSigma : 0.0;
    r.readingUncertainty = std::max(r.scatter, arm);

    const Eigen::SelfAdjointEigenSolver<Matrix6> eigen(normal.jtj);
    const Vector6 values = eigen.eigenvalues();
    if (eigen.info() != Eigen::Success || !(values(5) > 0.0) ||
        !(values(0) > values(5) * singularRatio)) {
        r.reasons |= VERRIN_UNCERTAINTY_SINGULAR;
        return;
    }
    const Matrix6 inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() *
                            eigen.eigenvectors().transpose();

    // The budget: the readings' noise propagates as u^2 (J^T J)^-1, a radius
    // term u^2 g g^T with g = dx/drho = (J^T J)^-1 J^T 1.
    Vector6 ones = Vector6::Zero();
    for (const Pose& p : poses) {
        const Vector3d d = separation(p, x);
        ones += jacobianRow(p, d, d.norm());
    }
    const Vector6 g = inverse * ones;
    std::vector<SourceTerm> sources;
    auto add = [&sources](int id, bool typeA, double u, double dof, const Matrix6& unit,
                          double scale) {
        SourceTerm s;
        s.record.source = id;
        s.record.typeA = typeA ? 1 : 0;
        s.record.standardUncertainty = u;
        s.record.degreesOfFreedom = dof;
        s.covariance = scale * scale * unit;
        sources.push_back(s);
    };
    const Matrix6 sensitivity = g * g.transpose();
    const double excess = std::sqrt(std::max(0.0, r.scatter * r.scatter - arm * arm));
    add(VERRIN_SOURCE_SCATTER, true, excess, nu, inverse, excess);
    if (o.given & VERRIN_GIVEN_ARM_SIGMA)
        add(VERRIN_SOURCE_ARM, false, arm, infinity, inverse, arm);
    if (certificate) {
        add(VERRIN_SOURCE_SPHERE_DIAMETER, false, o.sphereDiameterU / 2.0, infinity, sensitivity,
            radii.diameterTerm());
    }
    if (o.given & VERRIN_GIVEN_PROBE_DIAMETER) {
        add(VERRIN_SOURCE_PROBE_DIAMETER, false, o.probeDiameterU / 2.0, infinity, sensitivity,
            radii.probeU);
    }
    if (radii.thermal) {
        add(VERRIN_SOURCE_TEMPERATURE, false, o.temperatureU, infinity, sensitivity,
            radii.temperatureTerm());
        add(VERRIN_SOURCE_EXPANSION, false, o.expansionU, infinity, sensitivity,
            radii.expansionTerm());
    }
    Matrix6 total = Matrix6::Zero();
    for (SourceTerm& s : sources) {
        total += s.covariance;
        s.record.probe =
            std::sqrt(std::max(0.0, worstDirectionVariance(s.covariance.block<3, 3>(0, 0))));
        s.record.sphere =
            std::sqrt(std::max(0.0, worstDirectionVariance(s.covariance.block<3, 3>(3, 3))));
        for (int k = 0; k < 3; ++k) {
            s.record.probeComponents[k] = std::sqrt(std::max(0.0, s.covariance(k, k)));
            s.record.sphereComponents[k] = std::sqrt(std::max(0.0, s.covariance(k + 3, k + 3)));
        }
    }
    std::vector<SourceTerm> ordered = sources;
    std::stable_sort(ordered.begin(), ordered.end(), [](const SourceTerm& a, const SourceTerm& b) {
        return a.record.probe > b.record.probe;
    });
    r.sourceCount = static_cast<int>(ordered.size());
    for (std::size_t k = 0; k < ordered.size(); ++k) r.sources[k] = ordered[k].record;
    Eigen::Map<Eigen::Matrix<double, 6, 6, Eigen::RowMajor>>(r.covariance) = total;
    r.effectiveDegreesOfFreedom = effectiveDegrees(sources, worstDirection(total, 0));
    fillLinearised(r.linearisedProbe, x.head<3>(), total, 0, sources);
    fillLinearised(r.linearisedSphere, x.tail<3>(), total, 3, sources);
    r.computed = 1;

    // The radius sum the readings tell on their own, against the nominal one.
    const RadiusFit fitted = fitRadius(poses, x, rho);
    if (fitted.found) {
        r.fittedRadiusSum = fitted.rho;
        r.fittedRadiusSumU = fitted.standardUncertainty;
        const double allowed = contradictionFactor *
                               std::sqrt(fitted.standardUncertainty * fitted.standardUncertainty +
                                         r.nominalRadiusSumU * r.nominalRadiusSumU);
        if (certificate && std::fabs(fitted.rho - rho) > allowed) {
            r.reasons |= VERRIN_UNCERTAINTY_DIAMETER_CONTRADICTED;
        }
    }

    const int threads = threadCount(o.threads);

    // Leave-one-out.
    {
        const ThirdOrder model = thirdOrder(poses, x, rho);
        std::vector<double> predicted(static_cast<std::size_t>(n), notANumber);
        // A thread is worth its start only for a few hundred refits of a
        // few hundred readings each.
        const int looThreads = std::min(threads, std::max(1, n / leaveOneOutPerThread));
        parallelFor(n, looThreads, [&](int i) {
            predicted[static_cast<std::size_t>(i)] = leaveOneOut(poses, x, rho, model, i);
        });
        double squares = 0.0;
        bool all = true;
        for (int i = 0; i < n; ++i) {
            const double e = predicted[static_cast<std::size_t>(i)];
            if (perReading != nullptr) {
                perReading[i].residual =
                    separation(poses[static_cast<std::size_t>(i)], x).norm() - rho;
                perReading[i].predicted = e;
            }
            if (!std::isfinite(e)) {
                all = false;
                continue;
            }
            squares += e * e;
            if (!(std::fabs(e) <= r.leaveOneOutMax)) {
                r.leaveOneOutMax = std::fabs(e);
                r.leaveOneOutMaxIndex = i;
            }
        }
        if (all) {
            r.leaveOneOutCount = n;
            r.leaveOneOutRms = std::sqrt(squares / n);
        }
    }

    // Monte Carlo.
    if (o.trials >= 0) {
        TrialSetup setup;
        setup.poses = poses;
        setup.normals.resize(poses.size());
        for (std::size_t i = 0; i < poses.size(); ++i) {
            const Vector3d d = separation(poses[i], x);
            const double distance = d.norm();
            setup.normals[i] = distance > 0.0 ? Vector3d(d / distance) : Vector3d::Zero();
            setup.poses[i].position -= (distance - rho) * setup.normals[i];
        }
        setup.estimate = x;
        setup.inverse = inverse;
        setup.radii = radii;
        setup.excess = excess;
        setup.nu = nu;
        setup.armSigma = arm;
        setup.seed = o.seed;
        r.threadsUsed = threads;

        std::atomic<bool> stop{false};
        std::vector<double> trials;
        std::size_t done = 0;
        std::vector<std::array<double, 14>> probeBatches;
        std::vector<std::array<double, 14>> sphereBatches;
        if (o.trials > 0) {
            const auto count = static_cast<std::size_t>(o.trials);
            trials.assign(unknownCount * count, notANumber);
            done = runTrials(setup, 0, count, threads, cancel, stop, trials.data());
        } else {
            r.adaptive = 1;
            const auto batch = static_cast<std::size_t>(o.batchSize);
            const auto cap = static_cast<std::size_t>(o.maximumTrials);
            trials.reserve(unknownCount * std::min(cap, 10 * batch));
            while (done + batch <= cap && !stop.load()) {
                trials.resize(unknownCount * (done + batch), notANumber);
                const std::size_t ran = runTrials(setup, done, batch, threads, cancel, stop,
                                                  trials.data() + unknownCount * done);
                if (ran < batch) {
                    done += ran;
                    break;
                }
                const RegionFigures p = regionFigures(trials, done, done + batch, 0, x.head<3>());
                const RegionFigures c = regionFigures(trials, done, done + batch, 3, x.tail<3>());
                done += batch;
                ++r.batches;
                if (!p.known || !c.known) break;
                probeBatches.push_back(p.scalars);
                sphereBatches.push_back(c.scalars);
                // The tolerances from the batches' mean expanded uncertainty.
                const double dp = numericalTolerance(meanOf(probeBatches, 12), o.relativeTolerance);
                const double dc =
                    numericalTolerance(meanOf(sphereBatches, 12), o.relativeTolerance);
                if (batchesStable(probeBatches, dp) && batchesStable(sphereBatches, dc)) {
                    r.stabilised = 1;
                    break;
                }
            }
            trials.resize(unknownCount * done);
            if (!r.stabilised) r.reasons |= VERRIN_UNCERTAINTY_NOT_STABILISED;
        }
        if (stop.load()) r.reasons |= VERRIN_UNCERTAINTY_PARTIAL;
        int failed = 0;
        for (std::size_t j = 0; j < done; ++j) {
            if (!std::isfinite(trials[unknownCount * j])) ++failed;
        }
        r.failedTrials = failed;
        r.trials = static_cast<int>(done) - failed;
        const RegionFigures p = regionFigures(trials, 0, done, 0, x.head<3>());
        const RegionFigures c = regionFigures(trials, 0, done, 3, x.tail<3>());
        if (p.known && c.known) {
            r.monteCarloRun = 1;
            r.monteCarloProbe = p.region;
            r.monteCarloSphere = c.region;
            // A fixed count is held to the default fraction.
            const double fraction =
                o.trials > 0 ? VERRIN_UNCERTAINTY_DEFAULT_RELATIVE_TOLERANCE : o.relativeTolerance;
            r.probeTolerance = numericalTolerance(p.region.expandedUncertainty, fraction);
            r.sphereTolerance = numericalTolerance(c.region.expandedUncertainty, fraction);
            // The batches' figures give the Monte Carlo's own spread; a fixed
            // count is cut into ten batches for it.
            if (o.trials > 0) {
                const std::size_t slice = done / 10;
                for (std::size_t b = 0; slice >= 100 && b < 10; ++b) {
                    const RegionFigures bp =
                        regionFigures(trials, b * slice, (b + 1) * slice, 0, x.head<3>());
                    const RegionFigures bc =
                        regionFigures(trials, b * slice, (b + 1) * slice, 3, x.tail<3>());
                    if (!bp.known || !bc.known) continue;
                    probeBatches.push_back(bp.scalars);
                    sphereBatches.push_back(bc.scalars);
                }
            }
            const Comparison cp =
                compare(r.linearisedProbe, r.monteCarloProbe, probeBatches, r.probeTolerance);
            const Comparison cc =
                compare(r.linearisedSphere, r.monteCarloSphere, sphereBatches, r.sphereTolerance);
            const bool probeWorse = cp.difference / cp.allowed >= cc.difference / cc.allowed;
            r.validationDifference = probeWorse ? cp.difference : cc.difference;
            r.validationTolerance = probeWorse ? cp.allowed : cc.allowed;
            // Fewer trials than supplement 1 asks for a 95 % interval (10^4)
            // tell the interval ends too loosely to judge the linearised ones.
            r.linearValid = done < minimumValidatingTrials ? -1 : cp.holds && cc.holds ? 1 : 0;
            if (r.linearValid == 0) r.reasons |= VERRIN_UNCERTAINTY_NOT_LINEAR;
        }
    }

    // The decision: the largest semi-axis of the offset's 95 % ellipsoid,
    // Monte Carlo's where it ran (with its numerical tolerance as the
    // figure's own uncertainty), else the linearised one.
    if (r.monteCarloRun) {
        r.figureFromMonteCarlo = 1;
        r.figure = r.monteCarloProbe.semiAxes[0];
        r.figureU = r.probeTolerance;
    } else {
        r.figure = r.linearisedProbe.semiAxes[0];
        r.figureU = 0.0;
    }
    r.decision = static_cast<int>(analysis::decideConformity(r.figure, r.figureU, r.tolerance));
    if (r.decision == VERRIN_DOES_NOT_CONFORM) r.reasons |= VERRIN_UNCERTAINTY_NOT_FIT_FOR_PURPOSE;
    if (r.decision == VERRIN_UNDECIDED) r.reasons |= VERRIN_UNCERTAINTY_FIT_UNDECIDED;
}

}  // namespace verrin::uncertainty
