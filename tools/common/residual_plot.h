// An SVG chart of the residuals of a calibration, one point per reading, with
// the flag limits drawn so that a bad touch is seen at a glance.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "residuals.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

// lineNumbers label the flagged points with the line of their reading. With
// a check, its outlier band and outliers are drawn (in place of the report's
// flags) and its verdict is written under the title.
// The readings (0-based) whose numbers label a plot's reading axis: the
// first, and every k-th for a round k giving about ten labels.
std::vector<std::size_t> readingAxisLabels(std::size_t count);

std::string residualPlotSvg(const ResidualReport& report, const std::vector<int>& lineNumbers,
                            const std::string& title, const VerrinCheckResult* check = nullptr);

}  // namespace verrin::tools
