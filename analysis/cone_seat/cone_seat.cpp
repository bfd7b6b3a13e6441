/*
 * Finds from arm poses, all taken with the ball in one seat, how well the ball centres agree on a
 * single point. solvePivot solves probe offset and seat together by linear least squares, after an
 * optional RANSAC choice of readings; articulationTest takes the probe as given and measures the
 * centres about their mean. Both then apply the same outlier rule and hand their scatter to
 * shellOf, which tests whether the centres lie on a sphere instead of at a point. Findings gather
 * as reason bits, and decidePivot and decideArticulation weigh a finished figure and those bits
 * against a limit.
 */
#include "cone_seat/cone_seat.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "cone_seat/scatter_uncertainty.h"
#include "decision/conformity.h"
#include "statistics/random.h"
#include "statistics/robust_statistics.h"

namespace verrin::analysis {

using tools::ballCentre;
using tools::length;
using tools::Random;
using tools::Rotation;
using tools::rotationFromAngles;

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Matrix6 = Eigen::Matrix<double, pivotUnknownCount, pivotUnknownCount>;
using Vector6 = Eigen::Matrix<double, pivotUnknownCount, 1>;

// Marks a figure that was not worked out, so that it cannot pass for a measured zero.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr Vec3 nanVector{notANumber, notANumber, notANumber};

// The ball centre of a reading is rotation * probe + position; every fit below rests on this
// relation.
struct Pose {
    Vector3d position;
    Matrix3d rotation;
};

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

// True for an empty list as well, so callers test the number of readings separately.
bool allFinite(const std::vector<ReadingRecord>& readings) {
    return std::all_of(readings.begin(), readings.end(),
                       [](const ReadingRecord& r) { return finite(r); });
}

Pose poseOf(const ReadingRecord& r) {
    const Rotation rotation = rotationFromAngles(r.angle1, r.angle2, r.angle3);
    Pose pose;
    pose.position = Vector3d(r.x, r.y, r.z);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) pose.rotation(i, j) = rotation.m[i][j];
    }
    return pose;
}

Vec3 vec(const Vector3d& v) { return {v.x(), v.y(), v.z()}; }

// The least-squares solution of the stacked system of the poses chosen by
// indices: rows [R_i  -I] x = -t_i. QR reduces the 3N rows to a triangular
// 6 x 6 factor with the same singular values; its SVD gives the solution
// (minimum norm when rank deficient), the singular values and the directions
// of the covariance, with no normal equations formed.
struct LinearSolution {
    Vector6 x = Vector6::Zero();
    Vector6 singularValues = Vector6::Zero();
    Matrix6 v = Matrix6::Identity();
    int rank = 0;
};

// Needs at least two indices: each gives 3 rows, and the triangular factor is read from the top 6.
// Reading k fills rows 3k to 3k + 2, so the third one fills rows 6 to 8.
LinearSolution solveLinear(const std::vector<Pose>& poses, const std::vector<int>& indices) {
    const Eigen::Index rows = 3 * static_cast<Eigen::Index>(indices.size());
    Eigen::MatrixXd a(rows, pivotUnknownCount);
    Eigen::VectorXd b(rows);
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const Pose& p = poses[static_cast<std::size_t>(indices[k])];
        const Eigen::Index row = 3 * static_cast<Eigen::Index>(k);
        a.block<3, 3>(row, 0) = p.rotation;
        a.block<3, 3>(row, 3) = -Matrix3d::Identity();
        b.segment<3>(row) = -p.position;
    }
    LinearSolution s;
    // Stays NaN, with rank 0, if the factorisation overflows; callers recognise that failure by
    // testing x for finite values.
    s.x.setConstant(notANumber);
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
    // Only the first 6 entries of Q^T b bear on the solution. The rest is the part of b that no
    // choice of unknowns can fit.
    const Eigen::VectorXd qtb = qr.householderQ().adjoint() * b;
    const Eigen::MatrixXd r =
        qr.matrixQR().topRows(pivotUnknownCount).triangularView<Eigen::Upper>();
    // Coordinates near the largest double overflow in the reflections.
    if (!r.allFinite() || !qtb.allFinite()) return s;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
    s.singularValues = svd.singularValues();
    s.v = svd.matrixV();
    // The singular values come sorted from largest to smallest, so entry 0 is the largest here and
    // the last one the smallest in solvePivot.
    const double largest = s.singularValues(0);
    const Vector6 utb = svd.matrixU().transpose() * qtb.head<pivotUnknownCount>();
    Vector6 scaled = Vector6::Zero();
    for (int k = 0; k < pivotUnknownCount; ++k) {
        // The tolerance is relative to the largest singular value, so it does not depend on the
        // number of readings. Directions below it keep a 0 in scaled, which avoids dividing by
        // rounding noise and yields the minimum norm solution.
        if (largest > 0.0 && s.singularValues(k) > pivotRankTolerance * largest) {
            scaled(k) = utb(k) / s.singularValues(k);
            ++s.rank;
        }
    }
    s.x = s.v * scaled;
    return s;
}

