// The layouts of the records of verrin_analysis.h, fixed for callers built by
// other compilers: every field at the same offset in 32-bit Windows (MinGW,
// MSVC) and 64-bit builds, no padding the compiler could choose differently.
// Only VerrinPoseConversion holds pointers and so differs between the two.
#pragma once

#include <cstddef>

#include "verrin/verrin_analysis.h"

// A field added, widened or moved in the public header shifts what already built callers read, so
// a changed number here is a changed interface, not a constant to update until the build passes.
static_assert(sizeof(VerrinCheckOptions) == 8);
// Three doubles fill bytes 0 to 24, then answer and one more four-byte field share the slot from
// 24 to 32, which puts libraryRmsToNoise on a multiple of 8. judge() fills this record by
// position, so the field order matters there too.
static_assert(sizeof(VerrinCheckFindings) == 40);
static_assert(offsetof(VerrinCheckFindings, answer) == 24);
static_assert(offsetof(VerrinCheckFindings, libraryRmsToNoise) == 32);

static_assert(sizeof(VerrinPivotOptions) == 16);
static_assert(offsetof(VerrinPivotOptions, threshold) == 0);
static_assert(offsetof(VerrinPivotOptions, seed) == 8);
static_assert(offsetof(VerrinPivotOptions, robust) == 12);

static_assert(sizeof(VerrinConeSeatReading) == 16);
static_assert(offsetof(VerrinConeSeatReading, used) == 8);
static_assert(offsetof(VerrinConeSeatReading, outlier) == 12);

// The size stays a multiple of 8 so that the doubles remain aligned in an array of these records.
static_assert(sizeof(VerrinPivotResult) == 248);
static_assert(offsetof(VerrinPivotResult, probe) == 24);
static_assert(offsetof(VerrinPivotResult, seat) == 48);
static_assert(offsetof(VerrinPivotResult, rms) == 72);
// The index and the count at 96 and 100 together fill one eight-byte slot. One int alone would
// leave four bytes before singularValues, which an ABI that aligns doubles to 4 would not insert.
static_assert(offsetof(VerrinPivotResult, maxDeviationIndex) == 96);
static_assert(offsetof(VerrinPivotResult, deviationCount) == 100);
// 152 - 104 = 48 bytes, room for six doubles.
static_assert(offsetof(VerrinPivotResult, singularValues) == 104);
static_assert(offsetof(VerrinPivotResult, conditionNumber) == 152);
static_assert(offsetof(VerrinPivotResult, probeStandardError) == 160);
static_assert(offsetof(VerrinPivotResult, seatStandardError) == 184);
static_assert(offsetof(VerrinPivotResult, outlierThreshold) == 208);
static_assert(offsetof(VerrinPivotResult, outlierCount) == 216);
static_assert(offsetof(VerrinPivotResult, robust) == 220);
static_assert(offsetof(VerrinPivotResult, ransacThreshold) == 224);
static_assert(offsetof(VerrinPivotResult, ransacTrials) == 232);
static_assert(offsetof(VerrinPivotResult, droppedCount) == 240);

// The two four-byte fields at 112 and 116 end exactly at 120, so the record needs no padding at
// its tail.
static_assert(sizeof(VerrinArticulationResult) == 120);
static_assert(offsetof(VerrinArticulationResult, probe) == 16);
static_assert(offsetof(VerrinArticulationResult, mean) == 40);
static_assert(offsetof(VerrinArticulationResult, maxDeviation) == 64);
static_assert(offsetof(VerrinArticulationResult, twoRms) == 72);
static_assert(offsetof(VerrinArticulationResult, range) == 80);
static_assert(offsetof(VerrinArticulationResult, outlierThreshold) == 104);
static_assert(offsetof(VerrinArticulationResult, outlierCount) == 112);
static_assert(offsetof(VerrinArticulationResult, deviationCount) == 116);

static_assert(sizeof(VerrinConeSeatDecision) == 32);
static_assert(offsetof(VerrinConeSeatDecision, figure) == 8);
static_assert(offsetof(VerrinConeSeatDecision, expandedUncertainty) == 16);
static_assert(offsetof(VerrinConeSeatDecision, limit) == 24);

