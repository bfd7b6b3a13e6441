// The options of verrin calibrate that ask for the uncertainty of the
// calibration (reports/uncertainty_report.h) and what they turn into.
#pragma once

#include <CLI/CLI.hpp>
#include <limits>
#include <string>
#include <vector>

#include "reports/calibration_report.h"
#include "reports/uncertainty_report.h"
#include "session/calibration_input.h"
#include "verrin/verrin_analysis.h"

namespace verrin::cli {

struct UncertaintyCommandOptions {
    bool asked = false;  // --uncertainty, or any option below
    double sphereDiameter = std::numeric_limits<double>::quiet_NaN();
    double sphereDiameterU = std::numeric_limits<double>::quiet_NaN();
    double probeDiameterU = std::numeric_limits<double>::quiet_NaN();
    double temperature = std::numeric_limits<double>::quiet_NaN();
    double temperatureU = VERRIN_UNCERTAINTY_DEFAULT_TEMPERATURE_U;
    double expansion = VERRIN_UNCERTAINTY_DEFAULT_EXPANSION;
    double expansionU = VERRIN_UNCERTAINTY_DEFAULT_EXPANSION_U;
    double tolerance = std::numeric_limits<double>::quiet_NaN();
    unsigned seed = VERRIN_UNCERTAINTY_DEFAULT_SEED;
    int trials = 0;
    int threads = 0;
    bool linearOnly = false;
    std::vector<CLI::Option*> given;  // the options that imply --uncertainty
};

void addUncertaintyOptions(CLI::App* command, UncertaintyCommandOptions& options);

// Whether the uncertainty was asked for; false with error for options that
// do not go together (a diameter without its uncertainty).
bool uncertaintyWanted(const UncertaintyCommandOptions& options, std::string& error);

// The certificate's sphere radius (D / 2 at the temperature, when given)
// replaces the request's, so that the library calibrates with it; warns when
// the file's differs by more than the certificate's uncertainty.
void applySphereCertificate(const UncertaintyCommandOptions& options,
                            tools::CalibrationRequest& request, std::vector<std::string>& warnings);

// Works out the uncertainty of report on readings, with the arm's stated
// sigma of --arm-sigma (0: not stated); Ctrl-C stops its Monte Carlo, which
// says on standard error when it starts and every progressEvery seconds
// (0: only when it starts).
void addUncertainty(const UncertaintyCommandOptions& options, double armSigma, double progressEvery,
                    tools::CalibrationReport& report, const std::vector<ReadingRecord>& readings);

}  // namespace verrin::cli
