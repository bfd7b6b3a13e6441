// The command line of verrin-host.exe.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "outcome/exit_codes.h"

namespace verrin::host {

// A screen opened filled in and kept up until the process is ended, for
// screenshots.
enum class Screen { none, main, guided, step, progress, verify };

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
};

// args without the program name; on failure says why in error (UTF-8).
bool parseOptions(const std::vector<std::wstring>& args, HostOptions& options, std::string& error);

std::string usageText();

}  // namespace verrin::host