static_assert(sizeof(VerrinConeSeatShell) == 88);
static_assert(offsetof(VerrinConeSeatShell, degreesOfFreedom) == 8);
static_assert(offsetof(VerrinConeSeatShell, radius) == 16);
static_assert(offsetof(VerrinConeSeatShell, centre) == 24);
static_assert(offsetof(VerrinConeSeatShell, probe) == 48);
static_assert(offsetof(VerrinConeSeatShell, rms) == 72);
static_assert(offsetof(VerrinConeSeatShell, scatter) == 80);

// Six doubles (x, y, z and three angles) take all 48 bytes. The readings memo compares these
// records with memcmp, so padding bytes, whose contents are unspecified, could make equal readings
// look different.
static_assert(sizeof(ReadingRecord) == 48);
static_assert(sizeof(VerrinPoseError) == 128);
static_assert(offsetof(VerrinPoseError, reason) == 4);
// Three pointers and 16 bytes of four-byte fields: 12 + 16 = 28 with 32-bit pointers, 24 + 16 = 40
// with 64-bit ones. errorCount, 12 bytes past the pointers, is the last of them.
static_assert(sizeof(VerrinPoseConversion) == 3 * sizeof(void*) + 16);
static_assert(offsetof(VerrinPoseConversion, lines) == sizeof(void*));
static_assert(offsetof(VerrinPoseConversion, errors) == 2 * sizeof(void*));
static_assert(offsetof(VerrinPoseConversion, readingCapacity) == 3 * sizeof(void*));
static_assert(offsetof(VerrinPoseConversion, errorCount) == 3 * sizeof(void*) + 12);

static_assert(sizeof(BallValues) == 32);
// The line number takes 4 bytes and leaves 252 for the reason, so copyReason() keeps at most 251
// bytes of text before the closing zero.
static_assert(sizeof(VerrinReadingsError) == 256);
static_assert(offsetof(VerrinReadingsError, reason) == 4);
static_assert(offsetof(VerrinReadingsFile, sphere) == 32);
static_assert(offsetof(VerrinReadingsFile, truthSphere) == 96);
// Four BallValues of 32 bytes come first, 4 * 32 = 128, so the pointers begin at the same offset
// in both builds; only what follows them moves.
static_assert(offsetof(VerrinReadingsFile, readings) == 128);
static_assert(offsetof(VerrinReadingsFile, errors) == 128 + 2 * sizeof(void*));
static_assert(offsetof(VerrinReadingsFile, readingCapacity) == 128 + 3 * sizeof(void*));
// Nine ints precede reserved: two capacities, three counts and four has flags, 9 * 4 = 36.
static_assert(offsetof(VerrinReadingsFile, reserved) == 128 + 3 * sizeof(void*) + 36);

