// The verification tests as the verrin command shows them: probing size and
// form, articulated location and length error, in plain words and as JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "simulation/verification_simulator.h"
#include "verrin/verrin_analysis.h"

namespace verrin::tools {

struct VerificationReport {
    VerificationKind kind = VerificationKind::size;
    std::string file;
    BallValues probe{};      // r is NaN when only the offset was given
    double artefact = 0.0;   // the certificate's diameter or length
    double artefactU = 0.0;  // its expanded uncertainty
    double limit = 0.0;      // NaN for none
    double formLimit = 0.0;  // size: of the form error
    VerrinVerificationResult result{};
    std::vector<VerrinVerificationGroup> groups;  // result.groups of them
    std::vector<int> lineNumbers;                 // of each group's first reading
};

// One reason in plain words.
std::string describeVerificationReason(unsigned bit, const VerificationReport& r);

// "conforms", "does-not-conform", "undecided", "no-limit" of a VERRIN_* decision.
const char* decisionCode(int decision);

std::string verificationText(const VerificationReport& r);

// Each reading's radial deviation from its group's centre: from the fitted
// sphere for size (radius diameter / 2 + ball radius), from the mean distance
// of the group's ball centres for location and length (a seat's spread). NaN
// where the group has no centre. groups and ends: of each reading.
std::vector<double> verificationDeviations(const VerificationReport& r,
                                           const std::vector<ReadingRecord>& readings,
                                           const std::vector<int>& groups,
                                           const std::vector<int>& ends);

// The deviations per reading, the groups apart and named, with each group's
// figure and U in its title line.
std::string verificationPlotSvg(const VerificationReport& r, const std::vector<double>& deviations,
                                const std::vector<int>& groups, const std::string& title);
nlohmann::ordered_json verificationJson(const VerificationReport& r);

}  // namespace verrin::tools
