#include "reports/cone_seat_report.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "plots/svg_plot.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// null for what cannot be told.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

Json vectorJson(Vec3 v) {
    Json j;
    j["x"] = number(v.x);
    j["y"] = number(v.y);
    j["z"] = number(v.z);
    return j;
}

int lineOf(const std::vector<int>& lineNumbers, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= lineNumbers.size()) return index + 1;
    return lineNumbers[static_cast<std::size_t>(index)];
}

Json linesJson(const std::vector<int>& indices, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (int i : indices) j.push_back(lineOf(lineNumbers, i));
    return j;
}

Json deviationsJson(const std::vector<Deviation>& list, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (const Deviation& d : list) {
        j.push_back(
            Json{{"line", lineOf(lineNumbers, d.index)}, {"deviation", number(d.distance)}});
    }
    return j;
}

Json allDeviationsJson(const std::vector<double>& deviations, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (std::size_t i = 0; i < deviations.size(); ++i) {
        j.push_back(Json{{"line", lineOf(lineNumbers, static_cast<int>(i))},
                         {"deviation", number(deviations[i])}});
    }
    return j;
}

Json reasonsJson(unsigned reasons) {
    Json j = Json::array();
    for (unsigned bit : coneSeatReasonBits(reasons)) j.push_back(VerrinConeSeatReasonCode(bit));
    return j;
}

std::string shown(double v) { return std::isfinite(v) ? fmt::format("{:.6f}", v) : "-"; }

void appendVector(std::string& out, const char* name, Vec3 v) {
    appendFormat(out, "{:<22}X {:>12}  Y {:>12}  Z {:>12}\n", name, shown(v.x), shown(v.y),
                 shown(v.z));
}

void appendVerdict(std::string& out, unsigned reasons, const std::vector<std::string>& words) {
    appendFormat(out, "\nVerdict: {}\n", reasons == 0 ? "good" : "poor");
    for (const std::string& w : words) appendFormat(out, "  - {}\n", w);
}

}  // namespace

std::string describePivotReason(unsigned bit, const PivotResult& r) {
    switch (bit) {
        case reasonInvalidInput:
            return "a reading (or the RANSAC threshold) is not a finite number";
        case reasonTooFewReadings:
            return fmt::format(
                "{} readings {}: the solve needs {}, and {} give the {} degrees of freedom that "
                "tell the noise to within 20 %",
                r.c.robust ? r.c.used : r.c.readings, r.c.robust ? "kept" : "in all",
                pivotSolvableReadings, pivotMinimumReadings, coneSeatMinimumDegreesOfFreedom);
        case reasonRankDeficient:
            return fmt::format(
                "the orientations are too alike: the system has rank {} of 6, so the offset and "
                "the seat are not both determined; turn the last link about more than one axis",
                r.c.rank);
        case reasonIllConditioned:
            return fmt::format(
                "the orientations are too alike: condition number {:.1f} is above {:.0f}; tilt "
                "and roll the last link further round the seat",
                r.c.conditionNumber, pivotMaximumConditionNumber);
        case reasonOutliers:
            return fmt::format("{} reading{} further than {:.6f} from the seat (see below)",
                               r.outliers.size(), r.outliers.size() == 1 ? " lies" : "s lie",
                               r.c.outlierThreshold);
        case reasonNoConsensus:
            return fmt::format(
                "RANSAC found no three readings that agree within {} and determine the solve",
                r.c.ransacThreshold);
        default:
            return VerrinConeSeatReasonCode(bit);
    }
}

std::string describeArticulationReason(unsigned bit, const ArticulationResult& r) {
    switch (bit) {
        case reasonInvalidInput:
            return "a reading or the probe offset is not a finite number";
        case reasonTooFewReadings:
            return fmt::format("{} readings; the test needs {} for its {} degrees of freedom",
                               r.c.readings, articulationMinimumReadings,
                               coneSeatMinimumDegreesOfFreedom);
        case reasonOutliers:
            return fmt::format("{} reading{} further than {:.6f} from the mean point (see below)",
                               r.outliers.size(), r.outliers.size() == 1 ? " lies" : "s lie",
                               r.c.outlierThreshold);
        default:
            return VerrinConeSeatReasonCode(bit);
    }
}