// The uncertainty's records (1.2): doubles on 8-byte offsets, ints in pairs;
// the input holds the one pointer, its doubles start at 16 in both builds.
static_assert(sizeof(VerrinUncertaintyOptions) == 104);
static_assert(offsetof(VerrinUncertaintyOptions, armSigma) == 8);
static_assert(offsetof(VerrinUncertaintyOptions, relativeTolerance) == 80);
static_assert(offsetof(VerrinUncertaintyOptions, seed) == 88);
static_assert(offsetof(VerrinUncertaintyOptions, maximumTrials) == 100);
static_assert(offsetof(VerrinUncertaintyInput, probeRadius) == 16);
static_assert(offsetof(VerrinUncertaintyInput, sphere) == 56);
static_assert(sizeof(VerrinUncertaintyRegion) == 280);
static_assert(offsetof(VerrinUncertaintyRegion, expandedUncertainty) == 120);
static_assert(offsetof(VerrinUncertaintyRegion, high) == 256);
static_assert(sizeof(VerrinUncertaintySource) == 88);
static_assert(offsetof(VerrinUncertaintySource, standardUncertainty) == 8);
static_assert(offsetof(VerrinUncertaintySource, sphereComponents) == 64);
static_assert(sizeof(VerrinLeaveOneOut) == 16);
static_assert(sizeof(VerrinUncertaintyResult) == 2216);
static_assert(offsetof(VerrinUncertaintyResult, probe) == 16);
static_assert(offsetof(VerrinUncertaintyResult, sourceCount) == 120);
// The sources have 656 - 128 = 528 bytes, room for six records of 88. Another one would move
// covariance and everything after it.
static_assert(offsetof(VerrinUncertaintyResult, sources) == 128);
// 944 - 656 = 288 bytes, room for the 36 doubles of a 6 by 6 matrix.
static_assert(offsetof(VerrinUncertaintyResult, covariance) == 656);
static_assert(offsetof(VerrinUncertaintyResult, linearisedProbe) == 944);
static_assert(offsetof(VerrinUncertaintyResult, trials) == 1504);
static_assert(offsetof(VerrinUncertaintyResult, probeTolerance) == 1528);
// 1824 + 280 = 2104: one VerrinUncertaintyRegion fits exactly before linearValid, so growing that
// record moves the fields behind it here as well.
static_assert(offsetof(VerrinUncertaintyResult, monteCarloSphere) == 1824);
static_assert(offsetof(VerrinUncertaintyResult, linearValid) == 2104);
static_assert(offsetof(VerrinUncertaintyResult, validationDifference) == 2112);
static_assert(offsetof(VerrinUncertaintyResult, fittedRadiusSum) == 2128);
static_assert(offsetof(VerrinUncertaintyResult, leaveOneOutMaxIndex) == 2176);
static_assert(offsetof(VerrinUncertaintyResult, tolerance) == 2184);
static_assert(offsetof(VerrinUncertaintyResult, figureFromMonteCarlo) == 2208);

// The advisor's records (1.2). The input holds the one pointer and two ints
// before its doubles, which start at 16 in both builds; the advice's two
// byte arrays end at 188, and its doubles start at 192.
static_assert(sizeof(VerrinAdvisorOptions) == 88);
static_assert(offsetof(VerrinAdvisorOptions, targetU) == 8);
static_assert(offsetof(VerrinAdvisorOptions, stemDirection) == 32);
static_assert(offsetof(VerrinAdvisorOptions, suggestionCount) == 80);
static_assert(sizeof(VerrinAdvisorInput) == 32);
// With 64-bit pointers 8 + 4 + 4 gives 16 directly. With 32-bit ones 4 + 4 + 4 gives 12, and the
// eight-byte alignment of doubles on Windows raises it to 16.
static_assert(offsetof(VerrinAdvisorInput, probeRadius) == 16);
static_assert(sizeof(VerrinTouchSuggestion) == 112);
static_assert(offsetof(VerrinTouchSuggestion, pose) == 48);
static_assert(offsetof(VerrinTouchSuggestion, predictedU) == 96);
static_assert(offsetof(VerrinTouchSuggestion, cell) == 104);
static_assert(sizeof(VerrinAdvice) == 2360);
static_assert(offsetof(VerrinAdvice, covered) == 28);
static_assert(offsetof(VerrinAdvice, reachable) == 108);
// The byte arrays end at 188, which is no multiple of 8, so four bytes lie between them and this
// field.
static_assert(offsetof(VerrinAdvice, completion) == 192);
static_assert(offsetof(VerrinAdvice, worstDirection) == 224);
static_assert(offsetof(VerrinAdvice, outlierCount) == 296);
// 2104 - 312 = 1792 bytes, room for sixteen suggestions of 112.
static_assert(offsetof(VerrinAdvice, suggestions) == 312);
static_assert(offsetof(VerrinAdvice, missing) == 2104);
static_assert(sizeof(VerrinAdviceSpread) == 160);
static_assert(offsetof(VerrinAdviceSpread, semiAxes) == 8);
// 160 - 32 = 128 bytes, room for sixteen doubles, as many as the suggestions that fit in
// VerrinAdvice; a change to one capacity needs a look at the other.
static_assert(offsetof(VerrinAdviceSpread, suggestionWorstAxisU) == 32);
