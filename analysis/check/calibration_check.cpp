#include "check/calibration_check.h"

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "check/empty_cone.h"
#include "statistics/robust_statistics.h"

namespace verrin::check {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Matrix6 = Eigen::Matrix<double, unknownCount, unknownCount>;
using Vector6 = Eigen::Matrix<double, unknownCount, 1>;

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double radiansPerDegree = 0.017453292519943295;
constexpr double degreesPerRadian = 57.29577951308232;

using statistics::madToSigma;
using statistics::sampleMedian;

// Levenberg-Marquardt: at most this many accepted or rejected steps; the
// damping starts small (near Gauss-Newton) and gives up when it has grown so
// large that no step lowers the sum of squares.
constexpr int maximumIterations = 500;
constexpr double initialDamping = 1e-6;
constexpr double smallestDamping = 1e-15;
constexpr double largestDamping = 1e16;
// A step this small relative to the unknowns ends the solve.
constexpr double relativeStepTolerance = 1e-13;

// Beyond this condition number of J^T J (1e12 for J) the inverse is rounding
// noise; the covariance is then reported as not determined.
constexpr double singularRatio = 1e-24;

// One reading as the check uses it: the link's position and rotation.
struct Pose {
    Vector3d position;
    Matrix3d rotation;
};

// R = Rz(first) * Rx(second) * Rz(third), angles in degrees: the reading's
// rotation as the calibration library builds it.
Matrix3d rotationFromAngles(double first, double second, double third) {
    return (Eigen::AngleAxisd(first * radiansPerDegree, Vector3d::UnitZ()) *
            Eigen::AngleAxisd(second * radiansPerDegree, Vector3d::UnitX()) *
            Eigen::AngleAxisd(third * radiansPerDegree, Vector3d::UnitZ()))
        .toRotationMatrix();
}

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

bool finite(const double (&v)[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

std::vector<Pose> posesOf(const ReadingRecord* readings, int count) {
    std::vector<Pose> poses;
    poses.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const ReadingRecord& r = readings[i];
        poses.push_back(
            Pose{Vector3d(r.x, r.y, r.z), rotationFromAngles(r.angle1, r.angle2, r.angle3)});
    }
    return poses;
}

// The unknowns' vector: offset, then centre.
Vector6 unknowns(const Vector3d& offset, const Vector3d& centre) {
    Vector6 x;
    x << offset, centre;
    return x;
}

// The residual of each pose, |position + R offset - centre| - (r + R).
void residuals(const std::vector<Pose>& poses, const Vector6& x, double radii,
               std::vector<double>& out) {
    const Vector3d offset = x.head<3>();
    const Vector3d centre = x.tail<3>();
    out.resize(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) {
        out[i] = (poses[i].position + poses[i].rotation * offset - centre).norm() - radii;
    }
}

double sumOfSquares(const std::vector<double>& values) {
    double sum = 0.0;
    for (double v : values) sum += v * v;
    return sum;
}

// The normal equations J^T J and J^T e at x, with J's rows
// (n^T R, -n^T), n the unit vector from the centre to the ball centre.
struct Normal {
    Matrix6 jtj = Matrix6::Zero();
    Vector6 jte = Vector6::Zero();
    double sumOfSquares = 0.0;
};

Normal normalEquations(const std::vector<Pose>& poses, const Vector6& x, double radii) {
    const Vector3d offset = x.head<3>();
    const Vector3d centre = x.tail<3>();
    Normal normal;
    for (const Pose& p : poses) {
        const Vector3d d = p.position + p.rotation * offset - centre;
        const double distance = d.norm();
        const double e = distance - radii;
        // A ball centre on the sphere centre has no direction; its row stays 0.
        const Vector3d n = distance > 0.0 ? Vector3d(d / distance) : Vector3d::Zero();
        Vector6 row;
        row << p.rotation.transpose() * n, -n;
        normal.jtj.noalias() += row * row.transpose();
        normal.jte += e * row;
        normal.sumOfSquares += e * e;
    }
    return normal;
}

// The joint least-squares optimum from start. Returns false when it ends
// anywhere not finite. The damping follows Nielsen's rule: after a step it is
// scaled by how well the linear model predicted the drop of the sum of
// squares, so that a curved valley (readings that tell the unknowns apart
// poorly) is followed with long steps where the model holds.
bool solveJoint(const std::vector<Pose>& poses, double radii, Vector6& x) {
    if (!x.allFinite()) return false;
    double damping = initialDamping;
    double growth = 2.0;
    Normal normal = normalEquations(poses, x, radii);
    std::vector<double> trial;
    for (int iteration = 0; iteration < maximumIterations; ++iteration) {
        if (!std::isfinite(normal.sumOfSquares)) return false;
        // Marquardt's scaling: damp each unknown by its own curvature, with a
        // floor for an unknown the readings do not see at all.
        const Vector6 scale =
            normal.jtj.diagonal().cwiseMax(std::max(normal.jtj.diagonal().maxCoeff(), 1.0) * 1e-12);
        Matrix6 damped = normal.jtj;
        damped.diagonal() += damping * scale;
        const Vector6 step = damped.ldlt().solve(-normal.jte);
        if (!step.allFinite()) {
            damping *= growth;
            growth *= 2.0;
            if (damping > largestDamping) break;
            continue;
        }
        const Vector6 next = x + step;
        residuals(poses, next, radii, trial);
        const double nextSum = sumOfSquares(trial);
        // The drop the linearised model predicts: -(2 h.J^T e + h^T J^T J h).
        const double predicted = -(2.0 * step.dot(normal.jte) + step.dot(normal.jtj * step));
        const double gain = predicted > 0.0 ? (normal.sumOfSquares - nextSum) / predicted : -1.0;
        if (std::isfinite(nextSum) && nextSum <= normal.sumOfSquares && gain > 0.0) {
            x = next;
            normal = normalEquations(poses, x, radii);
            const double t = 2.0 * gain - 1.0;
            damping = std::max(damping * std::max(1.0 / 3.0, 1.0 - t * t * t), smallestDamping);
            growth = 2.0;
            if (step.norm() <= relativeStepTolerance * (1.0 + x.norm())) break;
        } else if (std::isfinite(nextSum) && nextSum == normal.sumOfSquares) {
            break;  // nothing left to gain in rounding
        } else {
            damping *= growth;
            growth *= 2.0;
            if (damping > largestDamping) break;
        }
    }
    return x.allFinite() && std::isfinite(normal.sumOfSquares);
}

double sumOfSquares(const std::vector<Pose>& poses, const Vector6& x, double radii) {
    std::vector<double> res;
    residuals(poses, x, radii, res);
    return sumOfSquares(res);
}

// The joint optimum from a start worked out in closed form: the offset along
// the link's Z axis, of length L, and the centre c. For each reading (link
// position p, Z axis z) |p + L z - c|^2 = rho^2 expands to
//   |p|^2 = -2 L p.z + 2 c.p + 2 (L c).z - (L^2 + |c|^2 - rho^2),
// linear in L, c, L c and the last bracket taken as eight unknowns of their
// own. Their least-squares solution is exact for exact readings and lands in
// the optimum's basin for noisy ones; the joint solve then takes it there.
bool linearisedOptimum(const std::vector<Pose>& poses, double radii, Vector6& x) {
    if (poses.size() < static_cast<std::size_t>(unknownCount)) return false;
    // About the mean position the squares stay near the sphere's size.
    Vector3d meanPosition = Vector3d::Zero();
    for (const Pose& p : poses) meanPosition += p.position;
    meanPosition /= static_cast<double>(poses.size());
    using Row = Eigen::Matrix<double, 8, 1>;
    Eigen::Matrix<double, Eigen::Dynamic, 8> a(static_cast<Eigen::Index>(poses.size()), 8);
    Eigen::VectorXd b(static_cast<Eigen::Index>(poses.size()));
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const Vector3d p = poses[i].position - meanPosition;
        const Vector3d z = poses[i].rotation.col(2);
        Row row;
        row << -2.0 * p.dot(z), 2.0 * p, 2.0 * z, -1.0;
        a.row(static_cast<Eigen::Index>(i)) = row.transpose();
        b(static_cast<Eigen::Index>(i)) = p.squaredNorm();
    }
    // Column pivoting keeps the solution bounded when the readings leave some
    // of the eight unknowns undetermined (a Z axis that hardly turns).
    const Row solution = a.colPivHouseholderQr().solve(b);
    if (!solution.allFinite()) return false;
    x = unknowns(Vector3d(0.0, 0.0, solution(0)), solution.segment<3>(1) + meanPosition);
    return solveJoint(poses, radii, x);
}

double angleDegrees(const Vector3d& a, const Vector3d& b) {
    return std::atan2(a.cross(b).norm(), a.dot(b)) * degreesPerRadian;
}

VerrinCheckCoverage coverageOf(const std::vector<Pose>& poses, const Vector6& x) {
    const Vector3d offset = x.head<3>();
    const Vector3d centre = x.tail<3>();
    std::vector<Vector3d> directions;
    directions.reserve(poses.size());
    Vector3d mean = Vector3d::Zero();
    for (const Pose& p : poses) {
        const Vector3d d = p.position + p.rotation * offset - centre;
        if (d.norm() > 0.0) {
            directions.push_back(d.normalized());
            mean += directions.back();
        }
    }
    VerrinCheckCoverage coverage{0.0, 180.0, 0.0};
    if (directions.empty()) return coverage;
    mean /= static_cast<double>(directions.size());
    Matrix3d scatter = Matrix3d::Zero();
    for (const Vector3d& u : directions) scatter += (u - mean) * (u - mean).transpose();
    scatter /= static_cast<double>(directions.size());
    coverage.directionScatter =
        std::max(0.0, Eigen::SelfAdjointEigenSolver<Matrix3d>(scatter, Eigen::EigenvaluesOnly)
                          .eigenvalues()
                          .minCoeff());

    coverage.largestEmptyCone = largestEmptyCone(directions);

    if (offset.norm() > 0.0) {
        const Vector3d axis = offset.normalized();
        Vector3d sum = Vector3d::Zero();
        for (const Pose& p : poses) sum += p.rotation * axis;
        if (sum.norm() > 0.0) {
            const Vector3d meanAxis = sum.normalized();
            double squares = 0.0;
            for (const Pose& p : poses) {
                const double angle = angleDegrees(p.rotation * axis, meanAxis);
                squares += angle * angle;
            }
            coverage.orientationSpread = std::sqrt(squares / static_cast<double>(poses.size()));
        }
    }
    return coverage;
}

void clear(VerrinCheckResult& r) {
    std::memset(&r, 0, sizeof r);
    r.rms = notANumber;
    r.optimumRms = notANumber;
    r.distanceFromOptimum = notANumber;
    r.distanceStandardErrors = notANumber;
    for (int k = 0; k < 3; ++k) {
        r.optimumProbe[k] = notANumber;
        r.optimumSphere[k] = notANumber;
        r.probeStandardError[k] = notANumber;
        r.sphereStandardError[k] = notANumber;
    }
    for (double& c : r.covariance) c = notANumber;
    r.probeExpandedUncertainty = notANumber;
    r.conditionNumber = notANumber;
    r.coverage = VerrinCheckCoverage{notANumber, notANumber, notANumber};
    r.residualMedian = notANumber;
    r.residualSpread = notANumber;
    r.outlierThreshold = notANumber;
    r.minimumReadings = unknownCount + minimumDegreesOfFreedom;
}

double rmsOf(const std::vector<double>& values) {
    return values.empty() ? notANumber
                          : std::sqrt(sumOfSquares(values) / static_cast<double>(values.size()));
}

// The uncertainty of the optimum: covariance, standard errors, expanded
// uncertainty and condition number.
void uncertainty(const Normal& normal, int degreesOfFreedom, VerrinCheckResult& r) {
    const Eigen::SelfAdjointEigenSolver<Matrix6> eigen(normal.jtj);
    if (eigen.info() != Eigen::Success) return;
    const Vector6 values = eigen.eigenvalues();  // ascending
    const double largest = values(unknownCount - 1);
    const bool singular = !(largest > 0.0) || !(values(0) > largest * singularRatio);
    r.conditionNumber =
        singular ? std::numeric_limits<double>::infinity() : std::sqrt(largest / values(0));
    if (singular || degreesOfFreedom <= 0) return;

    const double variance = normal.sumOfSquares / degreesOfFreedom;
    const Matrix6 covariance = variance * eigen.eigenvectors() *
                               values.cwiseInverse().asDiagonal() *
                               eigen.eigenvectors().transpose();
    Eigen::Map<Eigen::Matrix<double, 6, 6, Eigen::RowMajor>>(r.covariance) = covariance;
    for (int k = 0; k < 3; ++k) {
        r.probeStandardError[k] = std::sqrt(std::max(0.0, covariance(k, k)));
        r.sphereStandardError[k] = std::sqrt(std::max(0.0, covariance(k + 3, k + 3)));
    }
    const Matrix3d probeBlock = covariance.topLeftCorner<3, 3>();
    const double worst = Eigen::SelfAdjointEigenSolver<Matrix3d>(probeBlock, Eigen::EigenvaluesOnly)
                             .eigenvalues()
                             .maxCoeff();
    r.probeExpandedUncertainty = coverageFactor * std::sqrt(std::max(0.0, worst));
}

// The size of the readings: the largest distance of a link position from the
// origin, and from the positions' mean, each plus the radii.
struct ReadingsSize {
    double magnitude = 0.0;
    double extent = 0.0;
};

ReadingsSize sizeOf(const std::vector<Pose>& poses, double radii) {
    ReadingsSize size;
    Vector3d mean = Vector3d::Zero();
    for (const Pose& p : poses) mean += p.position;
    if (!poses.empty()) mean /= static_cast<double>(poses.size());
    for (const Pose& p : poses) {
        size.magnitude = std::max(size.magnitude, p.position.norm());
        size.extent = std::max(size.extent, (p.position - mean).norm());
    }
    size.magnitude += radii;
    size.extent += radii;
    return size;
}

// The readings' noise and the outliers beyond outlierFactor times it. The
// noise is the robust spread of the residuals, never below the arm's stated
// repeatability or the floor of the readings' own size.
void findOutliers(const std::vector<double>& res, double armSigma, double noiseFloor,
                  VerrinCheckResult& r, VerrinCheckFindings& f) {
    r.residualMedian = sampleMedian(res);
    std::vector<double> deviations;
    deviations.reserve(res.size());
    for (double v : res) deviations.push_back(std::fabs(v - r.residualMedian));
    const double madSpread = madToSigma * sampleMedian(deviations);
    // The MAD of a few dozen residuals can come out at half of sigma by
    // chance and then flags ordinary noise; the spread of the residuals
    // inside the MAD's band (which holds no outlier) confirms it.
    const double firstBand = outlierFactor * madSpread;
    double squares = 0.0;
    int inside = 0;
    for (double d : deviations) {
        if (d <= firstBand) {
            squares += d * d;
            ++inside;
        }
    }
    const double insideSpread = inside > 1 ? std::sqrt(squares / (inside - 1)) : 0.0;
    r.residualSpread = std::max(madSpread, insideSpread);
    // A stated repeatability counts in full where the readings' own spread is
    // known poorly; with enough degrees of freedom, up to a few times that
    // spread only, so that an overstated arm cannot hide a gross error.
    const bool spreadKnown = static_cast<int>(res.size()) - unknownCount >= minimumDegreesOfFreedom;
    const double stated =
        spreadKnown ? std::min(armSigma, statedNoiseOfSpread * r.residualSpread) : armSigma;
    f.noise = std::max({r.residualSpread, stated, noiseFloor});
    r.outlierThreshold = outlierFactor * f.noise;
    for (std::size_t i = 0; i < res.size(); ++i) {
        if (!(deviations[i] > r.outlierThreshold)) continue;
        if (r.outlierCount < VERRIN_CHECK_MAX_OUTLIERS) {
            r.outlierIndex[r.outlierCount] = static_cast<int>(i);
            r.outlierResidual[r.outlierCount] = res[i];
        }
        ++r.outlierCount;
    }
}

}  // namespace