std::string pivotText(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations) {
    std::string out;
    appendFormat(out, "Pivot calibration of {} readings", r.c.readings);
    if (r.c.robust) {
        appendFormat(out, " (RANSAC, threshold {}: {} kept, {} dropped, {} trials)",
                     r.c.ransacThreshold, r.kept.size(), r.dropped.size(), r.c.ransacTrials);
    }
    out += "\n\n";
    appendVector(out, "Probe offset", vec3(r.c.probe));
    appendVector(out, "  standard error", vec3(r.c.probeStandardError));
    appendVector(out, "Seat point", vec3(r.c.seat));
    appendVector(out, "  standard error", vec3(r.c.seatStandardError));
    appendFormat(out, "\nRMS of |R p + t - c|:          {}\n", shown(r.c.rms));
    appendFormat(out, "RMS over the 3N coordinates:   {}\n", shown(r.c.rmsComponents));
    if (r.c.maxDeviationIndex >= 0) {
        appendFormat(out, "Largest deviation:             {} (line {})\n", shown(r.c.maxDeviation),
                     lineOf(lineNumbers, r.c.maxDeviationIndex));
    }
    std::string values;
    for (double s : r.c.singularValues) values += fmt::format(" {}", shown(s));
    appendFormat(out, "Singular values:              {}\n", values);
    appendFormat(out, "Condition number:              {}{}\n",
                 std::isinf(r.c.conditionNumber) ? "infinite" : shown(r.c.conditionNumber),
                 fmt::format(" (limit {:.0f})", pivotMaximumConditionNumber));
    if (r.c.robust && !r.dropped.empty()) {
        std::string lines;
        for (int i : r.dropped) {
            if (!lines.empty()) lines += ", ";
            lines += fmt::format("{}", lineOf(lineNumbers, i));
        }
        appendFormat(out, "Dropped by RANSAC (lines):     {}\n", lines);
    }
    std::vector<std::string> words;
    for (unsigned bit : coneSeatReasonBits(r.c.reasons))
        words.push_back(describePivotReason(bit, r));
    appendVerdict(out, r.c.reasons, words);
    if (!r.outliers.empty()) {
        appendFormat(out, "\nOutliers (beyond {}):\n", shown(r.c.outlierThreshold));
        for (const Deviation& d : r.outliers) {
            appendFormat(out, "  line {:>6}  {}\n", lineOf(lineNumbers, d.index),
                         shown(d.distance));
        }
    }
    if (deviations && !r.deviations.empty()) {
        out += "\nDeviation of each reading from the seat:\n";
        for (std::size_t i = 0; i < r.deviations.size(); ++i) {
            appendFormat(out, "  line {:>6}  {}\n", lineOf(lineNumbers, static_cast<int>(i)),
                         shown(r.deviations[i]));
        }
    }
    return out;
}

