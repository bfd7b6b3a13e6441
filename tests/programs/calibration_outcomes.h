// The outcomes of a calibration that the verrin command and verrin-host.exe
// --auto both report, with the one exit code each must give: the table both
// programs' end-to-end tests run, so that a script sees the same number for
// the same outcome whichever program it started. The codes are written out
// rather than taken from the programs' header: they are what scripts were
// told (README.md), and a change of the header must fail here.
#pragma once

#include <string>
#include <vector>

#include "simulation/simulator.h"

namespace verrin_test {

enum class OutcomeReadings {
    sample,         // examples/sample-readings.csv
    perpendicular,  // 60 touches all pointing at the centre: the check rejects them
    badLine,        // a line that is not six numbers
    fourReadings,   // too few to calibrate
};

enum class OutcomeTwist {
    none,
    badProbeOption,    // --probe with a radius of 0
    resultUnwritable,  // the result's file (the command's plot, the host's JSON) is a folder
};

struct CalibrationOutcome {
    const char* name;
    OutcomeReadings readings;
    const char* target;
    OutcomeTwist twist;
    int exitCode;
};

inline const std::vector<CalibrationOutcome>& calibrationOutcomes() {
    static const std::vector<CalibrationOutcome> table = {
        {"target met, check good", OutcomeReadings::sample, "0.05", OutcomeTwist::none, 0},
        {"target missed", OutcomeReadings::sample, "0.005", OutcomeTwist::none, 1},
        {"target met, check rejects", OutcomeReadings::perpendicular, "0.05", OutcomeTwist::none,
         3},
        {"a bad line", OutcomeReadings::badLine, "0.05", OutcomeTwist::none, 2},
        {"too few readings", OutcomeReadings::fourReadings, "0.05", OutcomeTwist::none, 2},
        {"a bad starting value", OutcomeReadings::sample, "0.05", OutcomeTwist::badProbeOption, 2},
        {"the result not written", OutcomeReadings::sample, "0.05", OutcomeTwist::resultUnwritable,
         4},
    };
    return table;
}

// The readings file of an outcome other than the sample's.
inline std::string outcomeReadingsText(OutcomeReadings readings) {
    const std::string header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    switch (readings) {
        case OutcomeReadings::perpendicular: {
            verrin::tools::SimulationSettings settings;
            settings.count = 60;
            settings.seed = 3;
            settings.groups = {5};
            return verrin::tools::formatReadingsFile(verrin::tools::simulate(settings), settings,
                                                     "");
        }
        case OutcomeReadings::badLine:
            return header + "1,2,3,4,5,6\n1,2,three,4,5,6\n";
        case OutcomeReadings::fourReadings:
            return header + "1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n";
        case OutcomeReadings::sample:
            break;
    }
    return {};
}

}  // namespace verrin_test
