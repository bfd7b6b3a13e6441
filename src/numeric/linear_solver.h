// Dense Gauss-Jordan solvers with complete pivoting for the small systems of
// the calibration (size 6 at most for the normal equations, 4 for the sphere
// fit). The right-hand side is carried as an extra row of the working array,
// so the system solved is transpose(A) * x = b; every matrix passed here is
// symmetric. A and b are never changed; x is written only on success.
#pragma once

namespace verrin {

// A as n row pointers. Returns 1 when solved, 0 when a pivot falls below 1e-24
// (or its working storage cannot be obtained).
int solveLinearSystem(const double* const* a, const double* b, double* x, int n);

// A as one row-major block of n * n. Returns 0 when solved; otherwise the
// number of elimination steps completed before the one that failed (pivot
// below 1e-25).
int solveFitSystem(const double* a, const double* b, double* x, int n);

// solveFitSystem for callers that must tell a singular system from a solved
// one (both can give 0 above): true when x was written.
bool solveFitSystemChecked(const double* a, const double* b, double* x, int n);

}  // namespace verrin
