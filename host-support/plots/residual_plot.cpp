/*
 * Builds the SVG text of a residual chart by appending elements to one string. The vertical range
 * is settled first, because the yAt mapping depends on its final low and high, and what is drawn
 * in the plot goes through xAt and yAt. SVG paints in document order, so the background and grid
 * come first and the readings' stems and dots last, on top. Nothing is judged here: flags, median,
 * limit and dropped marks are read from the report, and the optional check adds its verdict under
 * the title.
 */
#include "plots/residual_plot.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "plots/svg_plot.h"
#include "text/append_format.h"

namespace verrin::tools {

std::string residualPlotSvg(const ResidualReport& residuals, const std::vector<int>& lineNumbers,
                            const std::string& title, const VerrinCheckResult* check) {
    constexpr PlotFrame frame{};
    const std::vector<double>& values = residuals.residuals;
    const std::size_t n = values.size();
    // The band and the flags are the check's, which the report carries.
    const ResidualReport& report = residuals;
    const bool atOptimum = report.answer == ResidualAnswer::optimum;
    // The plus-minus sign is already an SVG entity, so this label is written as it stands; passing
    // it through svgEscaped would turn its ampersand into &amp; and show the code instead of the
    // sign.
    const std::string bandLabel =
        fmt::format("outlier threshold: median {} {:.6f}", "&#177;", report.limit);
    auto dropped = [&](std::size_t i) { return i < report.dropped.size() && report.dropped[i]; };
    // The report's own line wins when it is there and not 0; otherwise the caller's lineNumbers
    // are used, and 0 results when neither has an entry for the reading.
    auto lineOf = [&](std::size_t i) {
        if (i < report.lines.size() && report.lines[i] != 0) return report.lines[i];
        return i < lineNumbers.size() ? lineNumbers[i] : 0;
    };

    // Vertical range: every point, zero and both flag limits, with a margin.
    const bool band = report.judged() && report.limit > 0.0;
    double low = band ? std::min(0.0, report.median - report.limit) : 0.0;
    double high = band ? std::max(0.0, report.median + report.limit) : 0.0;
    // Residuals that are not finite are left out of the range, since one infinity would make the
    // scale useless. Such a reading still keeps its slot on the horizontal axis.
    for (const std::vector<double>* series : {&values, &report.libraryResiduals}) {
        for (double v : *series) {
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    }
    // With residuals all zero and no band the span is 0, which would break the logarithm in
    // niceStep and the division in yAt.
    if (!(high - low > 0.0)) {
        low -= 0.001;
        high += 0.001;
    }
    const double step = niceStep(high - low, 6);
    // Both ends move outwards to multiples of the step, so that grid lines fall on round values
    // and on zero. For a range of -0.004 to 0.013 the step is 0.005 and the axis runs from -0.005
    // to 0.015.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
    // Just enough decimals to show the step: 0.005 gives 3, and steps of 1 or more give 0. The
    // 1e-9 keeps a power of ten such as 0.01 from dropping to the next decade when its logarithm
    // rounds slightly low.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));

    const double plotWidth = frame.width - frame.left - frame.right;
    const double plotHeight = frame.height - frame.top - frame.bottom;
    // Each reading gets an equal slot and is drawn at its middle; the max avoids dividing by zero
    // without readings. Ten readings give slots of 78 pixels, the first point at x = 129.
    const double slot = plotWidth / static_cast<double>(std::max<std::size_t>(n, 1));
    auto xAt = [&](std::size_t i) { return frame.left + (static_cast<double>(i) + 0.5) * slot; };
    // SVG's y grows downwards, so high maps to the top edge of the plot area and low to the bottom
    // edge.
    auto yAt = [&](double v) { return frame.top + (high - v) / (high - low) * plotHeight; };

    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                 "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 frame.width, frame.height);
    appendFormat(out, "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    appendFormat(out, "<text x=\"{}\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">{}</text>\n",
                 frame.width / 2, svgEscaped(title));
    if (check != nullptr) {
        std::string reasons;
        // Walks the reason bits from the lowest up; the first code follows a colon and the rest
        // commas, so no set bits leaves the bare verdict.
        for (int k = 0; k < VERRIN_CHECK_REASON_COUNT; ++k) {
            const unsigned bit = 1u << k;
            if ((check->reasons & bit) == 0) continue;
            reasons += reasons.empty() ? ": " : ", ";
            reasons += VerrinCheckReasonCode(bit);
        }
        appendFormat(out,
                     "<text x=\"{}\" y=\"42\" text-anchor=\"middle\" fill=\"{}\">verdict: {}{}"
                     "</text>\n",
                     frame.width / 2, check->good ? "#208020" : "#d01010",
                     check->good ? "good" : "poor", svgEscaped(reasons));
    }

    // Grid and vertical axis labels.
    for (double v = low; v <= high + step / 2; v += step) {
        const double y = yAt(v);
        appendFormat(
            out,
            "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#e4e4e4\"/>\n",
            frame.left, y, frame.width - frame.right, y);
        // A value within half a step of zero is rounding left over from the additions, and is
        // printed as 0 so that the label does not read as a negative zero.
        appendFormat(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{:.{}f}</text>\n",
                     frame.left - 6, y + 4, std::fabs(v) < step / 2 ? 0.0 : v, decimals);
    }
    // Reading numbers along the bottom, about ten of them, as the file counts.
    for (const std::size_t i : readingAxisLabels(n)) {
        appendFormat(
            out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>\n", xAt(i),
            frame.height - frame.bottom + 18,
            i < report.readingNumbers.size() ? report.readingNumbers[i] : static_cast<int>(i) + 1);
    }
    // Which answer the points and the band are taken at.
    appendFormat(out,
                 "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"start\" fill=\"#2060b0\">"
                 "residuals at {}</text>\n",
                 frame.left + 6, frame.top + 14,
                 atOptimum ? "the least-squares optimum" : "the library's answer");
    if (report.showsLibrary()) {
        appendFormat(out,
                     "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"start\" fill=\"#9050a0\">"
                     "&#215; at the library's answer, far from the optimum (not judged)</text>\n",
                     frame.left + 260, frame.top + 14);
    }
    appendFormat(out,
                 "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"none\" "
                 "stroke=\"#888\"/>\n",
                 frame.left, frame.top, plotWidth, plotHeight);
    appendFormat(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">reading</text>\n",
                 frame.left + plotWidth / 2, frame.height - 16);
    appendFormat(out,
                 "<text transform=\"translate(24 {:.1f}) rotate(-90)\" text-anchor=\"middle\">"
                 "residual (readings' unit, mm for arm data)</text>\n",
                 frame.top + plotHeight / 2);

    // Zero, and the band outside which a reading is flagged.
    appendFormat(
        out, "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#444\"/>\n",
        frame.left, yAt(0.0), frame.width - frame.right, yAt(0.0));
    // Without a judged report and a positive limit there are no band lines and no label, and the
    // range above was not stretched for them either.
    if (band) {
        for (double sign : {1.0, -1.0}) {
            const double y = yAt(report.median + sign * report.limit);
            appendFormat(
                out,
                "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#e08000\" "
                "stroke-dasharray=\"6 4\"/>\n",
                frame.left, y, frame.width - frame.right, y);
        }
        appendFormat(out,
                     "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\" fill=\"#b06000\">{}"
                     "</text>\n",
                     frame.width - frame.right - 4, yAt(report.median + report.limit) - 5,
                     bandLabel);
    }

    // The library's answer where it is far from the optimum: a cross per
    // reading, never flagged.
    for (std::size_t i = 0; i < report.libraryResiduals.size() && i < n; ++i) {
        const double v = report.libraryResiduals[i];
        if (!std::isfinite(v)) continue;
        const double x = xAt(i);
        const double y = yAt(v);
        // Starting 3 pixels up and left of the point, the two 6-pixel diagonals cross exactly on
        // it.
        appendFormat(out,
                     "<path d=\"M{:.1f} {:.1f}l6 6m0 -6l-6 6\" stroke=\"#9050a0\" "
                     "stroke-width=\"1.5\" class=\"library\"/>\n",
                     x - 3, y - 3);
    }

    // One stem and dot per reading; flagged ones red and labelled with their
    // line, dropped ones hollow and grey, labelled too.
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) continue;
        // Handled before the flag is looked at, so a dropped reading gets neither a stem nor the
        // red of a flagged one.
        if (dropped(i)) {
            appendFormat(out,
                         "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4.5\" fill=\"none\" "
                         "stroke=\"#707070\" stroke-width=\"1.5\" class=\"dropped\"/>\n",
                         xAt(i), yAt(values[i]));
            // The label goes above a point at or above the median and below one under it, pointing
            // away from the middle of the band. The offset below is larger because y is the text's
            // baseline.
            const double y = yAt(values[i]) + (values[i] >= report.median ? -9.0 : 17.0);
            appendFormat(out,
                         "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" "
                         "fill=\"#707070\">line {} dropped</text>\n",
                         xAt(i), y, lineOf(i));
            continue;
        }
        // Indexed without a length test, unlike dropped and lines, so flagged must have an entry
        // for each reading drawn here.
        const bool flagged = report.flagged[i];
        const char* colour = flagged ? "#d01010" : "#2060b0";
        appendFormat(
            out,
            "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"{3}\" "
            "stroke-opacity=\"0.4\"/>\n",
            xAt(i), yAt(0.0), yAt(values[i]), colour);
        appendFormat(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{}\" fill=\"{}\"/>\n", xAt(i),
                     yAt(values[i]), flagged ? 4.5 : 3.5, colour);
        if (flagged) {
            const int line = lineOf(i);
            const double y = yAt(values[i]) + (values[i] >= report.median ? -9.0 : 17.0);
            appendFormat(
                out,
                "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" fill=\"#d01010\">line "
                "{}</text>\n",
                xAt(i), y, line);
        }
    }
    appendFormat(out, "</svg>\n");
    return out;
}

}  // namespace verrin::tools
