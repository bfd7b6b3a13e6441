/*
 * Works out three acceptance tests of a measuring arm from its readings: the size and form of a
 * sphere at several positions, the wandering of one located point between articulations, and the
 * error of a calibrated length. Each test splits the readings by group label, turns them into ball
 * centres, and reduces each group to a fitted sphere or a centre with its covariance. Budget then
 * combines the variances into an expanded uncertainty, and decideConformity weighs figure and
 * uncertainty against the limit. Problems are gathered as bits in the result's reasons; a
 * recording with such a problem may keep its figures, but NaN is handed to the decision in their
 * place or for the uncertainty. The tests share no state and depend only on their arguments.
 */
#include "verification/verification.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

namespace verrin::analysis {

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Gauss-Newton stops once a step moves the centre and radius by less than
// this fraction of the radius: far below the 1e-9 mm the reference asks of
// spheres of a few to a few hundred millimetres.
constexpr double stepTolerance = 1e-14;
// A fit that reaches this count without a small enough step is given up: fitSphere returns it
// without setting ok.
constexpr int maximumIterations = 100;

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The readings of each label in file order, the labels in the order they are
// first met.
struct Grouping {
    // The two vectors run in parallel: members[k] holds the indices into the readings that carry
    // labels[k].
    std::vector<int> labels;
    std::vector<std::vector<int>> members;
};

// Groups 7, 3, 7 give the labels 7, 3 and the members {0, 2}, {1}. The map only finds a label's
// slot; iterating over it instead would return the labels sorted, not in the order met.
Grouping groupBy(const std::vector<int>& groups) {
    Grouping g;
    std::map<int, std::size_t> slot;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // For a label already known, emplace changes nothing and returns its old slot; for a new
        // one the slot is the number of labels so far, which is the index that the push_back below
        // fills.
        auto [it, added] = slot.emplace(groups[i], g.labels.size());
        if (added) {
            g.labels.push_back(groups[i]);
            g.members.emplace_back();
        }
        g.members[it->second].push_back(static_cast<int>(i));
    }
    return g;
}

// The centres keep the order of indices, so deviations computed from them match a group's indices
// entry by entry. The indices are not checked here; the tests compare the sizes of groups and
// readings first.
std::vector<Vec3> centresOf(const std::vector<ReadingRecord>& readings,
                            const std::vector<int>& indices, Vec3 probe) {
    std::vector<Vec3> centres;
    centres.reserve(indices.size());
    for (int i : indices) {
        centres.push_back(tools::ballCentre(readings[static_cast<std::size_t>(i)], probe));
    }
    return centres;
}

// e^T S e of a 3 x 3 covariance.
double along(const double (&s)[3][3], Vec3 e) {
    // The result is the variance along e only when e has unit length; a longer vector scales it by
    // its length squared.
    const double v[3] = {e.x, e.y, e.z};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) sum += v[i] * s[i][j] * v[j];
    }
    return sum;
}

// The variance averaged over all directions, for a centre that has no direction of its own from
// the mean: variances 1, 2 and 3 give 2.
double meanVariance(const double (&s)[3][3]) { return (s[0][0] + s[1][1] + s[2][2]) / 3.0; }

bool anyNotFinite(const std::vector<ReadingRecord>& readings, Vec3 probe) {
    if (!finite(probe)) return true;
    return std::any_of(readings.begin(), readings.end(),
                       [](const ReadingRecord& r) { return !finite(r); });
}

// The coverage factor of an expanded uncertainty whose standard uncertainty
// has nu effective degrees of freedom: Student's t at the two-sided 95.45 %
// that k = 2 gives with infinitely many, by the Cornish-Fisher expansion about
// z = 2 (within 0.3 % of the exact quantile from 4 degrees of freedom up).
// A sphere of 25 points leaves 21 degrees of freedom: k = 2.13, not 2.
double coverageFactor(double nu) {
    // Catches NaN and 0 alike. A sphere fitted to exactly 4 points leaves 0 degrees of freedom, so
    // its uncertainty is unknown and not merely large.
    if (!(nu > 0.0)) return notANumber;
    if (std::isinf(nu)) return 2.0;
    const double z = 2.0;
    const double z3 = z * z * z;
    const double z5 = z3 * z * z;
    const double z7 = z5 * z * z;
    // For nu = 21 the terms are 2 + 10 / 84 + 294 / 42336 + 1098 / 3556224, that is 2 + 0.1190 +
    // 0.0069 + 0.0003 = 2.126.
    return z + (z3 + z) / (4.0 * nu) + (5.0 * z5 + 16.0 * z3 + 3.0 * z) / (96.0 * nu * nu) +
           (3.0 * z7 + 19.0 * z5 + 17.0 * z3 - 15.0 * z) / (384.0 * nu * nu * nu);
}