struct ReadingsMemo::State {
    // The readings the poses were worked out from, as given.
    std::vector<ReadingRecord> readings;
    std::vector<Pose> poses;
    bool posesKnown = false;
    // The closed-form start's optimum of those poses, for the radii summed.
    bool optimumKnown = false;
    double radii = 0.0;
    bool optimumFound = false;
    Vector6 optimum = Vector6::Zero();
    int posesWorkedOut = 0;
    int optimaWorkedOut = 0;
};

ReadingsMemo::ReadingsMemo() : state_(std::make_unique<State>()) {}
ReadingsMemo::~ReadingsMemo() = default;
int ReadingsMemo::posesWorkedOut() const { return state_->posesWorkedOut; }
int ReadingsMemo::optimaWorkedOut() const { return state_->optimaWorkedOut; }

namespace {

bool sameBits(const void* a, const void* b, std::size_t size) {
    return size == 0 || std::memcmp(a, b, size) == 0;
}

// The poses of the readings: the memo's when it holds these readings, else
// worked out (into the memo, when there is one, or into own).
const std::vector<Pose>& posesFor(const ReadingRecord* readings, int count, ReadingsMemo* memo,
                                  std::vector<Pose>& own) {
    if (memo == nullptr) {
        own = posesOf(readings, count);
        return own;
    }
    ReadingsMemo::State& m = memo->state();
    const auto n = static_cast<std::size_t>(count);
    if (m.posesKnown && m.readings.size() == n &&
        sameBits(m.readings.data(), readings, n * sizeof(ReadingRecord))) {
        return m.poses;
    }
    // Worked out in full before the memo changes: nothing half-done is kept
    // if an allocation fails.
    std::vector<ReadingRecord> copy(readings, readings + n);
    std::vector<Pose> poses = posesOf(readings, count);
    m.posesKnown = false;
    m.optimumKnown = false;
    m.readings = std::move(copy);
    m.poses = std::move(poses);
    m.posesKnown = true;
    ++m.posesWorkedOut;
    return m.poses;
}

// linearisedOptimum of poses (those posesFor gave for memo), from the memo
// when it holds it for the same radii.
bool closedFormOptimum(const std::vector<Pose>& poses, double radii, ReadingsMemo* memo,
                       Vector6& x) {
    if (memo == nullptr) return linearisedOptimum(poses, radii, x);
    ReadingsMemo::State& m = memo->state();
    if (m.optimumKnown && sameBits(&m.radii, &radii, sizeof radii)) {
        x = m.optimum;
        return m.optimumFound;
    }
    const bool found = linearisedOptimum(poses, radii, x);
    m.radii = radii;
    m.optimumFound = found;
    m.optimum = x;
    m.optimumKnown = true;
    ++m.optimaWorkedOut;
    return found;
}

}  // namespace

