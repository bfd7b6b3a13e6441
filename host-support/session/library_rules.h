// What the programs must know of the library that its exports do not tell: how
// long its solves may run, when it refits the sphere, and the IDs of its
// instruction strings. Each value mirrors the library at the place named
// beside it; tests/host-support/library_rules_test.cpp holds them against the
// library's core, so that a change there fails a test rather than a report.
#pragma once

#include <array>
#include <cstddef>

#include "verrin/verrin_resources.h"

namespace verrin::tools {

// KovaSetProbeLogFileName and KovaSetSphereLogFileName keep the first 255
// bytes of a name and drop the rest without a word, so a longer name would
// log somewhere else than asked: the tools refuse one.
inline constexpr std::size_t longestLogFileName = 255;

// runCalibration (src/calibration/calibration_driver.cpp): each pass's probe
// solve runs with a limit of schedule::timeLimitMs (calibration_run.h, 5000 ms) ...
inline constexpr double probeSolveTimeLimitSeconds = 5.0;
// ... and once a pass refines (solves with nested sphere solves), that solve,
// the later ones and the last sphere solve with schedule::refinedTimeLimitMs
// (10000 ms).
inline constexpr double refinedSolveTimeLimitSeconds = 10.0;
// The shortest of them. A calibration takes milliseconds; one that lasts this
// long has had a solve end at its limit rather than by its own tests, so its
// result depends on the machine's speed.
inline constexpr double shortestSolveTimeLimitSeconds = probeSolveTimeLimitSeconds;

// runCalibration again (refinementError, passLimitAtStart): a pass whose
// probe two sigma ends below this refines, and the run then ends within 20
// passes; while every pass stays at or above it and above the target, the run
// goes through all of passLimitWhilePoor passes, each solve up to its limit.
inline constexpr double refinementTwoSigma = 0.1;
inline constexpr int passLimitWhilePoor = 25;

// runCalibration again (schedule::finalSphereSolveTargetFactor): the last sphere
// solve runs only when the probe fit's two sigma ends below this many times
// the target; without it the sphere's getters keep -1 and zeros.
inline constexpr double finalSphereSolveTargetFactor = 10.0;

// What a two-sigma getter (KovaGetCurrentProbe2Sigma, ...2Sigma) gives for a
// fit whose solve failed or did not run (LeastSquaresModel's twoSigma_ before
// a pass, SolveSummary::result() of a failed solve: noTwoSigma in
// src/numeric/solve_control.h). The tools
// read it once into an empty optional (twoSigmaFromLibrary) and write it back
// only where the reports show the library's number.
inline constexpr double noTwoSigma = -1.0;

// The header strings of the six instruction groups, group 1 first
// (verrin_resources.h, the string table of resources/verrin.rc). A step's
// string is its row of VERRIN_STEP_PICTURES.
inline constexpr std::array<int, 6> instructionGroupHeaderIds = {
    VERRIN_IDS_TOP_HEADER,  VERRIN_IDS_DOWN_HEADER,   VERRIN_IDS_SIDES_HEADER,
    VERRIN_IDS_ENDS_HEADER, VERRIN_IDS_NORMAL_HEADER, VERRIN_IDS_BOTTOM_HEADER,
};

}  // namespace verrin::tools
