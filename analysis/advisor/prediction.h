// The linearised prediction the advisor ranks touches by. The information of
// the readings about the six unknowns (offset, centre) is J^T J; its inverse
// times sigma^2 is their covariance, whose 3 x 3 block of the offset gives U
// (below) and the k = 2 ellipsoid's semi-axes, twice sigma times the square
// roots of its eigenvalues. A touch not yet taken adds its row j = (R^T n, -n) to J, and
// (J^T J + j j^T)^-1 follows from the inverse by Sherman-Morrison, so a
// candidate costs a few dozen operations and no refit; no reading is made up.
//
// The figure the advisor stops on is the expanded uncertainty of the offset's
// error as a whole, U = k sigma sqrt(trace) with k = 2: the trace of the
// offset's block is the expected squared length of its error, so U is twice
// its root mean square length whatever the shape of the ellipsoid. The
// largest semi-axis alone, k sigma sqrt(largest eigenvalue), lets a set whose
// three axes are all near it stop with an error longer than a set with one
// long axis and two short ones.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "advisor/attitude.h"
#include "advisor/tessellation.h"
#include "uncertainty/fit_model.h"

namespace verrin::advisor {

using uncertainty::Matrix6;
using uncertainty::Vector6;

inline constexpr double coverageFactor = 2.0;

// The offset's U (of its error as a whole), its k = 2 ellipsoid's semi-axes
// and the direction of the largest for a covariance of the unknowns in units
// of sigma^2.
struct OffsetSpread {
    double u = 0.0;                                  // k sigma sqrt(trace)
    Eigen::Vector3d axes = Eigen::Vector3d::Zero();  // k sigma sqrt(eigenvalue), largest first
    Eigen::Vector3d worst = Eigen::Vector3d::UnitX();
    double worstAxisU() const { return axes(0); }
};
OffsetSpread offsetSpread(const Matrix6& inverse, double sigma);

// (J^T J)^-1; false when J^T J is singular to working precision (its
// smallest eigenvalue below 1e-8 of its largest, a condition number of J
// above 1e4): some combination of the
// unknowns is not fixed by the touches.
bool invertInformation(const Matrix6& information, Matrix6& inverse);

// The trace of the offset block (units of sigma^2) once row is added: the
// expected squared length of the offset's error over sigma^2.
double traceAfter(const Matrix6& inverse, const Vector6& row);
// The inverse once row is added (Sherman-Morrison).
Matrix6 inverseAfter(const Matrix6& inverse, const Vector6& row);
// U (k sigma sqrt(trace)) once row is added.
double uAfter(const Matrix6& inverse, const Vector6& row, double sigma);
// The largest semi-axis once row is added, without forming the whole new
// inverse.
double worstAxisUAfter(const Matrix6& inverse, const Vector6& row, double sigma);

// One touch the advisor may suggest.
struct Candidate {
    int cell = -1;
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    Attitude attitude;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Vector6 row = Vector6::Zero();
};

struct Reach {
    double maxLean = 90.0;
    double maxRoll = 180.0;
};

// The leans, lean azimuths and rolls tried at each cell: 0, half the largest
// lean and the largest; azimuths every 90 degrees (one for lean 0, where it
// means nothing); rolls 0, +-90 and 180 within the largest roll, or +-the
// largest roll when it is below 90.
std::vector<Attitude> attitudes(const Reach& reach);

// The candidates at the given cells for an offset (link frame) estimate.
std::vector<Candidate> candidatesAt(const StemFrame& frame, const std::vector<int>& cells,
                                    const Reach& reach, const Eigen::Vector3d& offset);

struct Ranked {
    int candidate = -1;
    double u = 0.0;             // U (k sigma sqrt(trace)) once this touch is added
    double worstAxisU = 0.0;    // the largest semi-axis once this touch is added
    double twoStep = 0.0;       // U once it and the touch after it the lookahead chose are added
    double trace = 0.0;         // the offset block's trace once this touch is added
    double twoStepTrace = 0.0;  // and once the best touch after it is added too
};

// The best candidate of each cell by the offset's total variance (trace) it
// leaves, best first; the first lookahead of them are then put in the order of
// the trace the best pair starting with each leaves, which keeps a touch whose worth shows only
// with the next one (the other side of a poorly fixed direction) from being passed over.
std::vector<Ranked> rankCandidates(const Matrix6& inverse, const std::vector<Candidate>& candidates,
                                   double sigma, int count, int lookahead = 4);

}  // namespace verrin::advisor