// Distance of a reading's ball centre from the seat. The order inside x, probe first and seat
// last, is set by the columns in solveLinear.
double distanceOf(const Pose& p, const Vector6& x) {
    return (p.rotation * x.head<3>() + p.position - x.tail<3>()).norm();
}

// distances[k] must belong to reading indices[k]; the index stored is the reading's own, not its
// place among those used. A NaN threshold flags nothing.
std::vector<Deviation> outliersOf(const std::vector<double>& distances,
                                  const std::vector<int>& indices, double threshold) {
    std::vector<Deviation> out;
    if (!std::isfinite(threshold)) return out;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        if (distances[k] > threshold) out.push_back(Deviation{indices[k], distances[k]});
    }
    return out;
}

// Three distinct indices below n (n >= 3).
void drawThree(Random& random, int n, int (&out)[3]) {
    for (int k = 0; k < 3; ++k) {
        bool repeated = true;
        // Draws only the k-th index again until it differs from the earlier ones. With n below 3
        // this loop would never end.
        while (repeated) {
            out[k] = static_cast<int>(random.next() % static_cast<std::uint64_t>(n));
            repeated = false;
            for (int j = 0; j < k; ++j) repeated = repeated || out[j] == out[k];
        }
    }
}

// RANSAC over minimal sets of three readings: the trial fit with the most
// readings within the threshold wins (ties: the lower sum of squared
// distances of those readings). Returns the winner's agreeing readings,
// empty when no trial set was solvable.
std::vector<int> consensus(const std::vector<Pose>& poses, const PivotOptions& options,
                           int& trials) {
    const int n = static_cast<int>(poses.size());
    // The generator is local and seeded from the options, so the choice does not depend on earlier
    // calls.
    Random random(options.seed);
    std::vector<int> best;
    double bestSum = infinity;
    // Starts at the cap and can only fall: it is worked out again when the consensus grows or
    // ties, and a larger inlier fraction needs fewer trials.
    int needed = ransacMaximumTrials;
    trials = 0;
    std::vector<int> agreeing;
    for (int trial = 0; trial < needed && trial < ransacMaximumTrials; ++trial) {
        ++trials;
        int pick[3];
        drawThree(random, n, pick);
        const LinearSolution s = solveLinear(poses, {pick[0], pick[1], pick[2]});
        // Three poses with too little turning between them do not fix all six unknowns. Such a
        // draw counts as a trial but cannot win.
        if (s.rank < pivotUnknownCount || !s.x.allFinite()) continue;
        agreeing.clear();
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = distanceOf(poses[static_cast<std::size_t>(i)], s.x);
            if (d <= options.ransacThreshold) {
                agreeing.push_back(i);
                sum += d * d;
            }
        }
        // A trial on which no reading agrees can pass this test once, with a sum of 0 against
        // infinity; best then stays empty and needed stays unchanged.
        if (agreeing.size() > best.size() || (agreeing.size() == best.size() && sum < bestSum)) {
            best = agreeing;
            bestSum = sum;
            // Trials for the confidence with the inlier fraction seen so far.
            const double good = static_cast<double>(best.size()) / n;
            const double allGood = good * good * good;
            // With every reading agreeing, the formula below would take the logarithm of 0; the
            // minimum number of trials is used instead.
            if (allGood >= 1.0) {
                needed = ransacMinimumTrials;
            } else if (allGood > 0.0) {
                // Trials needed so that at least one draw is all inliers with the wanted
                // confidence. If half the readings agree, a draw of three is good with probability
                // 0.125; for a confidence of 0.99 that would be log(0.01) / log(0.875) = 34.5, so
                // 35 trials.
                const double t = std::log(1.0 - ransacConfidence) / std::log(1.0 - allGood);
                needed = std::clamp(static_cast<int>(std::ceil(t)), ransacMinimumTrials,
                                    ransacMaximumTrials);
            }
        }
    }
    // A consensus too small to solve from is reported as none, so callers need only test for an
    // empty list.
    if (best.size() < static_cast<std::size_t>(pivotSolvableReadings)) best.clear();
    return best;
}