Json pivotJson(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations) {
    Json j;
    j["readings"] = r.c.readings;
    j["used"] = r.c.used;
    j["probe"] = vectorJson(vec3(r.c.probe));
    j["seat"] = vectorJson(vec3(r.c.seat));
    j["rms"] = number(r.c.rms);
    j["rmsComponents"] = number(r.c.rmsComponents);
    j["maxDeviation"] = number(r.c.maxDeviation);
    j["maxDeviationLine"] = r.c.maxDeviationIndex >= 0
                                ? Json(lineOf(lineNumbers, r.c.maxDeviationIndex))
                                : Json(nullptr);
    Json singular = Json::array();
    for (double s : r.c.singularValues) singular.push_back(number(s));
    j["singularValues"] = singular;
    j["rank"] = r.c.rank;
    j["conditionNumber"] = number(r.c.conditionNumber);
    j["maximumConditionNumber"] = pivotMaximumConditionNumber;
    j["probeStandardError"] = vectorJson(vec3(r.c.probeStandardError));
    j["seatStandardError"] = vectorJson(vec3(r.c.seatStandardError));
    j["outlierThreshold"] = number(r.c.outlierThreshold);
    j["outliers"] = deviationsJson(r.outliers, lineNumbers);
    j["verdict"] = r.good() ? "good" : "poor";
    j["reasons"] = reasonsJson(r.c.reasons);
    if (r.c.robust) {
        j["ransacThreshold"] = r.c.ransacThreshold;
        j["ransacTrials"] = r.c.ransacTrials;
        j["kept"] = linesJson(r.kept, lineNumbers);
        j["dropped"] = linesJson(r.dropped, lineNumbers);
    }
    if (deviations) j["deviations"] = allDeviationsJson(r.deviations, lineNumbers);
    return j;
}

std::string articulationText(const ArticulationResult& r, const std::vector<int>& lineNumbers) {
    std::string out;
    appendFormat(out, "Single-point articulation test of {} readings\n\n", r.c.readings);
    appendVector(out, "Probe offset", vec3(r.c.probe));
    appendVector(out, "Mean point", vec3(r.c.mean));
    appendVector(out, "Range", vec3(r.c.range));
    appendFormat(out, "\nLargest deviation:  {}", shown(r.c.maxDeviation));
    if (r.c.maxDeviationIndex >= 0) {
        appendFormat(out, " (line {})", lineOf(lineNumbers, r.c.maxDeviationIndex));
    }
    appendFormat(out, "\n2 x RMS deviation:  {}\n", shown(r.c.twoRms));
    std::vector<std::string> words;
    for (unsigned bit : coneSeatReasonBits(r.c.reasons)) {
        words.push_back(describeArticulationReason(bit, r));
    }
    appendVerdict(out, r.c.reasons, words);
    if (!r.deviations.empty()) {
        appendFormat(out, "\nDeviation of each reading from the mean point (* beyond {}):\n",
                     shown(r.c.outlierThreshold));
        std::vector<bool> flagged(r.deviations.size(), false);
        for (const Deviation& d : r.outliers) flagged[static_cast<std::size_t>(d.index)] = true;
        for (std::size_t i = 0; i < r.deviations.size(); ++i) {
            appendFormat(out, "  line {:>6}  {}{}\n", lineOf(lineNumbers, static_cast<int>(i)),
                         shown(r.deviations[i]), flagged[i] ? "  *" : "");
        }
    }
    return out;
}

Json articulationJson(const ArticulationResult& r, const std::vector<int>& lineNumbers) {
    Json j;
    j["readings"] = r.c.readings;
    j["probe"] = vectorJson(vec3(r.c.probe));
    j["mean"] = vectorJson(vec3(r.c.mean));
    j["maxDeviation"] = number(r.c.maxDeviation);
    j["maxDeviationLine"] = r.c.maxDeviationIndex >= 0
                                ? Json(lineOf(lineNumbers, r.c.maxDeviationIndex))
                                : Json(nullptr);
    j["twoRms"] = number(r.c.twoRms);
    j["range"] = vectorJson(vec3(r.c.range));
    j["deviations"] = allDeviationsJson(r.deviations, lineNumbers);
    j["outlierThreshold"] = number(r.c.outlierThreshold);
    j["outliers"] = deviationsJson(r.outliers, lineNumbers);
    j["verdict"] = r.good() ? "good" : "poor";
    j["reasons"] = reasonsJson(r.c.reasons);
    return j;
}