// Welch-Satterthwaite: the degrees of freedom of a sum of variances, each
// with its own (infinite for a certificate's).
struct Budget {
    double variance = 0.0;
    double fourthOverNu = 0.0;
    void add(double v, double nu) {
        variance += v;
        if (!std::isinf(nu)) fourthOverNu += v * v / nu;
    }
    double expanded() const {
        // A variance of 4 with 4 degrees of freedom and one of 5 with infinitely many give 9 * 9 /
        // (16 / 4) = 20.25 effective degrees of freedom, hence k = 2.13 and an expanded
        // uncertainty of 6.39. A NaN variance fails the comparison and takes k = 2, but the square
        // root keeps the result NaN.
        const double nu = fourthOverNu > 0.0 ? variance * variance / fourthOverNu
                                             : std::numeric_limits<double>::infinity();
        return coverageFactor(nu) * std::sqrt(variance);
    }
};

constexpr double infinite = std::numeric_limits<double>::infinity();

// Degrees: the largest angle between a point's direction from centre and the
// mean of those directions; NaN when the mean has no direction.
double largestAngleFromMeanDirection(const std::vector<Vec3>& points, Vec3 centre) {
    // Each direction is scaled to unit length, so points count equally however far from the centre
    // they lie. Two directions 90 degrees apart have their mean midway and give 45 degrees.
    std::vector<Vec3> directions;
    directions.reserve(points.size());
    Vec3 sum{0.0, 0.0, 0.0};
    for (const Vec3& p : points) {
        const Vec3 d = p - centre;
        const double n = tools::length(d);
        // A point at the centre itself has no direction and is left out, instead of dividing by 0.
        if (!(n > 0.0)) continue;
        directions.push_back((1.0 / n) * d);
        sum = sum + directions.back();
    }
    const double n = tools::length(sum);
    if (!(n > 0.0) || !std::isfinite(n)) return notANumber;
    const Vec3 mean = (1.0 / n) * sum;
    // The cosine falls as the angle grows, so the smallest cosine belongs to the largest angle and
    // one acos at the end is enough.
    double smallestCos = 1.0;
    for (const Vec3& d : directions) smallestCos = std::min(smallestCos, tools::dot(d, mean));
    constexpr double degreesPerRadian = 57.29577951308232;
    // Rounding can take the dot product of two unit vectors just outside -1 to 1, where acos gives
    // NaN; hence the clamp.
    return std::acos(std::max(-1.0, std::min(1.0, smallestCos))) * degreesPerRadian;
}

// The decision of a test over its groups: every group must conform for the
// arm to conform; one that does not conform decides against it; otherwise
// undecided. Without a limit, nothing is decided.
Conformity combine(Conformity all, Conformity one) {
    if (all == Conformity::noLimit || one == Conformity::noLimit) return one;
    // Tested before undecided, so that one failing group outweighs any number of undecided ones,
    // in whatever order the groups come.
    if (all == Conformity::doesNotConform || one == Conformity::doesNotConform) {
        return Conformity::doesNotConform;
    }
    if (all == Conformity::undecided || one == Conformity::undecided) return Conformity::undecided;
    return Conformity::conforms;
}

}  // namespace

// Takes a single bit. The reasons of a result are several bits joined by or, and such a mask falls
// through to the empty string.
const char* verificationReasonCode(unsigned bit) {
    switch (bit) {
        case verificationInvalidInput:
            return "invalid-input";
        case verificationTooFewPoints:
            return "too-few-points";
        // The location test sets the same bit for too few articulations, so this code does not
        // tell the two cases apart.
        case verificationTooFewGroups:
            return "too-few-positions";
        case verificationArtefactContradicts:
            return "artefact-contradicts";
        case verificationNoFit:
            return "no-fit";
        case verificationMissingEnd:
            return "missing-end";
        case verificationPoorCoverage:
            return "poor-coverage";
        default:
            return "";
    }
}

