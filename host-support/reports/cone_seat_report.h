// The cone-seat procedures as hosts show them: the pivot calibration and the
// articulation test in plain words, as JSON in the style of the calibration
// report, and the deviations as an SVG chart.
#pragma once

#include <cmath>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "reports/cone_seat_results.h"

namespace verrin::tools {

// The verdict, first in every report: "poor: ..." for a recording with
// reasons against it, else the decision's words ("conforms", "does not
// conform", "undecided", "no limit given"); for JSON "poor", "conforms",
// "does-not-conform", "undecided", "no-limit".
std::string verdictText(unsigned reasons, int decision);
std::string verdictCode(unsigned reasons, int decision);

// One reason in plain words.
std::string describePivotReason(unsigned bit, const PivotResult& r);
std::string describeArticulationReason(unsigned bit, const ArticulationResult& r);

// lineNumbers: the file line of each reading passed to the solve. With
// deviations, every reading's distance from the seat (or the mean) is listed.
std::string pivotText(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations);
nlohmann::ordered_json pivotJson(const PivotResult& r, const std::vector<int>& lineNumbers,
                                 bool deviations);
// ballRadius: the fourth number of a --probe X,Y,Z,R, shown only; NaN for none.
std::string articulationText(const ArticulationResult& r, const std::vector<int>& lineNumbers,
                             double ballRadius = NAN);
nlohmann::ordered_json articulationJson(const ArticulationResult& r,
                                        const std::vector<int>& lineNumbers,
                                        double ballRadius = NAN);

// Each reading's distance from the common point, in the calibration plot's
// style (grid, round ticks, the same labels): the outlier threshold, outliers
// in red and readings RANSAC dropped as hollow grey circles, both labelled
// with their file line; every reading keeps its place in the file's order.
struct DeviationPlot {
    std::vector<double> deviations;
    std::vector<int> lineNumbers;
    double threshold = NAN;
    std::vector<Deviation> outliers;
    std::vector<int> dropped;
    std::string title;
    std::string quantity = "deviation";
    std::string verdict;  // under the title
    bool conforms = false;
    bool poor = false;
};
std::string deviationPlotSvg(const DeviationPlot& plot);
std::string pivotPlotSvg(const PivotResult& r, const std::vector<int>& lineNumbers,
                         const std::string& title);

}  // namespace verrin::tools