std::string deviationPlotSvg(const std::vector<double>& deviations,
                             const std::vector<int>& lineNumbers, double threshold,
                             const std::vector<Deviation>& outliers, bool good,
                             const std::string& title) {
    constexpr PlotFrame frame{};
    double high = std::isfinite(threshold) ? threshold : 0.0;
    for (double d : deviations) {
        if (std::isfinite(d)) high = std::max(high, d);
    }
    if (!(high > 0.0)) high = 1.0;
    high *= 1.1;
    const std::size_t n = deviations.size();
    auto xAt = [&](std::size_t i) {
        return n <= 1 ? frame.left + (frame.width - frame.left - frame.right) / 2
                      : frame.left + (frame.width - frame.left - frame.right) *
                                         static_cast<double>(i) / static_cast<double>(n - 1);
    };
    auto yAt = [&](double v) {
        return frame.top + (frame.height - frame.top - frame.bottom) * (1.0 - v / high);
    };
    std::vector<bool> flagged(n, false);
    for (const Deviation& d : outliers) {
        if (d.index >= 0 && static_cast<std::size_t>(d.index) < n) {
            flagged[static_cast<std::size_t>(d.index)] = true;
        }
    }
    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
                 "viewBox=\"0 0 {} {}\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 frame.width, frame.height, frame.width, frame.height);
    appendFormat(out, "<rect width=\"{}\" height=\"{}\" fill=\"white\"/>\n", frame.width,
                 frame.height);
    appendFormat(out, "<text x=\"{}\" y=\"22\" text-anchor=\"middle\" font-size=\"16\">{}</text>\n",
                 frame.width / 2, svgEscaped(title));
    appendFormat(out,
                 "<text x=\"{}\" y=\"40\" text-anchor=\"middle\" fill=\"{}\">verdict: {}</text>\n",
                 frame.width / 2, good ? "#208020" : "#d01010", good ? "good" : "poor");
    appendFormat(out,
                 "<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\" stroke=\"black\"/>\n"
                 "<line x1=\"{0}\" y1=\"{2}\" x2=\"{3}\" y2=\"{2}\" stroke=\"black\"/>\n",
                 frame.left, frame.top, yAt(0.0), frame.width - frame.right);
    appendFormat(out,
                 "<text x=\"20\" y=\"{}\" transform=\"rotate(-90 20 {})\" "
                 "text-anchor=\"middle\">deviation (mm)</text>\n",
                 (frame.top + frame.height - frame.bottom) / 2,
                 (frame.top + frame.height - frame.bottom) / 2);
    appendFormat(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">reading</text>\n",
                 (frame.left + frame.width - frame.right) / 2, frame.height - 20);
    for (const std::size_t i : readingAxisLabels(n)) {
        appendFormat(out, "<text x=\"{:.2f}\" y=\"{:.2f}\" text-anchor=\"middle\">{}</text>\n",
                     xAt(i), yAt(0.0) + 18, i + 1);
    }
    for (int k = 0; k <= 4; ++k) {
        const double v = high * k / 4.0;
        appendFormat(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"end\">{:.4f}</text>\n",
                     frame.left - 6, yAt(v) + 4, v);
    }
    if (std::isfinite(threshold)) {
        appendFormat(out,
                     "<line x1=\"{}\" y1=\"{:.2f}\" x2=\"{}\" y2=\"{:.2f}\" stroke=\"#d01010\" "
                     "stroke-dasharray=\"6 4\"/>\n",
                     frame.left, yAt(threshold), frame.width - frame.right, yAt(threshold));
        appendFormat(out,
                     "<text x=\"{}\" y=\"{:.2f}\" text-anchor=\"end\" fill=\"#d01010\">outlier "
                     "threshold {:.6f}</text>\n",
                     frame.width - frame.right - 4, yAt(threshold) - 5, threshold);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(deviations[i])) continue;
        appendFormat(out, "<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"3\" fill=\"{}\"/>\n", xAt(i),
                     yAt(deviations[i]), flagged[i] ? "#d01010" : "#2050a0");
        if (flagged[i]) {
            appendFormat(out, "<text x=\"{:.2f}\" y=\"{:.2f}\" text-anchor=\"middle\">{}</text>\n",
                         xAt(i), yAt(deviations[i]) - 8, lineOf(lineNumbers, static_cast<int>(i)));
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace verrin::tools
