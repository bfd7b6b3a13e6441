// Sine and cosine rounded to the nearest double, for every double argument.
//
// The C runtimes' sine and cosine differ in the last bits (glibc against the
// x87 fsincos of MinGW's runtime), so a pose converted on Linux and on Windows
// gave different rotations; correctly rounded results are unique, so the same
// argument gives the same bits everywhere. The functions use integer and IEEE
// double arithmetic only (no libm trigonometry), and that arithmetic is the
// same on both targets (SSE2 doubles, no contraction).
//
// NaN and infinities give NaN (x - x: an infinity gives the default NaN, a NaN
// comes back quiet with its sign), as glibc does.
#pragma once

namespace verrin {

double correctlyRoundedSin(double x);
double correctlyRoundedCos(double x);
// Both at once, sharing the argument reduction.
void correctlyRoundedSinCos(double x, double& sine, double& cosine);

namespace trig_detail {
// How often the rounding test of the double-word evaluation failed and the
// exact path decided, since the program started (for the tests' reports).
unsigned long long slowPathCount();
// Both through the exact path only, skipping the double-word evaluation: the
// tests check that it agrees with the fast path and with MPFR.
double exactSin(double x);
double exactCos(double x);
}  // namespace trig_detail

}  // namespace verrin
