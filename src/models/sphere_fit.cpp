// The closed-form sphere fit: algebraic least squares of
// x^2 + y^2 + z^2 + D x + E y + F z + G = 0 over the probe-ball centres.
#include "models/sphere_model.h"
#include "numeric/linear_solver.h"

namespace verrin {
namespace {

// The fit's sums, accumulated point by point from 0.0 in pose order.
struct FitSums {
    double sx = 0.0, sy = 0.0, sz = 0.0;
    double sxx = 0.0, syy = 0.0, szz = 0.0, sxy = 0.0, sxz = 0.0, syz = 0.0;
    double sxxx = 0.0, syyy = 0.0, szzz = 0.0, sxyy = 0.0, sxzz = 0.0;
    double sxxy = 0.0, sxxz = 0.0, syzz = 0.0, syyz = 0.0;

    void add(const Vector3& point) {
        const double x = point.x;
        const double y = point.y;
        const double z = point.z;
        sx += x;
        sy += y;
        sz += z;
        sxx += x * x;
        syy += y * y;
        szz += z * z;
        sxy += x * y;
        sxz += x * z;
        syz += y * z;
        sxxx += x * x * x;
        syyy += y * y * y;
        szzz += z * z * z;
        sxyy += x * y * y;
        sxzz += x * z * z;
        sxxy += x * x * y;
        sxxz += x * x * z;
        syzz += y * z * z;
        syyz += y * y * z;
    }

    // Solves the normal equations for (D, E, F, G); false when they are
    // singular (points in one plane) and no solution was written.
    bool solve(int m, double solution[4]) const {
        const double matrix[16] = {
            sxx, sxy, sxz, sx,  //
            sxy, syy, syz, sy,  //
            sxz, syz, szz, sz,  //
            sx,  sy,  sz,  static_cast<double>(m),
        };
        const double rightSide[4] = {
            -sxxx - sxyy - sxzz,
            -sxxy - syyy - syzz,
            -sxxz - syyz - szzz,
            -sxx - syy - szz,
        };
        return solveFitSystem(matrix, rightSide, solution, 4);
    }
};

Vector3 centreOf(const double solution[4]) {
    return Vector3{solution[0] * -0.5, solution[1] * -0.5, solution[2] * -0.5};
}

// Poses the fit uses: of more than maxFitPoints, the first ones.
int fittedPoseCount(int n) { return n > SphereModel::maxFitPoints ? SphereModel::maxFitPoints : n; }

}  // namespace

bool SphereModel::fitSphereCentre(Vector3& centre) const {
    int n = getObservationCount();
    if (n < 5 || poses_ == nullptr) return false;
    n = fittedPoseCount(n);
    const int m = n - 1;
    FitSums sums;
    for (int i = 0; i < m; ++i) sums.add(tipPosition(poses_[i], probeOffset));
    double solution[4];
    if (!sums.solve(m, solution)) return false;
    centre = centreOf(solution);
    return true;
}

}  // namespace verrin
