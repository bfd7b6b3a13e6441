#include "cone_seat/cone_seat.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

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

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr Vec3 nanVector{notANumber, notANumber, notANumber};

struct Pose {
    Vector3d position;
    Matrix3d rotation;
};

bool finite(const ReadingRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
           std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3);
}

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
    s.x.setConstant(notANumber);
    Eigen::HouseholderQR<Eigen::MatrixXd> qr(a);
    const Eigen::VectorXd qtb = qr.householderQ().adjoint() * b;
    const Eigen::MatrixXd r =
        qr.matrixQR().topRows(pivotUnknownCount).triangularView<Eigen::Upper>();
    // Coordinates near the largest double overflow in the reflections.
    if (!r.allFinite() || !qtb.allFinite()) return s;
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(r, Eigen::ComputeFullU | Eigen::ComputeFullV);
    s.singularValues = svd.singularValues();
    s.v = svd.matrixV();
    const double largest = s.singularValues(0);
    const Vector6 utb = svd.matrixU().transpose() * qtb.head<pivotUnknownCount>();
    Vector6 scaled = Vector6::Zero();
    for (int k = 0; k < pivotUnknownCount; ++k) {
        if (largest > 0.0 && s.singularValues(k) > pivotRankTolerance * largest) {
            scaled(k) = utb(k) / s.singularValues(k);
            ++s.rank;
        }
    }
    s.x = s.v * scaled;
    return s;
}

double distanceOf(const Pose& p, const Vector6& x) {
    return (p.rotation * x.head<3>() + p.position - x.tail<3>()).norm();
}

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
    Random random(options.seed);
    std::vector<int> best;
    double bestSum = infinity;
    int needed = ransacMaximumTrials;
    trials = 0;
    std::vector<int> agreeing;
    for (int trial = 0; trial < needed && trial < ransacMaximumTrials; ++trial) {
        ++trials;
        int pick[3];
        drawThree(random, n, pick);
        const LinearSolution s = solveLinear(poses, {pick[0], pick[1], pick[2]});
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
        if (agreeing.size() > best.size() || (agreeing.size() == best.size() && sum < bestSum)) {
            best = agreeing;
            bestSum = sum;
            // Trials for the confidence with the inlier fraction seen so far.
            const double good = static_cast<double>(best.size()) / n;
            const double allGood = good * good * good;
            if (allGood >= 1.0) {
                needed = ransacMinimumTrials;
            } else if (allGood > 0.0) {
                const double t = std::log(1.0 - ransacConfidence) / std::log(1.0 - allGood);
                needed = std::clamp(static_cast<int>(std::ceil(t)), ransacMinimumTrials,
                                    ransacMaximumTrials);
            }
        }
    }
    if (best.size() < static_cast<std::size_t>(pivotSolvableReadings)) best.clear();
    return best;
}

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
        default:
            return "unknown";
    }
}

std::vector<unsigned> coneSeatReasonBits(unsigned reasons) {
    std::vector<unsigned> bits;
    for (unsigned bit = 1; bit != 0; bit <<= 1) {
        if (reasons & bit) bits.push_back(bit);
    }
    return bits;
}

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
    if (!allFinite(readings) || (options.robust && !(options.ransacThreshold > 0.0))) {
        result.reasons |= reasonInvalidInput;
        return result;
    }
    if (result.readings < pivotMinimumReadings) result.reasons |= reasonTooFewReadings;
    if (result.readings < pivotSolvableReadings) return result;

    std::vector<Pose> poses;
    poses.reserve(readings.size());
    for (const ReadingRecord& r : readings) poses.push_back(poseOf(r));

    std::vector<int> used(readings.size());
    for (std::size_t i = 0; i < used.size(); ++i) used[i] = static_cast<int>(i);
    if (options.robust) {
        std::vector<int> kept = consensus(poses, options, result.ransacTrials);
        if (kept.empty()) {
            result.reasons |= reasonNoConsensus;
        } else {
            // One refinement: the readings within the threshold of the least-
            // squares fit of the consensus.
            const LinearSolution s = solveLinear(poses, kept);
            std::vector<int> refined;
            for (int i : used) {
                if (distanceOf(poses[static_cast<std::size_t>(i)], s.x) <=
                    options.ransacThreshold) {
                    refined.push_back(i);
                }
            }
            if (refined.size() >= static_cast<std::size_t>(pivotSolvableReadings)) kept = refined;
            used = kept;
        }
        std::vector<bool> isKept(readings.size(), false);
        for (int i : used) isKept[static_cast<std::size_t>(i)] = true;
        for (std::size_t i = 0; i < isKept.size(); ++i) {
            if (!isKept[i]) result.dropped.push_back(static_cast<int>(i));
        }
        result.kept = used;
        if (used.size() < static_cast<std::size_t>(pivotMinimumReadings)) {
            result.reasons |= reasonTooFewReadings;
        }
    }
    result.used = static_cast<int>(used.size());

    const LinearSolution s = solveLinear(poses, used);
    for (int k = 0; k < pivotUnknownCount; ++k) result.singularValues[k] = s.singularValues(k);
    result.rank = s.rank;
    if (!s.x.allFinite()) {
        result.reasons |= reasonInvalidInput;
        return result;
    }
    result.solved = true;
    result.probe = vec(s.x.head<3>());
    result.seat = vec(s.x.tail<3>());
    const double smallest = s.singularValues(pivotUnknownCount - 1);
    result.conditionNumber =
        s.rank == pivotUnknownCount ? s.singularValues(0) / smallest : infinity;
    if (s.rank < pivotUnknownCount) {
        result.reasons |= reasonRankDeficient;
    } else if (!(result.conditionNumber <= pivotMaximumConditionNumber)) {
        result.reasons |= reasonIllConditioned;
    }

    result.deviations.resize(readings.size());
    for (std::size_t i = 0; i < poses.size(); ++i) result.deviations[i] = distanceOf(poses[i], s.x);
    std::vector<double> usedDistances;
    usedDistances.reserve(used.size());
    double sum = 0.0;
    result.maxDeviation = 0.0;
    for (int i : used) {
        const double d = result.deviations[static_cast<std::size_t>(i)];
        usedDistances.push_back(d);
        sum += d * d;
        if (d > result.maxDeviation || result.maxDeviationIndex < 0) {
            result.maxDeviation = d;
            result.maxDeviationIndex = i;
        }
    }
    const double n = static_cast<double>(used.size());
    result.rms = std::sqrt(sum / n);
    result.rmsComponents = std::sqrt(sum / (3.0 * n));

    // Covariance sigma^2 (A^T A)^-1 = sigma^2 V S^-2 V^T, sigma^2 = sum of
    // squares / (3N - 6).
    const int dof = 3 * result.used - pivotUnknownCount;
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
    return result;
}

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
    return result;
}

}  // namespace verrin::analysis
