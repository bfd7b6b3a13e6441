// The decision of a figure against a limit with the figure's expanded
// uncertainty, by the guard-band rule of ISO 14253-1: conformance is proved
// only when the whole interval figure +- U lies within the limit, and
// non-conformance only when it lies wholly beyond it. Every verdict against a
// limit (pivot, articulation, uncertainty tolerance, verification tests) goes
// through this one function, so that all of them say the same thing.
#pragma once

#include <string_view>

namespace verrin::analysis {

enum class Conformity {
    noLimit,         // no limit was given: the figures are reported, nothing decided
    conforms,        // figure + U <= limit
    doesNotConform,  // figure - U > limit
    undecided,       // in between, or a figure or uncertainty that cannot be used
};

// limit: NaN (or not positive) for none. figure and expandedUncertainty must
// be finite, the uncertainty not negative; anything else with a limit is
// undecided, never conforms. An infinite uncertainty decides nothing either.
Conformity decideConformity(double figure, double expandedUncertainty, double limit);

// "conforms", "does not conform", "undecided", "no limit given".
std::string_view conformityText(Conformity conformity);
// For JSON: "conforms", "does-not-conform", "undecided", "no-limit".
std::string_view conformityCode(Conformity conformity);

}  // namespace verrin::analysis