// Fits in two stages: a linear algebraic fit gives the start, then Gauss-Newton minimises the
// squared distances of the points from the surface, which the algebraic fit does not do. Only a
// converged fit with a positive radius sets ok; callers must test it before they use any other
// member.
SphereFit fitSphere(const std::vector<Vec3>& points) {
    SphereFit fit;
    const auto n = static_cast<Eigen::Index>(points.size());
    if (n < 4) return fit;
    // Centred on the points' mean, so that the algebraic fit's columns are of
    // the sphere's size and not of its distance from the arm's origin.
    Vec3 mean;
    // The sum starts from a default Vec3 and so relies on that being zero.
    for (const Vec3& p : points) mean = mean + p;
    mean = (1.0 / static_cast<double>(n)) * mean;

    // |x|^2 = 2 c.x + (r^2 - |c|^2): linear in c and the constant.
    Eigen::MatrixXd a(n, 4);
    Eigen::VectorXd b(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vec3 d = points[static_cast<std::size_t>(i)] - mean;
        a(i, 0) = 2.0 * d.x;
        a(i, 1) = 2.0 * d.y;
        a(i, 2) = 2.0 * d.z;
        a(i, 3) = 1.0;
        b(i) = dot(d, d);
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    // Points in one plane make the four columns dependent: a single circle, for example, lies on
    // infinitely many spheres.
    if (qr.rank() < 4) return fit;
    const Eigen::Vector4d start = qr.solve(b);
    Eigen::Vector4d x;  // centre (relative to the mean) and radius
    // The fourth unknown is r^2 - |c|^2, so |c|^2 is added back before the root: a centre at (0,
    // 0, 3) with the constant 16 gives sqrt(16 + 9) = 5. A negative sum becomes radius 0, which
    // the next check refuses.
    x << start(0), start(1), start(2),
        std::sqrt(std::max(0.0, start(3) + start.head<3>().squaredNorm()));
    if (!x.allFinite() || !(x(3) > 0.0)) return fit;

    Eigen::MatrixXd j(n, 4);
    Eigen::VectorXd f(n);
    // Fills the residuals f and their derivatives j for one centre and radius. The residual is
    // distance minus radius, positive outside the sphere; moving the centre towards a point
    // shortens the distance, hence the minus sign in the first three columns.
    auto evaluate = [&](const Eigen::Vector4d& at) {
        for (Eigen::Index i = 0; i < n; ++i) {
            const Vec3 d = points[static_cast<std::size_t>(i)] - mean;
            const Eigen::Vector3d v(d.x - at(0), d.y - at(1), d.z - at(2));
            const double distance = v.norm();
            f(i) = distance - at(3);
            // At the centre the distance has no derivative; the zero row avoids a division by 0
            // that would spread NaN through the step.
            if (distance > 0.0)
                j.block<1, 3>(i, 0) = -v.transpose() / distance;
            else
                j.block<1, 3>(i, 0).setZero();
            j(i, 3) = -1.0;
        }
    };
    bool converged = false;
    for (int k = 0; k < maximumIterations && !converged; ++k) {
        evaluate(x);
        // The least-squares step of the linearised residuals. Solving with j itself, not with its
        // normal equations, avoids squaring the condition number.
        const Eigen::Vector4d step = j.colPivHouseholderQr().solve(-f);
        if (!step.allFinite()) return fit;
        x += step;
        fit.iterations = k + 1;
        // For radii below 1 the tolerance stays at 1e-14 and no longer shrinks with the radius; a
        // radius of 20 gives 2e-13.
        converged = step.norm() <= stepTolerance * std::max(1.0, x(3));
    }
    // The last step moved x after f and j were filled. The deviations and the covariance below
    // need both at the final x.
    evaluate(x);
    if (!converged || !x.allFinite() || !(x(3) > 0.0)) return fit;

    fit.ok = true;
    // Undoes the shift to the points' mean. The covariance needs no such change, as a shift leaves
    // it the same.
    fit.centre = mean + Vec3{x(0), x(1), x(2)};
    fit.radius = x(3);
    const double sum = f.squaredNorm();
    fit.rms = std::sqrt(sum / static_cast<double>(n));
    fit.deviations.assign(f.data(), f.data() + n);
    // Four parameters are fitted, so n - 4 residuals are free. With exactly 4 points the scatter
    // is unknown, and the NaN passes through the covariance into every uncertainty built on it.
    const double sigma2 = n > 4 ? sum / static_cast<double>(n - 4) : notANumber;
    // The covariance is sigma^2 times the inverse of j^T j, in the order centre x, y, z, radius:
    // element [3][3] is the radius's variance, and the upper left 3 x 3 block belongs to the
    // centre.
    const Eigen::Matrix4d normal = j.transpose() * j;
    const Eigen::Matrix4d inverse = normal.inverse();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) fit.covariance[r][c] = sigma2 * inverse(r, c);
    }
    return fit;
}

