// The command line of verrin-host.exe.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "outcome/exit_codes.h"

namespace verrin::host {

// A screen opened filled in and kept up until the process is ended, for
// screenshots.
enum class Screen { none, main, guided, step, progress, verify, advisor };

struct HostOptions {
    std::wstring readings;  // --readings FILE
    bool autoRun = false;   // --auto
    std::wstring jsonOut;   // --json-out FILE
    std::string probe;      // --probe X,Y,Z,R or R
    std::string sphere;     // --sphere X,Y,Z,R or R
    double target = 0.005;  // --target T
    // --tolerance MM: the largest expanded uncertainty of the offset
    // accepted; NaN: none.
    double tolerance = std::numeric_limits<double>::quiet_NaN();
    bool uncertainty = false;  // --uncertainty: with --auto, its JSON object
    Screen show = Screen::none;
    int step = 1;                                           // --step N with --show step: 1 to 29
    double mpe = std::numeric_limits<double>::quiet_NaN();  // --mpe MM with --show verify
    bool help = false;

    // Advised touches: --guided (with --auto the simulated arm's whole run,
    // else the dialog with them chosen), and the limits the advisor keeps to.
    bool guided = false;
    std::optional<std::array<double, 3>> stem;  // --stem X,Y,Z
    std::optional<double> belowEquator;         // --below-equator DEG
    std::optional<double> maxLean;              // --max-lean DEG
    std::optional<double> maxRoll;              // --max-roll DEG
    std::optional<double> armSigma;             // --arm-sigma MM
    int touches = 0;  // --touches N with --show advisor: touches taken before it opens
};

// args without the program name; on failure says why in error (UTF-8).
bool parseOptions(const std::vector<std::wstring>& args, HostOptions& options, std::string& error);

std::string usageText();

}  // namespace verrin::host
