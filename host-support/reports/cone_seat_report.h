// The cone-seat procedures as hosts show them: the pivot calibration and the
// articulation test in plain words, as JSON in the style of the calibration
// report, and the deviations as an SVG chart.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "reports/cone_seat_results.h"

namespace verrin::tools {

// One reason in plain words.
std::string describePivotReason(unsigned bit, const PivotResult& r);
std::string describeArticulationReason(unsigned bit, const ArticulationResult& r);

// lineNumbers: the file line of each reading passed to the solve. With
// deviations, every reading's distance from the seat (or the mean) is listed.
std::string pivotText(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations);
nlohmann::ordered_json pivotJson(const PivotResult& r, const std::vector<int>& lineNumbers,
                                 bool deviations);
std::string articulationText(const ArticulationResult& r, const std::vector<int>& lineNumbers);
nlohmann::ordered_json articulationJson(const ArticulationResult& r,
                                        const std::vector<int>& lineNumbers);

// Each reading's distance from the common point, with the outlier threshold
// and the verdict.
std::string deviationPlotSvg(const std::vector<double>& deviations,
                             const std::vector<int>& lineNumbers, double threshold,
                             const std::vector<Deviation>& outliers, bool good,
                             const std::string& title);

}  // namespace verrin::tools