// The sphere through points (closed form, |b|^2 = 2 c.b + k with k = r^2 -
// |c|^2, about their mean for conditioning); false when the points do not
// determine one.
bool sphereThrough(const std::vector<Vector3d>& points, Vector3d& centre, double& radius) {
    // centre and radius are written only on success. Working about the mean keeps the squares
    // small when the points lie far from the origin compared with their spread.
    Vector3d mean = Vector3d::Zero();
    for (const Vector3d& b : points) mean += b;
    mean /= static_cast<double>(points.size());
    Eigen::MatrixXd a(static_cast<Eigen::Index>(points.size()), 4);
    Eigen::VectorXd rhs(static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vector3d d = points[i] - mean;
        const auto row = static_cast<Eigen::Index>(i);
        a.block<1, 3>(row, 0) = 2.0 * d.transpose();
        a(row, 3) = 1.0;
        rhs(row) = d.squaredNorm();
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(a);
    // Fewer than four points, or points in one plane, leave the rank below 4: many spheres pass
    // through them equally well.
    if (qr.rank() < 4) return false;
    const Eigen::Vector4d x = qr.solve(rhs);
    // Undoes k = r^2 - |c|^2. With radius 3 and a centre 2 from the mean, k = 9 - 4 = 5, and 5 + 4
    // gives back r^2 = 9.
    const double r2 = x(3) + x.head<3>().squaredNorm();
    // Written as a negation so that a NaN is refused too.
    if (!x.allFinite() || !(r2 > 0.0)) return false;
    centre = mean + x.head<3>();
    radius = std::sqrt(r2);
    return true;
}

// A sphere the centres really lie on is found in a few passes from the
// closed-form start (touches around a sphere: up to 20 in the tests, where a
// cap of 10 misses some); a cloud of noise drifts towards ever flatter
// spheres and is cut off here, unfitted.
constexpr int shellMaximumPasses = 50;

// Levenberg-Marquardt on the radial residuals e_i = |R_i p + t_i - c| - r in
// (p, c, r), or (c, r) with p kept: derivatives u_i^T R_i, -u_i^T and -1 with
// u_i the unit vector from c to the ball centre.
ShellFit shellOf(const std::vector<Pose>& poses, const std::vector<int>& used,
                 const Vector3d& startProbe, bool adjustProbe, double scatter) {
    // Everything is set to NaN first, so each early return below hands back a fit that reads as
    // not made. Only scatter and the degrees of freedom are then real.
    ShellFit fit;
    fit.radius = notANumber;
    fit.centre = nanVector;
    fit.probe = nanVector;
    fit.rms = notANumber;
    fit.scatter = scatter;
    // Three for the probe, three for the centre and one for the radius, or four with the probe
    // kept. Each reading gives one radial residual, so 7 readings with a free probe leave 0
    // degrees of freedom and are not fitted.
    const int unknowns = adjustProbe ? 7 : 4;
    fit.degreesOfFreedom = static_cast<int>(used.size()) - unknowns;
    if (fit.degreesOfFreedom < 1) return fit;

    Vector3d probe = startProbe;
    std::vector<Vector3d> centres;
    centres.reserve(used.size());
    for (int i : used) {
        const Pose& p = poses[static_cast<std::size_t>(i)];
        centres.push_back(p.rotation * probe + p.position);
    }
    Vector3d centre;
    double radius = 0.0;
    // The closed form supplies the starting centre and radius for the ball centres seen with the
    // starting probe. Without it the iteration has nowhere to begin.
    if (!sphereThrough(centres, centre, radius)) return fit;

    // The normal equations J^T J and J^T e are summed reading by reading,
    // so that no n x 7 matrix is held and each trial is evaluated once.
    using Matrix7 = Eigen::Matrix<double, 7, 7>;
    using Vector7 = Eigen::Matrix<double, 7, 1>;
    // a holds J^T J, g holds J^T e and sum the squared residuals, all at one trial point. An
    // accepted trial thus brings along what the next step needs.
    struct Normal {
        Matrix7 a = Matrix7::Zero();
        Vector7 g = Vector7::Zero();
        double sum = 0.0;
    };
    auto evaluate = [&](const Vector3d& p, const Vector3d& c, double r) {
        Normal out;
        for (int i : used) {
            const Pose& pose = poses[static_cast<std::size_t>(i)];
            const Vector3d v = pose.rotation * p + pose.position - c;
            const double d = v.norm();
            const double e = d - r;
            // A ball centre exactly on the sphere's centre has no direction; zero keeps NaN out of
            // the sums.
            const Vector3d u = d > 0.0 ? Vector3d(v / d) : Vector3d::Zero();
            Vector7 row;
            // Moving the probe by dp moves the ball centre by R dp, of which u^T R dp is radial;
            // the row therefore holds R^T u. With the probe kept, these entries are zero.
            row.head<3>() =
                adjustProbe ? Vector3d(pose.rotation.transpose() * u) : Vector3d::Zero();
            row.segment<3>(3) = -u;
            row(6) = -1.0;
            out.a.selfadjointView<Eigen::Lower>().rankUpdate(row);
            out.g += e * row;
            out.sum += e * e;
        }
        // rankUpdate filled only the lower triangle; this mirrors it into a full matrix.
        out.a = out.a.selfadjointView<Eigen::Lower>();
        // With the probe kept, its block would be all zeros and the system singular. The identity
        // makes it solvable, and as the first three entries of g are zero, the probe's step comes
        // out as zero.
        if (!adjustProbe) out.a.topLeftCorner<3, 3>().setIdentity();
        return out;
    };
    Normal current = evaluate(probe, centre, radius);
    double sum = current.sum;
    double lambda = 1e-3;
    bool converged = false;
    for (int pass = 0; pass < shellMaximumPasses && std::isfinite(sum); ++pass) {
        Matrix7 damped = current.a;
        // Each diagonal entry is raised in proportion to itself, so the damping suits unknowns of
        // different sensitivity. The floor of 1e-12 still damps an unknown whose entry is almost
        // 0.
        for (int k = 0; k < 7; ++k) damped(k, k) += lambda * std::max(current.a(k, k), 1e-12);
        const Vector7 step = damped.ldlt().solve(-current.g);
        if (!step.allFinite()) break;
        const Vector3d trialProbe = probe + step.head<3>();
        const Vector3d trialCentre = centre + step.segment<3>(3);
        const double trialRadius = radius + step(6);
        const Normal trial = evaluate(trialProbe, trialCentre, trialRadius);
        // An equal sum is accepted too: its decrease of 0 then meets the convergence test below,
        // where a refusal would only raise lambda further.
        if (std::isfinite(trial.sum) && trial.sum <= sum) {
            const double decrease = sum - trial.sum;
            probe = trialProbe;
            centre = trialCentre;
            radius = trialRadius;
            current = trial;
            sum = trial.sum;
            // Less damping after a success moves towards the fast Gauss-Newton step; more after a
            // refusal gives a shorter step nearer to steepest descent. The previous point is kept
            // on a refusal.
            lambda = std::max(lambda / 10.0, 1e-12);
            const double size = 1.0 + probe.norm() + centre.norm() + std::fabs(radius);
            if (decrease <= 1e-14 * sum || step.norm() <= 1e-13 * size) {
                converged = true;
                break;
            }
        } else {
            lambda *= 10.0;
            if (lambda > 1e12) {
                // No step lowers the sum any more: a minimum, to rounding.
                converged = true;
                break;
            }
        }
    }
    // Using up the passes without converging leaves the fit unmade, even if the sum was still
    // falling.
    if (!converged || !std::isfinite(sum) || !std::isfinite(radius) || !probe.allFinite() ||
        !centre.allFinite()) {
        return fit;
    }
    fit.fitted = true;
    // Nothing in the iteration holds the radius positive, so its size is what is reported.
    fit.radius = std::fabs(radius);
    fit.centre = vec(centre);
    fit.probe = vec(probe);
    // Divides by the degrees of freedom, while the scatter passed in was divided by the number of
    // readings, so the sphere pays for its extra unknowns. With 20 readings and 7 unknowns, a sum
    // of 0.0013 gives sqrt(0.0013 / 13) = 0.01.
    fit.rms = std::sqrt(sum / fit.degreesOfFreedom);
    // The sphere must explain the centres much better than a point does, on enough readings and
    // with a scatter above the floor. The radius must also be of the scatter's order, because a
    // huge, nearly flat sphere can fit a small thin cloud without telling anything about the seat.
    fit.notOnePoint = fit.degreesOfFreedom >= coneSeatMinimumDegreesOfFreedom &&
                      std::isfinite(scatter) && scatter > coneSeatOutlierFloor &&
                      scatter > shellScatterFactor * fit.rms &&
                      fit.radius <= shellRadiusToScatter * scatter;
    return fit;
}

// Called before any check, so that every early return of solvePivot leaves these figures as NaN.
void setUnsolved(PivotResult& r) {
    r.probe = nanVector;
    r.seat = nanVector;
    r.rms = notANumber;
    r.rmsComponents = notANumber;
    r.maxDeviation = notANumber;
    r.conditionNumber = notANumber;
    r.probeStandardError = nanVector;
    r.seatStandardError = nanVector;
    r.outlierThreshold = notANumber;
    for (double& s : r.singularValues) s = notANumber;
}

}  // namespace

