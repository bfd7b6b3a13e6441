/*
 * Fits one point fixed in the moving frame and one fixed centre to a set of poses, so that their
 * distance matches a radius sum. Readings become poses first. Each solver pass turns the poses
 * into normal equations at the current unknowns, solves for a step and shortens it while the sum
 * of squares rises. The same scheme runs with the radius sum held or as a seventh unknown. No
 * state outlives a call, so threads may share the poses.
 */
#include "uncertainty/fit_model.h"

#include <cmath>
#include <limits>

namespace verrin::uncertainty {

namespace {

constexpr double radiansPerDegree = 0.017453292519943295;
// Thirty halvings shrink a step to 2^-30, about 1e-9 of its first length.
constexpr int halvings = 30;

}  // namespace

// The turn by c acts first and the turn by a last. With b = 0 the two Z turns add up: 30, 0, 60
// gives the same matrix as 90, 0, 0.
Matrix3d rotationFromAngles(double a, double b, double c) {
    return (Eigen::AngleAxisd(a * radiansPerDegree, Vector3d::UnitZ()) *
            Eigen::AngleAxisd(b * radiansPerDegree, Vector3d::UnitX()) *
            Eigen::AngleAxisd(c * radiansPerDegree, Vector3d::UnitZ()))
        .toRotationMatrix();
}

// The count must not be negative, since it is cast to an unsigned size for the reservation.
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

Normal normalEquations(const std::vector<Pose>& poses, const Vector6& x, double rho, int skip) {
    Normal normal;
    for (std::size_t i = 0; i < poses.size(); ++i) {
        if (static_cast<int>(i) == skip) continue;
        const Vector3d d = separation(poses[i], x);
        const double distance = d.norm();
        const double e = distance - rho;
        const Vector6 row = jacobianRow(poses[i], d, distance);
        // Only the lower triangle is accumulated here; the mirroring after the loop gives callers
        // the full symmetric matrix.
        normal.jtj.selfadjointView<Eigen::Lower>().rankUpdate(row);
        normal.jte += e * row;
        normal.sumOfSquares += e * e;
    }
    normal.jtj = normal.jtj.selfadjointView<Eigen::Lower>();
    return normal;
}

Matrix6 hessianOf(const Pose& pose, const Vector6& x, double rho) {
    const Vector3d d = separation(pose, x);
    const double distance = d.norm();
    // Zero here matches the zero row of jacobianRow and the pose thirdOrder passes over, so
    // leaveOneOut subtracts just what that pose had added.
    if (!(distance > 0.0)) return Matrix6::Zero();
    const Vector6 row = jacobianRow(pose, d, distance);
    const Vector3d n = d / distance;
    Eigen::Matrix<double, 3, 6> b;
    b << pose.rotation, -Matrix3d::Identity();
    const Matrix3d projector = Matrix3d::Identity() - n * n.transpose();
    // The second term is the curvature of the distance across n, weighted by the residual. With
    // distance 99 and rho 100 the weight is -1/99, so a pose inside the radius lowers the Hessian
    // below J^T J.
    return row * row.transpose() + ((distance - rho) / distance) * (b.transpose() * projector * b);
}

Matrix6 hessian(const std::vector<Pose>& poses, const Vector6& x, double rho) {
    Matrix6 h = Matrix6::Zero();
    for (const Pose& p : poses) h += hessianOf(p, x, rho);
    return h;
}

void residuals(const std::vector<Pose>& poses, const Vector6& x, double rho,
               std::vector<double>& out) {
    out.resize(poses.size());
    for (std::size_t i = 0; i < poses.size(); ++i) out[i] = separation(poses[i], x).norm() - rho;
}

// x is overwritten as the iteration goes, also when false is returned, so a caller that needs its
// start must keep a copy.
bool refit(const std::vector<Pose>& poses, double rho, Vector6& x, int skip, double stepTolerance,
           int maximumIterations) {
    if (!x.allFinite()) return false;
    Normal normal = normalEquations(poses, x, rho, skip);
    for (int iteration = 0; iteration < maximumIterations; ++iteration) {
        const Eigen::LDLT<Matrix6> ldlt(normal.jtj);
        if (ldlt.info() != Eigen::Success) return false;
        Vector6 step = -ldlt.solve(normal.jte);
        if (!step.allFinite()) return false;
        Vector6 next = x + step;
        Normal there = normalEquations(poses, next, rho, skip);
        // The negated comparison also halves a step whose sum is NaN. The relative 1e-12 keeps
        // rounding near the optimum from rejecting a good step: a sum of 4 may become
        // 4.000000000004.
        for (int h = 0;
             h < halvings && !(there.sumOfSquares <= normal.sumOfSquares * (1.0 + 1e-12) + 1e-300);
             ++h) {
            step *= 0.5;
            next = x + step;
            there = normalEquations(poses, next, rho, skip);
        }
        x = next;
        // The equations at the accepted point carry over, so a pass without halving evaluates the
        // poses just once.
        normal = there;
        if (!x.allFinite() || !std::isfinite(normal.sumOfSquares)) return false;
        if (step.lpNorm<Eigen::Infinity>() <= stepTolerance) return true;
    }
    return false;
}

RadiusFit fitRadius(const std::vector<Pose>& poses, const Vector6& start, double rhoStart) {
    using Matrix7 = Eigen::Matrix<double, 7, 7>;
    using Vector7 = Eigen::Matrix<double, 7, 1>;
    RadiusFit fit;
    const int n = static_cast<int>(poses.size());
    // Seven unknowns need at least eight readings, or the n - 7 below would not be positive.
    if (n <= 7) return fit;
    Vector7 y;
    y << start, rhoStart;
    auto normalOf = [&poses](const Vector7& v, Matrix7& jtj, Vector7& jte) {
        jtj.setZero();
        jte.setZero();
        double sum = 0.0;
        const Vector6 x = v.head<6>();
        for (const Pose& p : poses) {
            const Vector3d d = separation(p, x);
            const double distance = d.norm();
            const double e = distance - v(6);
            Vector7 row;
            // The residual is distance minus rho, so its derivative in the seventh unknown is -1.
            row << jacobianRow(p, d, distance), -1.0;
            jtj += row * row.transpose();
            jte += e * row;
            sum += e * e;
        }
        return sum;
    };
    Matrix7 jtj;
    Vector7 jte;
    double sum = normalOf(y, jtj, jte);
    bool settled = false;
    for (int iteration = 0; iteration < 60 && !settled; ++iteration) {
        const Eigen::LDLT<Matrix7> ldlt(jtj);
        if (ldlt.info() != Eigen::Success) return fit;
        Vector7 step = -ldlt.solve(jte);
        if (!step.allFinite()) return fit;
        Matrix7 nextJtj;
        Vector7 nextJte;
        double nextSum = normalOf(y + step, nextJtj, nextJte);
        for (int h = 0; h < halvings && !(nextSum <= sum * (1.0 + 1e-12) + 1e-300); ++h) {
            step *= 0.5;
            nextSum = normalOf(y + step, nextJtj, nextJte);
        }
        y += step;
        jtj = nextJtj;
        jte = nextJte;
        sum = nextSum;
        settled = step.lpNorm<Eigen::Infinity>() <= 1e-11;
    }
    if (!settled || !y.allFinite()) return fit;
    const Eigen::SelfAdjointEigenSolver<Matrix7> eigen(jtj);
    const auto values = eigen.eigenvalues();
    fit.found = true;
    fit.rho = y(6);
    // Eigenvalues come in ascending order. The fit still counts as found here, but the NaN makes
    // the contradiction test in evaluate come out false.
    if (!(values(0) > values(6) * 1e-24)) {
        fit.standardUncertainty = std::numeric_limits<double>::quiet_NaN();
        return fit;
    }
    const Matrix7 inverse = eigen.eigenvectors() * values.cwiseInverse().asDiagonal() *
                            eigen.eigenvectors().transpose();
    // Residual variance times the radius sum's diagonal entry: a sum of 0.0012 over 19 readings
    // gives 0.0001, and with an entry of 0.25 the result is 0.005.
    fit.standardUncertainty = std::sqrt(std::max(0.0, sum / (n - 7) * inverse(6, 6)));
    return fit;
}

}  // namespace verrin::uncertainty
