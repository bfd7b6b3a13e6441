/*
 * Predicts how well the offset would be known after one more touch and ranks the possible touches
 * by it, with no refit. invertInformation gives the inverse the other functions work on, so it
 * must have returned true first. candidatesAt then pairs cells with attitudes and stores the row
 * each touch would add, and rankCandidates runs those rows through the update formulas. No state
 * is kept between calls. A Ranked entry names its touch by index, so the candidate list must stay
 * unchanged while the ranking is in use.
 */
#include "advisor/prediction.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace verrin::advisor {

namespace {

using Eigen::Matrix3d;
using Eigen::Vector3d;

constexpr double singularRatio = 1e-8;

double largestEigenvalue(const Matrix3d& m) {
    Eigen::SelfAdjointEigenSolver<Matrix3d> solver;
    solver.computeDirect(m, Eigen::EigenvaluesOnly);
    return solver.eigenvalues()(2);
}

}  // namespace

OffsetSpread offsetSpread(const Matrix6& inverse, double sigma) {
    Eigen::SelfAdjointEigenSolver<Matrix3d> solver;
    solver.computeDirect(inverse.topLeftCorner<3, 3>());
    OffsetSpread s;
    const Matrix3d block = inverse.topLeftCorner<3, 3>();
    s.u = coverageFactor * sigma * std::sqrt(std::max(0.0, block.trace()));
    // The solver returns eigenvalues in ascending order, so 2 - k puts the largest first; the
    // clamp stops a tiny negative from rounding reaching the root. Eigenvalues 0.01, 0.04 and 0.04
    // give semi-axes of 0.4, 0.4 and 0.2 sigma, while u is 2 sqrt(0.09) = 0.6 sigma.
    for (int k = 0; k < 3; ++k)
        s.axes(k) = coverageFactor * sigma * std::sqrt(std::max(0.0, solver.eigenvalues()(2 - k)));
    s.worst = solver.eigenvectors().col(2);
    // The sign of an eigenvector is arbitrary: the largest component positive.
    int k = 0;
    s.worst.cwiseAbs().maxCoeff(&k);
    if (s.worst(k) < 0.0) s.worst = -s.worst;
    return s;
}

bool invertInformation(const Matrix6& information, Matrix6& inverse) {
    if (!information.allFinite()) return false;
    Eigen::SelfAdjointEigenSolver<Matrix6> solver(information);
    if (solver.info() != Eigen::Success) return false;
    const auto& values = solver.eigenvalues();
    // Written as negated comparisons so that a NaN fails too. An all-zero matrix fails the first
    // test; with a largest eigenvalue of 50 the smallest must exceed 5e-7. On this and the earlier
    // failures inverse is left as it was.
    if (!(values(5) > 0.0) || !(values(0) > singularRatio * values(5))) return false;
    inverse = solver.eigenvectors() * values.cwiseInverse().asDiagonal() *
              solver.eigenvectors().transpose();
    return inverse.allFinite();
}

Matrix6 inverseAfter(const Matrix6& inverse, const Vector6& row) {
    // Because inverse is symmetric, v * v^T equals inverse * row * row^T * inverse, the
    // Sherman-Morrison numerator. For a positive definite inverse the denominator is above 1, so
    // the division cannot blow up.
    const Vector6 v = inverse * row;
    return inverse - v * v.transpose() / (1.0 + row.dot(v));
}

double uAfter(const Matrix6& inverse, const Vector6& row, double sigma) {
    return coverageFactor * sigma * std::sqrt(std::max(0.0, traceAfter(inverse, row)));
}

double worstAxisUAfter(const Matrix6& inverse, const Vector6& row, double sigma) {
    const Vector6 v = inverse * row;
    const Vector3d head = v.head<3>();
    const Matrix3d block =
        inverse.topLeftCorner<3, 3>() - head * head.transpose() / (1.0 + row.dot(v));
    return coverageFactor * sigma * std::sqrt(std::max(0.0, largestEigenvalue(block)));
}

double traceAfter(const Matrix6& inverse, const Vector6& row) {
    const Vector6 v = inverse * row;
    return inverse.topLeftCorner<3, 3>().trace() - v.head<3>().squaredNorm() / (1.0 + row.dot(v));
}

std::vector<Attitude> attitudes(const Reach& reach) {
    std::vector<Attitude> out;
    out.push_back(Attitude{0.0, 0.0, 0.0});
    std::vector<double> rolls;
    if (reach.maxRoll >= 90.0) {
        rolls = {0.0, 90.0, -90.0};
        if (reach.maxRoll >= 180.0) rolls.push_back(180.0);
    } else if (reach.maxRoll > 0.0) {
        rolls = {0.0, reach.maxRoll, -reach.maxRoll};
    } else {
        rolls = {0.0};
    }
    for (const double lean : {reach.maxLean / 2.0, reach.maxLean}) {
        // Skips a zero lean, which would only repeat the upright attitude already in the list. A
        // reach without lean therefore yields that single attitude, with no rolls; the default
        // reach yields 1 + 2 * 4 * 4 = 33.
        if (!(lean > 0.0)) continue;
        for (const double azimuth : {0.0, 90.0, 180.0, 270.0})
            for (const double roll : rolls) out.push_back(Attitude{lean, azimuth, roll});
    }
    return out;
}