// Takes a single bit; a mask of several gives "unknown". coneSeatReasonBits splits a mask for it.
const char* reasonCode(unsigned bit) {
    switch (bit) {
        case reasonInvalidInput:
            return "invalid-input";
        case reasonTooFewReadings:
            return "too-few-readings";
        case reasonRankDeficient:
            return "rank-deficient";
        case reasonIllConditioned:
            return "ill-conditioned";
        case reasonOutliers:
            return "outliers";
        case reasonNoConsensus:
            return "no-consensus";
        case reasonNotOnePoint:
            return "not-one-point";
        case reasonScatterTooLarge:
            return "scatter-too-large";
        default:
            return "unknown";
    }
}

std::vector<unsigned> coneSeatReasonBits(unsigned reasons) {
    std::vector<unsigned> bits;
    // Goes from the lowest bit up, so 5 gives 1 and 4. Shifting the top bit out leaves 0, which
    // ends the loop.
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (reasons & bit) bits.push_back(bit);
    }
    return bits;
}

// The median is little moved by a few bad readings, unlike the RMS. With equal Gaussian noise on
// three axes, distances follow a chi distribution with 3 degrees of freedom, whose median is about
// 1.54 sigma, so dividing turns the median into a sigma. The floor keeps rounding differences in
// nearly perfect readings from being flagged.
double coneSeatOutlierThreshold(const std::vector<double>& distances) {
    if (distances.empty()) return notANumber;
    const double m = statistics::sampleMedian(distances);
    if (!std::isfinite(m)) return notANumber;
    return std::max(coneSeatOutlierFactor * m / chi3MedianToSigma, coneSeatOutlierFloor);
}

