// What the programs' SVG charts share: the frame every chart is drawn in,
// text made safe for SVG, and the numbering of the reading axis.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace verrin::tools {

// The chart's size and the margins around its plot area, in pixels.
struct PlotFrame {
    static constexpr double width = 900.0;
    static constexpr double height = 440.0;
    static constexpr double left = 90.0;
    static constexpr double right = 30.0;
    static constexpr double top = 50.0;
    static constexpr double bottom = 60.0;
};

// text with &, <, > and " written as SVG entities, and control characters
// and bytes that are not UTF-8 as \xHH (displayText).
std::string svgEscaped(const std::string& text);

// A round step giving about `wanted` intervals over span: 1, 2 or 5 times a
// power of ten.
double niceStep(double span, int wanted);

// The readings (0-based) whose numbers label a plot's reading axis: the
// first, and every k-th for a round k giving about ten labels.
std::vector<std::size_t> readingAxisLabels(std::size_t count);

}  // namespace verrin::tools
