// The advisor behind VerrinAdvise: the estimate, the mask of touched cells,
// the prediction, the ranked touches and the stop rule, in C++.
//
// Stop rule: the U of the offset's error predicted now, 2 sigma sqrt(trace
// of the offset's block), is at or below the target (decided by
// decideConformity, the prediction taken as the figure), the check's
// coverage rule holds (its poor-coverage and ill-conditioned reasons are
// absent), there are as many readings as the check judges, no reading is an
// outlier or a repeat of another, and the target is not so loose that it
// judges nothing. sigma is the largest of the readings' scatter
// (sqrt(SS / (n - 6))), the arm's stated sigma and the check's noise floor.
#pragma once

#include "verrin/verrin_analysis.h"

namespace verrin::advisor {

void defaultOptions(VerrinAdvisorOptions& options);
bool validOptions(const VerrinAdvisorOptions& options);

// The advice with nothing known: every figure NaN, no suggestion.
void clear(VerrinAdvice& advice);
void clear(VerrinAdviceSpread& spread);

// spread may be null.
void advise(const VerrinAdvisorInput& input, const VerrinAdvisorOptions& options,
            VerrinAdvice& advice, VerrinAdviceSpread* spread = nullptr);

}  // namespace verrin::advisor