PivotResult solvePivot(const std::vector<ReadingRecord>& readings, const PivotOptions& options) {
    PivotResult result;
    result.readings = static_cast<int>(readings.size());
    result.robust = options.robust;
    result.ransacThreshold = options.ransacThreshold;
    setUnsolved(result);
    // The negated comparison also refuses a NaN threshold; it matters only to the robust solve.
    if (!allFinite(readings) || (options.robust && !(options.ransacThreshold > 0.0))) {
        result.reasons |= reasonInvalidInput;
        return result;
    }
    // Two limits with different effects: below the first the result is marked but still worked
    // out, below the second there is no solve at all.
    if (result.readings < pivotMinimumReadings) result.reasons |= reasonTooFewReadings;
    if (result.readings < pivotSolvableReadings) return result;

    std::vector<Pose> poses;
    poses.reserve(readings.size());
    for (const ReadingRecord& r : readings) poses.push_back(poseOf(r));

    std::vector<int> used(readings.size());
    for (std::size_t i = 0; i < used.size(); ++i) used[i] = static_cast<int>(i);
    if (options.robust) {
        // If no consensus is found, used keeps all readings and the solve goes on with them,
        // marked by the reason bit.
        std::vector<int> kept = consensus(poses, options, result.ransacTrials);
        if (kept.empty()) {
            result.reasons |= reasonNoConsensus;
        } else {
            // One refinement: the readings within the threshold of the least-
            // squares fit of the consensus.
            const LinearSolution s = solveLinear(poses, kept);
            std::vector<int> refined;
            for (int i : used) {
                // Tests all readings again, not just the consensus: the fit to many readings is
                // steadier than the one to three, so some may come in and others drop out.
                if (distanceOf(poses[static_cast<std::size_t>(i)], s.x) <=
                    options.ransacThreshold) {
                    refined.push_back(i);
                }
            }
            // A refinement that leaves too few readings to solve is discarded and the consensus
            // itself is used.
            if (refined.size() >= static_cast<std::size_t>(pivotSolvableReadings)) kept = refined;
            used = kept;
        }
        std::vector<bool> isKept(readings.size(), false);
        for (int i : used) isKept[static_cast<std::size_t>(i)] = true;
        for (std::size_t i = 0; i < isKept.size(); ++i) {
            if (!isKept[i]) result.dropped.push_back(static_cast<int>(i));
        }
        result.kept = used;
        // Repeats the count test, since dropping readings can bring a large enough recording below
        // the minimum.
        if (used.size() < static_cast<std::size_t>(pivotMinimumReadings)) {
            result.reasons |= reasonTooFewReadings;
        }
    }
    result.used = static_cast<int>(used.size());

    const LinearSolution s = solveLinear(poses, used);
    for (int k = 0; k < pivotUnknownCount; ++k) result.singularValues[k] = s.singularValues(k);
    result.rank = s.rank;
    // The readings were finite, so a NaN here comes from arithmetic that overflowed.
    if (!s.x.allFinite()) {
        result.reasons |= reasonInvalidInput;
        return result;
    }
    result.solved = true;
    result.probe = vec(s.x.head<3>());
    result.seat = vec(s.x.tail<3>());
    const double smallest = s.singularValues(pivotUnknownCount - 1);
    // When the rank is deficient the smallest singular value is only rounding, and a ratio from it
    // would mean nothing; infinity says so plainly.
    result.conditionNumber =
        s.rank == pivotUnknownCount ? s.singularValues(0) / smallest : infinity;
    if (s.rank < pivotUnknownCount) {
        result.reasons |= reasonRankDeficient;
    } else if (!(result.conditionNumber <= pivotMaximumConditionNumber)) {
        result.reasons |= reasonIllConditioned;
    }

    result.deviations.resize(readings.size());
    // Dropped readings get a deviation too, so the list runs parallel to the input. The maximum,
    // the RMS and the threshold below use only the readings kept.
    for (std::size_t i = 0; i < poses.size(); ++i) result.deviations[i] = distanceOf(poses[i], s.x);
    std::vector<double> usedDistances;
    usedDistances.reserve(used.size());
    double sum = 0.0;
    result.maxDeviation = 0.0;
    for (int i : used) {
        const double d = result.deviations[static_cast<std::size_t>(i)];
        usedDistances.push_back(d);
        sum += d * d;
        // The test on the index takes the first reading even when its distance is 0, so a perfect
        // set still names one.
        if (d > result.maxDeviation || result.maxDeviationIndex < 0) {
            result.maxDeviation = d;
            result.maxDeviationIndex = i;
        }
    }
    const double n = static_cast<double>(used.size());
    result.rms = std::sqrt(sum / n);
    // Per coordinate instead of per distance, so smaller by sqrt(3): an rms of 0.0173 corresponds
    // to 0.01 on each axis.
    result.rmsComponents = std::sqrt(sum / (3.0 * n));

    // Covariance sigma^2 (A^T A)^-1 = sigma^2 V S^-2 V^T, sigma^2 = sum of
    // squares / (3N - 6).
    const int dof = 3 * result.used - pivotUnknownCount;
    // Three equations per reading less 6 unknowns: 10 readings leave 24. A deficient rank would
    // divide by singular values near 0, so the standard errors then stay NaN.
    if (dof > 0 && s.rank == pivotUnknownCount) {
        const double sigma2 = sum / dof;
        const Vector6 inverseSquares = s.singularValues.cwiseInverse().cwiseAbs2();
        const Matrix6 covariance = sigma2 * s.v * inverseSquares.asDiagonal() * s.v.transpose();
        const Vector6 e = covariance.diagonal().cwiseMax(0.0).cwiseSqrt();
        result.probeStandardError = Vec3{e(0), e(1), e(2)};
        result.seatStandardError = Vec3{e(3), e(4), e(5)};
    }

    result.outlierThreshold = coneSeatOutlierThreshold(usedDistances);
    result.outliers = outliersOf(usedDistances, used, result.outlierThreshold);
    if (!result.outliers.empty()) result.reasons |= reasonOutliers;
    if (result.rms > coneSeatMaximumRms) result.reasons |= reasonScatterTooLarge;
    // Only with full rank is the probe determined, and so fit to start the sphere from.
    if (s.rank == pivotUnknownCount) {
        result.shell = shellOf(poses, used, s.x.head<3>(), true, result.rms);
        if (result.shell.notOnePoint) result.reasons |= reasonNotOnePoint;
    }
    return result;
}

