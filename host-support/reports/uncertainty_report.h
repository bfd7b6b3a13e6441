// The uncertainty of a calibration (VerrinUncertaintyEvaluate of the
// analysis library) as a host shows it: worked out from a report's readings
// and the check's optimum, a short section of the text report and the
// "uncertainty" object of the JSON.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "verrin/verrin_analysis.h"

namespace verrin::tools {

struct CalibrationReport;

struct UncertaintyOutcome {
    VerrinUncertaintyOptions options{};
    VerrinUncertaintyResult result{};
    std::vector<VerrinLeaveOneOut> perReading;  // one per reading used
    bool interrupted = false;                   // the Monte Carlo was stopped

    // The Monte Carlo was stopped before it ended: its figures are of the
    // trials done, and nothing is decided on them.
    bool partial() const;
    // Not fit for purpose, or not shown to be: a tolerance was given and the
    // decision is anything but "conforms", or the Monte Carlo was stopped.
    bool rejects() const;
};

// Works out the uncertainty of report's calibration on the readings it used,
// from the check's optimum (the library's answer without one). stop, when
// given, is polled during the Monte Carlo; true stops it.
UncertaintyOutcome evaluateUncertainty(const CalibrationReport& report,
                                       const std::vector<ReadingRecord>& readings,
                                       const VerrinUncertaintyOptions& options,
                                       const std::function<bool()>& stop = {});

// What a host shows in a few lines: U (k = 2) of the offset along its worst
// direction and the 95 % ellipsoid's longest semi-axis, from which method and
// whether it was validated, the budget's largest contributor, and the
// decision against the tolerance when one was given; or why nothing could be
// told. calibrationAccepted: the target met and the check good; a
// calibration that is not is never called fit for purpose, whatever the
// uncertainty of the optimum.
std::vector<std::string> uncertaintySummary(const UncertaintyOutcome& u, bool calibrationAccepted);

// The section of the text report, and the "uncertainty" object of the JSON
// report. calibrationAccepted as for uncertaintySummary: the decision of a
// rejected calibration reads "not fit for purpose" there too.
void appendUncertaintyText(std::string& out, const UncertaintyOutcome& u,
                           const std::vector<int>& lineNumbers, bool calibrationAccepted);
nlohmann::ordered_json uncertaintyJson(const UncertaintyOutcome& u,
                                       const std::vector<int>& lineNumbers,
                                       bool calibrationAccepted);

}  // namespace verrin::tools
