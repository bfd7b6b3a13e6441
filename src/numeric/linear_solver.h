// Dense Gauss-Jordan solvers with complete pivoting for the small systems of
// the calibration (size 6 at most for the normal equations, 4 for the sphere
// fit). The right-hand side is carried as an extra row of the working array,
// so the system solved is transpose(A) * x = b; every matrix passed here is
// symmetric. A and b are never changed; x is written only on success.
#pragma once

namespace verrin {

// Both return true when they solved the system and wrote x; false, leaving x
// as it was, when a pivot falls below their floor (or, for systems larger
// than the stack holds, no working storage could be obtained). An empty
// system counts as solved.

// A as n row pointers; pivots below 1e-24 fail.
bool solveLinearSystem(const double* const* a, const double* b, double* x, int n);

// A as one row-major block of n * n; pivots below 1e-25 fail.
bool solveFitSystem(const double* a, const double* b, double* x, int n);

}  // namespace verrin
