// The advisor's options as verrin advise and verrin simulate --guided take
// them: the targets, the arm's sigma, the stem and the reach.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "verrin/verrin_analysis.h"

namespace verrin::cli {

struct AdvisorCommandOptions {
    double target = 0.0;  // 0: the two-sigma target
    double twoSigma = VERRIN_ADVISOR_DEFAULT_TWO_SIGMA;
    double armSigma = 0.0;  // not stated
    std::string stem;
    double belowEquator = VERRIN_ADVISOR_DEFAULT_BELOW_EQUATOR;
    double maxLean = VERRIN_ADVISOR_DEFAULT_MAX_LEAN;
    double maxRoll = VERRIN_ADVISOR_DEFAULT_MAX_ROLL;
    int suggestions = VERRIN_ADVISOR_DEFAULT_SUGGESTIONS;
    CLI::Option* armSigmaOption = nullptr;
    CLI::Option* belowOption = nullptr;
    CLI::Option* leanOption = nullptr;
    CLI::Option* rollOption = nullptr;
};

void addAdvisorOptions(CLI::App* command, AdvisorCommandOptions& options);

// The C options, or false with the reason.
bool advisorOptions(const AdvisorCommandOptions& options, VerrinAdvisorOptions& out,
                    std::string& error);

}  // namespace verrin::cli