// Reduces a group to one centre with its covariance and degrees of freedom, whether the ball
// rested in a seat or touched a sphere all round. The points themselves decide which, so callers
// need not say. Callers must test ok first.
GroupCentre groupCentre(const std::vector<Vec3>& ballCentres) {
    GroupCentre g;
    const std::size_t n = ballCentres.size();
    // A single point shows no scatter, so its centre would have no covariance.
    if (n < 2) return g;
    Vec3 mean;
    for (const Vec3& p : ballCentres) mean = mean + p;
    mean = (1.0 / static_cast<double>(n)) * mean;
    double sum = 0.0;
    for (const Vec3& p : ballCentres) sum += dot(p - mean, p - mean);
    // The RMS distance from the mean tells the two cases apart: points repeated in a seat scatter
    // only by noise, while points touched round a sphere lie widely apart.
    if (std::sqrt(sum / static_cast<double>(n)) < seatSpread) {
        // A seat: the mean, with the covariance of the mean from the ball
        // centres' own scatter matrix (over n - 1). The scatter is not the
        // same every way: noise in the angles moves the ball across the
        // probe's axis, not along it.
        g.ok = true;
        g.seat = true;
        g.centre = mean;
        // Dividing the scatter by n - 1 gives the covariance of one point, and by n again that of
        // the mean: 5 points whose squared x offsets sum to 20 give 20 / (4 * 5) = 1.
        const double scale = 1.0 / (static_cast<double>(n - 1) * static_cast<double>(n));
        for (const Vec3& p : ballCentres) {
            const Vec3 d = p - mean;
            const double v[3] = {d.x, d.y, d.z};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) g.covariance[i][j] += scale * v[i] * v[j];
            }
        }
        g.degreesOfFreedom = static_cast<double>(n - 1);
        return g;
    }
    g.fit = fitSphere(ballCentres);
    if (!g.fit.ok) return g;
    g.ok = true;
    g.centre = g.fit.centre;
    // Must match the n - 4 by which fitSphere divides, since the Welch-Satterthwaite sum pairs
    // this number with that variance.
    g.degreesOfFreedom = static_cast<double>(n) - 4.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) g.covariance[r][c] = g.fit.covariance[r][c];
    }
    return g;
}

