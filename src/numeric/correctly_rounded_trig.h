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
// How many calls the quick phase could not decide (one or both results) and
// handed to the double-word evaluation, since the program started.
unsigned long long quickFallThroughCount();

// The quick phase's double-words of sin x and cos x before rounding, and
// whether its rounding test accepted each; applies is false where the phase
// does not run (|x| < 2^-27, |x| >= 2048, not finite). Its error is within
// quickRelativeBound() |value| + quickAbsoluteBoundOfReduction() wherever the
// header comment's analysis holds; the tests check that against MPFR.
struct QuickPhase {
    bool applies = false;
    double sinHi = 0.0;
    double sinLo = 0.0;
    double cosHi = 0.0;
    double cosLo = 0.0;
    bool sinRounds = false;
    bool cosRounds = false;
};
QuickPhase quickPhase(double x);
double quickRelativeBound();
double quickAbsoluteBoundOfReduction();
// Both through the double-word evaluation (and the exact path where it cannot
// decide), skipping the quick phase.
void withoutQuickPhase(double x, double& sine, double& cosine);
// Both through the exact path only, skipping the double-word evaluation: the
// tests check that it agrees with the fast path and with MPFR.
double exactSin(double x);
double exactCos(double x);
}  // namespace trig_detail

}  // namespace verrin
