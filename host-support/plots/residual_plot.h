// An SVG chart of the residuals of a calibration, one point per reading, with
// the flag limits drawn so that a bad touch is seen at a glance.
#pragma once

#include <string>
#include <vector>

#include "reports/residuals.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

// lineNumbers label the flagged points with the line of their reading. The
// report's flags and band are the check's (computeResiduals); with the check
// given, its verdict is written under the title.
std::string residualPlotSvg(const ResidualReport& report, const std::vector<int>& lineNumbers,
                            const std::string& title, const VerrinCheckResult* check = nullptr);

}  // namespace verrin::tools