ProbingResult probingSizeForm(const std::vector<ReadingRecord>& readings,
                              const std::vector<int>& groups, Vec3 probe, double ballRadius,
                              double diameter, double diameterUncertainty, double sizeLimit,
                              double formLimit) {
    ProbingResult result;
    result.readings = static_cast<int>(readings.size());
    result.sizeError = result.sizeUncertainty = notANumber;
    result.formError = result.formUncertainty = notANumber;
    if (groups.size() != readings.size() || anyNotFinite(readings, probe) ||
        !std::isfinite(ballRadius) || !(ballRadius > 0.0) || !std::isfinite(diameter) ||
        !(diameter > 0.0) || !std::isfinite(diameterUncertainty) || diameterUncertainty < 0.0) {
        // The count of points per position below is still worked out for invalid input; the return
        // comes after it.
        result.reasons |= verificationInvalidInput;
    }
    const Grouping grouping = groupBy(groups);
    if (grouping.labels.size() < 2) result.reasons |= verificationTooFewGroups;
    result.pointsPerPosition = 0;
    for (std::size_t g = 0; g < grouping.labels.size(); ++g) {
        const int count = static_cast<int>(grouping.members[g].size());
        // The smallest count stands for the whole recording. The first group has to set it, since
        // a minimum taken against the initial 0 would stay 0.
        result.pointsPerPosition = g == 0 ? count : std::min(result.pointsPerPosition, count);
    }
    // Must come before the fits: with more groups than readings, the grouped indices would run
    // past the end of the readings.
    if ((result.reasons & verificationInvalidInput) != 0) {
        result.sizeDecision = decideConformity(notANumber, notANumber, sizeLimit);
        result.formDecision = decideConformity(notANumber, notANumber, formLimit);
        return result;
    }

    for (std::size_t g = 0; g < grouping.labels.size(); ++g) {
        ProbingPosition position;
        position.label = grouping.labels[g];
        position.indices = grouping.members[g];
        position.points = static_cast<int>(position.indices.size());
        // The position is fitted all the same, so that its figures can be shown; the reason only
        // withholds the decision.
        if (position.points < verificationMinimumPoints) {
            result.reasons |= verificationTooFewPoints;
        }
        const std::vector<Vec3> balls = centresOf(readings, position.indices, probe);
        const SphereFit fit = fitSphere(balls);
        if (!fit.ok) {
            result.reasons |= verificationNoFit;
            // A position without a fit stays in the list, with NaN figures, so that the positions
            // still match the labels met.
            position.diameter = position.sizeError = position.sizeUncertainty = notANumber;
            position.formError = position.formUncertainty = position.rms = notANumber;
            result.positions.push_back(std::move(position));
            continue;
        }
        // Touched from outside, the ball centres lie on a sphere of the test
        // sphere's radius plus the ball's.
        position.centre = fit.centre;
        position.diameter = 2.0 * (fit.radius - ballRadius);
        // A fitted radius of 15.01 with a ball radius of 3 gives a diameter of 24.02, and against
        // a calibrated 24 an error of +0.02.
        position.sizeError = position.diameter - diameter;
        const double dof = static_cast<double>(position.points - 4);
        Budget size;
        // The diameter is twice the radius plus a constant, so its variance is four times the
        // radius's.
        size.add(4.0 * fit.covariance[3][3], dof);
        // The stated uncertainty is halved to a standard one, as an expanded value at k = 2: 0.001
        // enters as 0.0005 squared.
        size.add((diameterUncertainty / 2.0) * (diameterUncertainty / 2.0), infinite);
        position.sizeUncertainty = size.expanded();
        const auto [low, high] = std::minmax_element(fit.deviations.begin(), fit.deviations.end());
        // Peak to valley: deviations from -0.003 to +0.004 give 0.007.
        position.formError = *high - *low;
        // The range is the difference of two points, each off by its noise:
        // sqrt(2) sigma, with the residual RMS for sigma (which the form
        // itself inflates, so the bound errs large when the form dominates).
        position.formUncertainty = coverageFactor(dof) * std::sqrt(2.0) * fit.rms;
        position.rms = fit.rms;
        position.deviations = fit.deviations;
        if (std::fabs(position.sizeError) > diameterContradiction) {
            result.reasons |= verificationArtefactContradicts;
        }
        // Coverage is judged only when there are enough points, as too few already have a reason
        // of their own. The negated >= also counts a NaN angle as poor coverage.
        if (position.points >= verificationMinimumPoints &&
            !(largestAngleFromMeanDirection(balls, fit.centre) >= verificationMinimumCoverage)) {
            result.reasons |= verificationPoorCoverage;
        }
        // A 4-point fit comes out ok but with a NaN uncertainty; this is where it gets its reason.
        if (!std::isfinite(position.sizeUncertainty)) result.reasons |= verificationNoFit;
        result.positions.push_back(std::move(position));
    }

    for (std::size_t k = 0; k < result.positions.size(); ++k) {
        const ProbingPosition& p = result.positions[k];
        // NaN compares false with everything, so a position without a fit, once taken as the
        // worst, would never be replaced.
        if (!std::isfinite(p.sizeError)) continue;
        const int i = static_cast<int>(k);
        // The worst size and the worst form are sought separately and may belong to different
        // positions. The sign of the size error is ignored here but kept in the reported figure;
        // on a tie the earlier position stays.
        if (result.worstSize < 0 ||
            std::fabs(p.sizeError) >
                std::fabs(result.positions[static_cast<std::size_t>(result.worstSize)].sizeError)) {
            result.worstSize = i;
        }
        if (result.worstForm < 0 ||
            p.formError > result.positions[static_cast<std::size_t>(result.worstForm)].formError) {
            result.worstForm = i;
        }
    }
    // One test covers both indices: the first position with a finite size error sets worstSize and
    // worstForm together.
    if (result.worstSize >= 0) {
        const ProbingPosition& s = result.positions[static_cast<std::size_t>(result.worstSize)];
        result.sizeError = s.sizeError;
        result.sizeUncertainty = s.sizeUncertainty;
        const ProbingPosition& f = result.positions[static_cast<std::size_t>(result.worstForm)];
        result.formError = f.formError;
        result.formUncertainty = f.formUncertainty;
    }
    result.sizeDesignation = "P_Size.Sph.1x" + std::to_string(result.pointsPerPosition) + "::Art";
    result.formDesignation = "P_Form.Sph.1x" + std::to_string(result.pointsPerPosition) + "::Art";
    // A poor recording decides nothing: its figures stand, undecided.
    if (!result.good() || result.positions.empty()) {
        result.sizeDecision = decideConformity(notANumber, notANumber, sizeLimit);
        result.formDecision = decideConformity(notANumber, notANumber, formLimit);
        return result;
    }
    for (std::size_t k = 0; k < result.positions.size(); ++k) {
        const ProbingPosition& p = result.positions[k];
        const Conformity size =
            decideConformity(std::fabs(p.sizeError), p.sizeUncertainty, sizeLimit);
        const Conformity form = decideConformity(p.formError, p.formUncertainty, formLimit);
        // The first position sets the decision instead of being combined, so the value the result
        // started with has no influence.
        result.sizeDecision = k == 0 ? size : combine(result.sizeDecision, size);
        result.formDecision = k == 0 ? form : combine(result.formDecision, form);
    }
    return result;
}

