// The uncertainty of a calibration behind VerrinUncertaintyEvaluate
// (verrin_analysis.h): the linearised budget, the Monte Carlo procedure of
// supplements 1 and 2 of the GUM, their comparison, the leave-one-out
// prediction errors and the decision against a tolerance.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "verrin/verrin_analysis.h"

namespace verrin::uncertainty {

// The coverage probability of every region and interval.
inline constexpr double coverage = VERRIN_UNCERTAINTY_COVERAGE;
// The factor of the "expanded uncertainty": k = 2 along the worst direction.
inline constexpr double coverageFactor = 2.0;
// Monte Carlo trials are handed to threads in chunks of this many; the
// cancel callback is polled between chunks of the calling thread.
inline constexpr int chunkTrials = 64;
// A certificate and the readings contradict each other when they differ by
// more than the root sum of squares of their expanded uncertainties (k = 2):
// the normalised error E_n above 1.
inline constexpr double contradictionFactor = 2.0;

void defaultOptions(VerrinUncertaintyOptions& options);

// Returns whether polling should stop the Monte Carlo: the caller's callback.
using CancelPoll = std::function<bool()>;

void evaluate(const VerrinUncertaintyInput& input, const VerrinUncertaintyOptions& options,
              VerrinUncertaintyResult& result, VerrinLeaveOneOut* perReading,
              const CancelPoll& cancel);

// Clears result to "nothing known": NaN figures, zero counts.
void clear(VerrinUncertaintyResult& result);

}  // namespace verrin::uncertainty