void judge(const VerrinCheckInput& in, const Options& options, VerrinCheckResult& r,
           VerrinCheckFindings& f, ReadingsMemo* memo, Extent extent) {
    clear(r);
    f = VerrinCheckFindings{notANumber, notANumber, notANumber, VERRIN_CHECK_ANSWER_UNJUDGED,
                            0,          notANumber};
    const double armSigma =
        std::isfinite(options.armSigma) && options.armSigma > 0.0 ? options.armSigma : 0.0;
    const int n = in.readings != nullptr && in.count > 0 ? in.count : 0;
    r.readings = n;
    r.degreesOfFreedom = n - unknownCount;

    bool valid = std::isfinite(in.probeRadius) && in.probeRadius > 0.0 &&
                 std::isfinite(in.sphereRadius) && in.sphereRadius > 0.0 &&
                 std::isfinite(in.target) && in.target > 0.0 && n > 0;
    for (int i = 0; valid && i < n; ++i) valid = finite(in.readings[i]);
    if (!valid) r.reasons |= VERRIN_CHECK_INVALID_INPUT;
    if (r.degreesOfFreedom < minimumDegreesOfFreedom) r.reasons |= VERRIN_CHECK_TOO_FEW_READINGS;
    if (!(in.probeTwoSigma >= 0.0 && in.probeTwoSigma <= in.target)) {
        r.reasons |= VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET;
    }
    const bool answerFinite = finite(in.probe) && finite(in.sphere);
    if (!answerFinite) r.reasons |= VERRIN_CHECK_NO_OPTIMUM;
    if (in.timeLimitReached != 0) r.reasons |= VERRIN_CHECK_TIME_LIMIT_REACHED;
    if (!valid) {
        r.good = 0;
        return;
    }

    const double radii = in.probeRadius + in.sphereRadius;
    std::vector<Pose> ownPoses;
    const std::vector<Pose>& poses = posesFor(in.readings, n, memo, ownPoses);
    const ReadingsSize size = sizeOf(poses, radii);
    f.noiseFloor = noiseFloorOfScale * size.magnitude;
    std::vector<double> res;

    const Vector6 answer = unknowns(Vector3d(in.probe[0], in.probe[1], in.probe[2]),
                                    Vector3d(in.sphere[0], in.sphere[1], in.sphere[2]));
    if (answerFinite) {
        residuals(poses, answer, radii, res);
        r.rms = rmsOf(res);
    }

    // The second opinion: the solve from the library's answer, and from the
    // closed-form start of a calibration without starting values; the lower sum of
    // squares wins. A library stuck in a local minimum (touches from the top
    // only can leave it millimetres away) is not confirmed by its own basin.
    Vector6 optimum = answer;
    bool found = answerFinite && solveJoint(poses, radii, optimum);
    Vector6 fromStart;
    if (closedFormOptimum(poses, radii, memo, fromStart) &&
        (!found || sumOfSquares(poses, fromStart, radii) < sumOfSquares(poses, optimum, radii))) {
        optimum = fromStart;
        found = true;
    }
    if (found) {
        r.optimumFound = 1;
        r.reasons &= ~static_cast<unsigned>(VERRIN_CHECK_NO_OPTIMUM);
        if (!answerFinite) r.reasons |= VERRIN_CHECK_AWAY_FROM_OPTIMUM;
        for (int k = 0; k < 3; ++k) {
            r.optimumProbe[k] = optimum(k);
            r.optimumSphere[k] = optimum(k + 3);
        }
        residuals(poses, optimum, radii, res);
        r.optimumRms = rmsOf(res);
        if (extent == Extent::whole) {
            uncertainty(normalEquations(poses, optimum, radii), r.degreesOfFreedom, r);
            r.coverage = coverageOf(poses, optimum);
        }
        findOutliers(res, armSigma, f.noiseFloor, r, f);
    } else {
        r.reasons |= VERRIN_CHECK_NO_OPTIMUM;
        if (answerFinite) {
            if (extent == Extent::whole) r.coverage = coverageOf(poses, answer);
            findOutliers(res, armSigma, f.noiseFloor, r, f);
        }
    }
    if (extent != Extent::whole) return;
    if (std::isfinite(f.noise) && f.noise > 0.0) {
        f.targetToNoise = in.target / f.noise;
        if (std::isfinite(r.rms)) f.libraryRmsToNoise = r.rms / f.noise;
    }

    if (found && answerFinite) {
        const Vector3d d = answer.head<3>() - optimum.head<3>();
        r.distanceFromOptimum = d.norm();
        const Eigen::Map<const Eigen::Matrix<double, 6, 6, Eigen::RowMajor>> covariance(
            r.covariance);
        const Matrix3d probeBlock = covariance.topLeftCorner<3, 3>();
        if (probeBlock.allFinite()) {
            const Eigen::LDLT<Matrix3d> ldlt(probeBlock);
            if (ldlt.info() == Eigen::Success && ldlt.isPositive()) {
                const double squared = d.dot(ldlt.solve(d));
                if (std::isfinite(squared))
                    r.distanceStandardErrors = std::sqrt(std::max(0.0, squared));
            }
        }
        // Away: beyond the floor, and either beyond three standard errors or
        // with no standard error to measure by.
        if (r.distanceFromOptimum > awayFloor &&
            !(r.distanceStandardErrors <= awayStandardErrors)) {
            r.reasons |= VERRIN_CHECK_AWAY_FROM_OPTIMUM;
        }
    }

    // An answer that is no fit of the readings at all: not a number, an
    // offset far longer than the touches allow, or residuals larger than the
    // region the touches span.
    const bool diverged = !answerFinite ||
                          answer.head<3>().norm() > divergedOffsetOfExtent * size.extent ||
                          r.rms > size.extent;
    if (diverged) {
        r.reasons |= VERRIN_CHECK_DIVERGED;
        f.answer = VERRIN_CHECK_ANSWER_DIVERGED;
    } else if (found) {
        f.answer = (r.reasons & VERRIN_CHECK_AWAY_FROM_OPTIMUM) != 0 ? VERRIN_CHECK_ANSWER_AWAY
                                                                     : VERRIN_CHECK_ANSWER_AGREES;
    }
    // A target far above the noise judges nothing; only said where the noise
    // is known well enough to compare with.
    if (found && r.degreesOfFreedom >= minimumDegreesOfFreedom &&
        f.targetToNoise > loosestTargetToNoise) {
        r.reasons |= VERRIN_CHECK_TARGET_TOO_LOOSE;
    }

    if (!(r.conditionNumber <= maximumConditionNumber)) r.reasons |= VERRIN_CHECK_ILL_CONDITIONED;
    if (!(r.coverage.directionScatter >= minimumDirectionScatter) ||
        !(r.coverage.largestEmptyCone < maximumEmptyCone) ||
        !(r.coverage.orientationSpread >= minimumOrientationSpread)) {
        r.reasons |= VERRIN_CHECK_POOR_COVERAGE;
    }
    if (r.outlierCount > 0) r.reasons |= VERRIN_CHECK_OUTLIERS;
    if (!(r.probeExpandedUncertainty <= in.target)) {
        r.reasons |= VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET;
    }
    r.good = r.reasons == 0 ? 1 : 0;
}

bool startingValues(const ReadingRecord* readings, int count, double probeRadius,
                    double sphereRadius, double probe[3], double sphere[3], ReadingsMemo* memo) {
    if (readings == nullptr || count < unknownCount || !(probeRadius > 0.0) ||
        !(sphereRadius > 0.0) || !std::isfinite(probeRadius + sphereRadius)) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!finite(readings[i])) return false;
    }
    Vector6 x;
    std::vector<Pose> ownPoses;
    const std::vector<Pose>& poses = posesFor(readings, count, memo, ownPoses);
    if (!closedFormOptimum(poses, probeRadius + sphereRadius, memo, x)) return false;
    for (int k = 0; k < 3; ++k) {
        probe[k] = x(k);
        sphere[k] = x(k + 3);
    }
    return true;
}

}  // namespace verrin::check
