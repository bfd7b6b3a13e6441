// Advised touches as the host takes them, free of Windows: the advisor's
// options from the host's own, one round of advice with its refusal told in
// words, and a whole run of the simulated arm that follows the advisor's
// first suggestion until its stop rule holds.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "host_options.h"
#include "simulated_arm.h"
#include "verrin/verrin.h"
#include "verrin/verrin_analysis.h"

namespace verrin::host {

// The limits of the operator's reach and the arm's sigma, from the command
// line; those not given keep the advisor's defaults.
struct AdvisorLimits {
    std::optional<tools::Vec3> stem;  // from the sphere centre along its stem
    std::optional<double> belowEquator;
    std::optional<double> maxLean;
    std::optional<double> maxRoll;
    std::optional<double> armSigma;
};

// The limits the command line gives.
AdvisorLimits advisorLimits(const HostOptions& options);

// The most touches one guided run takes: the library's limit on readings.
inline constexpr int maxGuidedTouches = 500;

// The advisor's options for a run at target (the library's two sigma, which
// the advisor turns into the U it wants), within limits. False with why when
// the advisor refuses them.
bool advisorOptions(double target, const AdvisorLimits& limits, VerrinAdvisorOptions& options,
                    std::string& error);

// The advice on the readings so far; false with the refusal in plain words
// when the advisor cannot suggest a touch (input it cannot use, no cell
// within reach).
bool adviseOn(const std::vector<ReadingRecord>& readings, double probeRadius, double sphereRadius,
              const VerrinAdvisorOptions& options, VerrinAdvice& advice, std::string& refusal);

// The codes of the reasons set, "target-not-reached, coverage"; "none".
std::string reasonList(unsigned reasons);

// The lines the window and the console show.
std::string completionText(const VerrinAdvice& advice);
std::string uncertaintyText(const VerrinAdvice& advice);
std::string missingText(const VerrinAdvice& advice);
// Where and how to touch: "30 degrees above the equator, to the back
// right; the probe leaning 20 degrees from square, rolled 90 degrees".
std::string suggestionText(const VerrinTouchSuggestion& suggestion);

// The reading the simulated arm takes for a suggestion: at its pose's
// attitude when the advisor has an estimate, else at the attitude its lean,
// azimuth and roll describe about the stem of options.
ReadingRecord takeSuggested(SimulatedArm& arm, const VerrinTouchSuggestion& suggestion,
                            const VerrinAdvisorOptions& options, double probeRadius,
                            double sphereRadius);

// One round of a guided run, as it stood before a touch or at the end.
struct GuidedRound {
    VerrinAdvice advice{};
    int taken = 0;     // touches taken before this advice, dropped ones too
    int dropped = -1;  // the reading dropped after this advice (0-based), -1 for none
};

struct GuidedRun {
    std::vector<ReadingRecord> readings;  // those kept, in order
    std::vector<GuidedRound> rounds;      // one per advice asked for
    int taken = 0;                        // touches taken, dropped ones too
    bool stopped = false;                 // the stop rule held
    std::string refusal;                  // why the advisor could not go on, or ""
};

// The simulated arm's run: advice, a touch at its first suggestion, advice
// again, until the stop rule holds, the advisor refuses, or maxTouches
// touches are taken. A reading the advisor finds standing out is dropped
// and taken again where it then suggests. each: told of every round as it
// is made.
GuidedRun runGuided(SimulatedArm& arm, double probeRadius, double sphereRadius,
                    const VerrinAdvisorOptions& options, int maxTouches,
                    const std::function<void(const GuidedRound&)>& each = {});

}  // namespace verrin::host
