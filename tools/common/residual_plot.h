// An SVG chart of the residuals of a calibration, one point per reading, with
// the flag limits drawn so that a bad touch is seen at a glance.
#pragma once

#include <string>
#include <vector>

#include "residuals.h"

namespace verrin::tools {

// lineNumbers label the flagged points with the line of their reading.
std::string residualPlotSvg(const ResidualReport& report, const std::vector<int>& lineNumbers,
                            const std::string& title);

}  // namespace verrin::tools
