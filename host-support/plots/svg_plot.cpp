/*
 * Text escaping and axis numbering for the charts; readingAxisLabels takes its spacing from
 * niceStep.
 */
#include "plots/svg_plot.h"

#include <algorithm>
#include <cmath>

#include "text/display_text.h"

namespace verrin::tools {

std::string svgEscaped(const std::string& text) {
    // XML takes no control characters and nothing that is not UTF-8, not even
    // as character references: they are shown as \xHH.
    std::string out;
    // Going byte by byte is fine for UTF-8, whose multi-byte sequences contain no ASCII bytes.
    for (char c : displayText(text)) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Needs a positive span and wanted, for the logarithm. A span of 0.017 over 6 is 0.0028 raw, which
// rounds up to 0.005.
double niceStep(double span, int wanted) {
    const double raw = span / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) return m * power;
    }
    return 10.0 * power;
}

std::vector<std::size_t> readingAxisLabels(std::size_t count) {
    std::vector<std::size_t> labelled;
    if (count == 0) return labelled;
    // Below ten readings the step can be a fraction that truncates to 0, hence the minimum of 1.
    // For 37 readings it is 5, labelling readings 1, 5, 10 and so on to 35.
    const std::size_t every = std::max<std::size_t>(
        1, static_cast<std::size_t>(niceStep(static_cast<double>(count), 10)));
    for (std::size_t i = 0; i < count; ++i) {
        if (i == 0 || (i + 1) % every == 0) labelled.push_back(i);
    }
    return labelled;
}

}  // namespace verrin::tools