std::vector<Candidate> candidatesAt(const StemFrame& frame, const std::vector<int>& cells,
                                    const Reach& reach, const Vector3d& offset) {
    const std::vector<Attitude> kinds = attitudes(reach);
    std::vector<Candidate> out;
    out.reserve(cells.size() * kinds.size());
    for (const int cell : cells) {
        // The cell is used directly as an index, so the caller must pass values from 0 to
        // cellCount - 1 and leave out the -1 that cellOf can return.
        const Vector3d n = tessellation().centres[static_cast<std::size_t>(cell)];
        for (const Attitude& a : kinds) {
            Candidate c;
            c.cell = cell;
            c.direction = n;
            c.attitude = a;
            c.rotation = linkRotation(frame, n, a, offset);
            // Offset half first, centre half second: the top left block and head<3>() used in the
            // update functions rely on this order.
            c.row << c.rotation.transpose() * n, -n;
            out.push_back(c);
        }
    }
    return out;
}

std::vector<Ranked> rankCandidates(const Matrix6& inverse, const std::vector<Candidate>& candidates,
                                   double sigma, int count, int lookahead) {
    // The best of each cell by the offset's total variance it leaves (the
    // trace of the offset block: the expected squared length of the offset's
    // error). Driving down the largest axis alone leaves the other two as
    // large at the stop; the trace takes all three down together.
    std::vector<Ranked> best;
    // Maps a cell to its place in best, -1 while it has none, so one pass finds each cell's best
    // attitude. On equal traces the earlier candidate stays.
    std::vector<int> slot(static_cast<std::size_t>(cellCount), -1);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double t = traceAfter(inverse, candidates[i].row);
        if (!std::isfinite(t)) continue;
        int& s = slot[static_cast<std::size_t>(candidates[i].cell)];
        if (s < 0) {
            s = static_cast<int>(best.size());
            best.push_back(Ranked{static_cast<int>(i), 0.0, -1.0, t, t});
        } else if (t < best[static_cast<std::size_t>(s)].trace) {
            best[static_cast<std::size_t>(s)] = Ranked{static_cast<int>(i), 0.0, -1.0, t, t};
        }
    }
    const auto byTrace = [](const Ranked& a, const Ranked& b) {
        // The candidate index settles equal traces, so the order does not depend on how std::sort
        // treats ties.
        return a.trace < b.trace || (a.trace == b.trace && a.candidate < b.candidate);
    };
    std::sort(best.begin(), best.end(), byTrace);

    const int look = std::min(lookahead, static_cast<int>(best.size()));
    for (int k = 0; k < look; ++k) {
        Ranked& r = best[static_cast<std::size_t>(k)];
        const Matrix6 after =
            inverseAfter(inverse, candidates[static_cast<std::size_t>(r.candidate)].row);
        double second = std::numeric_limits<double>::infinity();
        std::size_t next = candidates.size();
        // The second touch is sought among all candidates, including the first touch itself and
        // its cell.
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const double t = traceAfter(after, candidates[i].row);
            if (t < second) {
                second = t;
                next = i;
            }
        }
        r.twoStepTrace = std::isfinite(second) ? second : r.trace;
        r.twoStep = next < candidates.size() ? uAfter(after, candidates[next].row, sigma) : -1.0;
    }
    // Only the looked-ahead entries are reordered; those behind them keep their one-step order.
    // This must come before the cut to count: with count 1 and lookahead 4, the fourth best single
    // touch can still be the one returned.
    std::stable_sort(best.begin(), best.begin() + look, [](const Ranked& a, const Ranked& b) {
        return a.twoStepTrace < b.twoStepTrace ||
               (a.twoStepTrace == b.twoStepTrace && a.trace < b.trace);
    });
    if (static_cast<int>(best.size()) > count) best.resize(static_cast<std::size_t>(count));
    for (Ranked& r : best) {
        const Vector6& row = candidates[static_cast<std::size_t>(r.candidate)].row;
        r.u = uAfter(inverse, row, sigma);
        r.worstAxisU = worstAxisUAfter(inverse, row, sigma);
        // An entry behind the lookahead still carries the -1 marker and gets its one-step U
        // instead.
        if (!(r.twoStep >= 0.0)) r.twoStep = r.u;
    }
    return best;
}

}  // namespace verrin::advisor
