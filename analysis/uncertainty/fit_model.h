// The joint fit the uncertainty works on, of its own (the check's solve is
// not reached into): for every reading |t_i + R_i p - c| = rho, the unknowns
// x = (p, c), rho the radius sum. J's row of a reading is (n^T R, -n^T) with
// n the unit vector from the centre to the ball centre; the residual's
// second derivative is B^T (I - n n^T) B / |d| with B = [R, -I].
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "verrin/verrin.h"

namespace verrin::uncertainty {

using Eigen::Matrix3d;
using Eigen::Vector3d;
using Matrix6 = Eigen::Matrix<double, 6, 6>;
using Vector6 = Eigen::Matrix<double, 6, 1>;

struct Pose {
    Vector3d position;
    Matrix3d rotation;
};

// R = Rz(a) Rx(b) Rz(c), degrees, as the calibration library builds it.
Matrix3d rotationFromAngles(double a, double b, double c);
std::vector<Pose> posesOf(const ReadingRecord* readings, int count);

// The ball centre minus the sphere centre of a pose at x.
inline Vector3d separation(const Pose& pose, const Vector6& x) {
    return pose.position + pose.rotation * x.head<3>() - x.tail<3>();
}

// J's row of a pose whose separation is d (zero for a ball centre on the
// sphere centre, which has no direction).
inline Vector6 jacobianRow(const Pose& pose, const Vector3d& d, double distance) {
    Vector6 row;
    if (!(distance > 0.0)) return Vector6::Zero();
    const Vector3d n = d / distance;
    row << pose.rotation.transpose() * n, -n;
    return row;
}

struct Normal {
    Matrix6 jtj = Matrix6::Zero();
    Vector6 jte = Vector6::Zero();
    double sumOfSquares = 0.0;
};

// J^T J, J^T e and the sum of squares at x, leaving out reading skip (-1: none).
Normal normalEquations(const std::vector<Pose>& poses, const Vector6& x, double rho, int skip = -1);

// The full Hessian of half the sum of squares, J^T J + sum e_i d2e_i, at x.
Matrix6 hessian(const std::vector<Pose>& poses, const Vector6& x, double rho);
// The part of it of one pose.
Matrix6 hessianOf(const Pose& pose, const Vector6& x, double rho);

void residuals(const std::vector<Pose>& poses, const Vector6& x, double rho,
               std::vector<double>& out);

// Gauss-Newton from x, halving a step that raises the sum of squares, until a
// step moves no unknown by more than stepTolerance. Returns false when it
// ends anywhere not finite or does not settle in maximumIterations.
bool refit(const std::vector<Pose>& poses, double rho, Vector6& x, int skip = -1,
           double stepTolerance = 1e-11, int maximumIterations = 60);

// The fit with the radius sum a seventh unknown, from x and rho: the radius
// sum the readings alone tell and its standard uncertainty (NaN when the
// readings do not fix it).
struct RadiusFit {
    bool found = false;
    double rho = 0.0;
    double standardUncertainty = 0.0;
};
RadiusFit fitRadius(const std::vector<Pose>& poses, const Vector6& x, double rho);

}  // namespace verrin::uncertainty