// Holds the probe fixed, so the mean of the ball centres is the least-squares seat and no system
// has to be solved.
ArticulationResult articulationTest(const std::vector<ReadingRecord>& readings, Vec3 probe) {
    ArticulationResult result;
    result.readings = static_cast<int>(readings.size());
    result.probe = probe;
    result.mean = nanVector;
    result.maxDeviation = notANumber;
    result.twoRms = notANumber;
    result.range = nanVector;
    result.outlierThreshold = notANumber;
    if (!allFinite(readings) || !std::isfinite(probe.x) || !std::isfinite(probe.y) ||
        !std::isfinite(probe.z)) {
        result.reasons |= reasonInvalidInput;
        return result;
    }
    if (result.readings < articulationMinimumReadings) result.reasons |= reasonTooFewReadings;
    if (readings.empty()) return result;

    std::vector<Vec3> centres;
    centres.reserve(readings.size());
    Vec3 sum{};
    // The extremes start from the first centre, not from 0, which need not lie within the cloud.
    Vec3 low = ballCentre(readings.front(), probe);
    Vec3 high = low;
    for (const ReadingRecord& r : readings) {
        const Vec3 c = ballCentre(r, probe);
        centres.push_back(c);
        sum = sum + c;
        low = Vec3{std::min(low.x, c.x), std::min(low.y, c.y), std::min(low.z, c.z)};
        high = Vec3{std::max(high.x, c.x), std::max(high.y, c.y), std::max(high.z, c.z)};
    }
    const double n = static_cast<double>(centres.size());
    result.mean = (1.0 / n) * sum;
    result.range = high - low;
    double squares = 0.0;
    result.maxDeviation = 0.0;
    result.deviations.reserve(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const double d = length(centres[i] - result.mean);
        result.deviations.push_back(d);
        squares += d * d;
        if (d > result.maxDeviation || result.maxDeviationIndex < 0) {
            result.maxDeviation = d;
            result.maxDeviationIndex = static_cast<int>(i);
        }
    }
    result.twoRms = 2.0 * std::sqrt(squares / n);
    std::vector<int> indices(centres.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
    result.outlierThreshold = coneSeatOutlierThreshold(result.deviations);
    result.outliers = outliersOf(result.deviations, indices, result.outlierThreshold);
    if (!result.outliers.empty()) result.reasons |= reasonOutliers;
    // Back to a plain RMS, so that the same maximum and the same shell test apply here as in
    // solvePivot.
    const double rms = 0.5 * result.twoRms;
    if (rms > coneSeatMaximumRms) result.reasons |= reasonScatterTooLarge;
    std::vector<Pose> poses;
    poses.reserve(readings.size());
    for (const ReadingRecord& r : readings) poses.push_back(poseOf(r));
    // The indices run over all readings, and the probe is kept, which leaves four unknowns in the
    // fit.
    result.shell = shellOf(poses, indices, Vector3d(probe.x, probe.y, probe.z), false, rms);
    if (result.shell.notOnePoint) result.reasons |= reasonNotOnePoint;
    return result;
}

// A null probe means that it is solved for first. Either way the shell is the one the full test
// reports, so the two cannot disagree.
ShellFit fitShell(const std::vector<ReadingRecord>& readings, const Vec3* probe) {
    if (probe != nullptr) {
        const ArticulationResult r = articulationTest(readings, *probe);
        if (r.reasons & reasonInvalidInput) {
            ShellFit none;
            none.radius = none.rms = none.scatter = notANumber;
            none.centre = none.probe = nanVector;
            return none;
        }
        return r.shell;
    }
    const PivotResult r = solvePivot(readings);
    // Without a determined probe no shell was tried. The degrees of freedom still tell how many
    // readings were lacking: 3 readings give 3 - 7 = -4.
    if (!r.solved || r.rank < pivotUnknownCount) {
        ShellFit none;
        none.radius = none.rms = notANumber;
        none.scatter = r.rms;
        none.centre = none.probe = nanVector;
        none.degreesOfFreedom = r.readings - 7;
        return none;
    }
    return r.shell;
}

namespace {

ScatterDecision decide(unsigned reasons, int readings, int nu, double figure, double limit) {
    ScatterDecision d;
    d.figure = figure;
    d.degreesOfFreedom = nu;
    d.limit = (limit > 0.0 && std::isfinite(limit)) ? limit : notANumber;
    d.expandedUncertainty = scatterExpandedUncertainty(figure, readings, nu);
    // Reasons can only withdraw a finding of conformity; any other decision stands as it was made.
    Conformity c = decideConformity(figure, d.expandedUncertainty, limit);
    // A recording that cannot be used proves nothing good: its figure may
    // stand for something else than the arm's scatter.
    if (reasons != 0 && c == Conformity::conforms) c = Conformity::undecided;
    d.decision = static_cast<int>(c);
    return d;
}

}  // namespace

ScatterDecision decidePivot(unsigned reasons, int used, double rms, double limit) {
    // The seat and the probe were both fitted, 6 unknowns in all: 10 readings give 24 degrees of
    // freedom. The limit is compared with the plain RMS.
    return decide(reasons, used, 3 * used - pivotUnknownCount, rms, limit);
}

ScatterDecision decideArticulation(unsigned reasons, int readings, double twoRms, double limit) {
    // Only the mean was fitted, so 3 are taken off: 10 readings give 27. The limit must be stated
    // for twice the RMS, unlike the one for decidePivot.
    return decide(reasons, readings, 3 * readings - 3, twoRms, limit);
}

}  // namespace verrin::analysis