LocationResult articulatedLocation(const std::vector<ReadingRecord>& readings,
                                   const std::vector<int>& groups, Vec3 probe, double limit) {
    LocationResult result;
    result.readings = static_cast<int>(readings.size());
    result.maxDistance = result.figure = result.uncertainty = notANumber;
    result.largestSeparation = notANumber;
    result.range = Vec3{notANumber, notANumber, notANumber};
    // Returns before any grouping, since the indices are only valid when there is one group label
    // for each reading.
    if (groups.size() != readings.size() || anyNotFinite(readings, probe)) {
        result.reasons |= verificationInvalidInput;
        result.decision = decideConformity(notANumber, notANumber, limit);
        return result;
    }
    const Grouping grouping = groupBy(groups);
    if (static_cast<int>(grouping.labels.size()) < locationMinimumArticulations) {
        result.reasons |= verificationTooFewGroups;
    }
    std::vector<GroupCentre> centres;
    bool anySphere = false;
    bool anySeat = false;
    for (std::size_t g = 0; g < grouping.labels.size(); ++g) {
        LocationGroup a;
        a.label = grouping.labels[g];
        a.indices = grouping.members[g];
        a.points = static_cast<int>(a.indices.size());
        result.pointsPerArticulation =
            g == 0 ? a.points : std::min(result.pointsPerArticulation, a.points);
        const std::vector<Vec3> balls = centresOf(readings, a.indices, probe);
        const GroupCentre c = groupCentre(balls);
        // A seat's points repeat one point: fewer are needed than for a
        // sphere, but the same minimum keeps sigma as well known.
        if (a.points < verificationMinimumPoints) result.reasons |= verificationTooFewPoints;
        if (!c.ok) {
            result.reasons |= verificationNoFit;
        } else {
            a.seat = c.seat;
            a.centre = c.centre;
            if (c.seat) {
                // These deviations are distances and so not negative, unlike the signed residuals
                // of a sphere fit.
                for (const Vec3& b : balls) a.deviations.push_back(length(b - c.centre));
            } else {
                a.deviations = c.fit.deviations;
            }
            (c.seat ? anySeat : anySphere) = true;
        }
        // Pushed even when the fit failed, to keep centres[k] and articulations[k] the same group;
        // the loop over the centres below relies on it.
        centres.push_back(c);
        result.articulations.push_back(std::move(a));
    }
    // Cone is written only when every located group was a seat; a mixture counts as Sph.
    result.designation = "L_Dia." + std::to_string(grouping.labels.size()) + "x" +
                         std::to_string(result.pointsPerArticulation) +
                         "::Art:" + (anySeat && !anySphere ? "Cone" : "Sph");
    // One centre missing would shift the mean and with it every distance, so the figures stay NaN.
    // The test for no centres also guards the division by m and the call of front below.
    if ((result.reasons & verificationNoFit) != 0 || centres.empty()) {
        result.decision = decideConformity(notANumber, notANumber, limit);
        return result;
    }

    const double m = static_cast<double>(centres.size());
    Vec3 mean;
    for (const GroupCentre& c : centres) mean = mean + c.centre;
    mean = (1.0 / m) * mean;
    result.mean = mean;
    Vec3 low = centres.front().centre;
    Vec3 high = low;
    // Both were set to NaN at the start, and comparisons with NaN are false, so without these
    // zeros the loop would never raise them.
    result.maxDistance = 0.0;
    result.largestSeparation = 0.0;
    for (std::size_t k = 0; k < centres.size(); ++k) {
        const Vec3 c = centres[k].centre;
        low = Vec3{std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = Vec3{std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
        for (std::size_t l = k + 1; l < centres.size(); ++l) {
            result.largestSeparation =
                std::max(result.largestSeparation, length(c - centres[l].centre));
        }
        LocationGroup& a = result.articulations[k];
        a.distance = length(c - mean);
        // c_k - mean = (1 - 1/m) c_k - (1/m) sum of the others, each centre
        // independent: the variance along the direction from the mean.
        const bool hasDirection = a.distance > 0.0;
        const Vec3 e = hasDirection ? (1.0 / a.distance) * (c - mean) : Vec3{};
        Budget distance;
        for (std::size_t l = 0; l < centres.size(); ++l) {
            // With 5 centres of equal variance v the weights are 0.8 and four times 0.2, and the
            // sum is 0.64 v + 4 * 0.04 v = 0.8 v: less than v, because the centre itself pulls the
            // mean along.
            const double w = l == k ? 1.0 - 1.0 / m : 1.0 / m;
            const double v = hasDirection ? along(centres[l].covariance, e)
                                          : meanVariance(centres[l].covariance);
            distance.add(w * w * v, centres[l].degreesOfFreedom);
        }
        a.distanceUncertainty = distance.expanded();
        // The >= lets even a distance of 0 set worst, which is used as an index below. On a tie
        // the later articulation is taken.
        if (a.distance >= result.maxDistance) {
            result.maxDistance = a.distance;
            result.worst = static_cast<int>(k);
        }
    }
    result.range = high - low;
    // The diameter of the sphere about the mean that holds all the centres; doubling the distance
    // doubles its uncertainty too.
    result.figure = 2.0 * result.maxDistance;
    result.uncertainty =
        2.0 * result.articulations[static_cast<std::size_t>(result.worst)].distanceUncertainty;
    result.decision =
        decideConformity(result.figure, result.good() ? result.uncertainty : notANumber, limit);
    return result;
}

LengthResult lengthError(const std::vector<ReadingRecord>& readings, const std::vector<int>& groups,
                         const std::vector<int>& ends, Vec3 probe, double calibratedLength,
                         double lengthUncertainty, double limit) {
    LengthResult result;
    result.readings = static_cast<int>(readings.size());
    result.error = result.uncertainty = notANumber;
    result.designation = "E_Uni:0:Art";
    // Ends must be 1 or 2, because end minus 1 indexes a two-element array below. The loop stops
    // at the first other value.
    bool endsKnown = ends.size() == readings.size();
    for (std::size_t i = 0; endsKnown && i < ends.size(); ++i) {
        endsKnown = ends[i] == 1 || ends[i] == 2;
    }
    if (groups.size() != readings.size() || !endsKnown || anyNotFinite(readings, probe) ||
        !std::isfinite(calibratedLength) || !(calibratedLength > 0.0) ||
        !std::isfinite(lengthUncertainty) || lengthUncertainty < 0.0) {
        result.reasons |= verificationInvalidInput;
        result.decision = decideConformity(notANumber, notANumber, limit);
        return result;
    }
    const Grouping grouping = groupBy(groups);
    if (grouping.labels.size() < 2) result.reasons |= verificationTooFewGroups;
    // The larger of the absolute and the relative bound applies, so the allowance grows with the
    // length once the relative one exceeds the absolute.
    const double contradiction =
        std::max(lengthContradiction, lengthContradictionRelative * calibratedLength);
    for (std::size_t g = 0; g < grouping.labels.size(); ++g) {
        LengthPosition position;
        position.label = grouping.labels[g];
        for (int i : grouping.members[g]) {
            position.indices[ends[static_cast<std::size_t>(i)] - 1].push_back(i);
        }
        GroupCentre c[2];
        bool both = true;
        for (int e = 0; e < 2; ++e) {
            position.points[e] = static_cast<int>(position.indices[e].size());
            // The other end is still examined after a missing one, so that all the reasons are
            // gathered before the position is given up.
            if (position.points[e] == 0) {
                result.reasons |= verificationMissingEnd;
                both = false;
                continue;
            }
            if (position.points[e] < verificationMinimumPoints) {
                result.reasons |= verificationTooFewPoints;
            }
            c[e] = groupCentre(centresOf(readings, position.indices[e], probe));
            if (!c[e].ok) {
                result.reasons |= verificationNoFit;
                both = false;
            }
            position.ends[e] = c[e].centre;
        }
        if (!both) {
            position.length = position.error = position.uncertainty = notANumber;
            result.positions.push_back(std::move(position));
            continue;
        }
        const Vec3 d = c[1].centre - c[0].centre;
        position.length = length(d);
        position.error = position.length - calibratedLength;
        // To first order, only shifts of the ends along the line between them change its length,
        // so only the variances along this unit vector enter the budget.
        const Vec3 e = (1.0 / position.length) * d;
        Budget budget;
        budget.add(along(c[0].covariance, e), c[0].degreesOfFreedom);
        budget.add(along(c[1].covariance, e), c[1].degreesOfFreedom);
        budget.add((lengthUncertainty / 2.0) * (lengthUncertainty / 2.0), infinite);
        position.uncertainty = budget.expanded();
        if (std::fabs(position.error) > contradiction) {
            result.reasons |= verificationArtefactContradicts;
        }
        // Besides a 4-point fit this catches two ends with the same centre: the length is 0, the
        // direction becomes NaN, and so does the uncertainty.
        if (!std::isfinite(position.uncertainty)) result.reasons |= verificationNoFit;
        // Taken before the push_back, this is the index the position is about to get; positions
        // with a missing end or no fit count in it too.
        const int k = static_cast<int>(result.positions.size());
        if (result.worst < 0 ||
            std::fabs(position.error) >
                std::fabs(result.positions[static_cast<std::size_t>(result.worst)].error)) {
            result.worst = k;
        }
        result.positions.push_back(std::move(position));
    }
    if (result.worst >= 0) {
        result.error = result.positions[static_cast<std::size_t>(result.worst)].error;
        result.uncertainty = result.positions[static_cast<std::size_t>(result.worst)].uncertainty;
    }
    if (!result.good() || result.positions.empty()) {
        result.decision = decideConformity(notANumber, notANumber, limit);
        return result;
    }
    for (std::size_t k = 0; k < result.positions.size(); ++k) {
        const LengthPosition& p = result.positions[k];
        // The limit applies to the size of the error, so its sign is dropped here: -0.03 and +0.03
        // are judged alike.
        const Conformity one = decideConformity(std::fabs(p.error), p.uncertainty, limit);
        result.decision = k == 0 ? one : combine(result.decision, one);
    }
    return result;
}

}  // namespace verrin::analysis
