/*
 * Presents one touch advice in two forms, indented text for a person and JSON for a program. Both
 * translate reading indexes to file lines and directions to words through the same helpers, so
 * they agree on places and lines. The spread is optional and adds the ellipsoid figures where
 * given. Nothing is computed about the calibration here, and the advice is left unchanged.
 */
#include "reports/advice_report.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>

namespace verrin::tools {

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

// JSON has no NaN or infinity, so an unknown figure becomes null.
nlohmann::ordered_json number(double v) {
    return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json triple(const double v[3]) {
    return nlohmann::ordered_json::array({number(v[0]), number(v[1]), number(v[2])});
}

// Turns a reading's index into its line in the file. Without a line for it the position counted
// from 1 is given, so index 4 becomes 5; a negative index, meaning no reading, gives -1.
int lineOf(int index, const std::vector<int>& lineNumbers) {
    if (index < 0) return -1;
    return static_cast<std::size_t>(index) < lineNumbers.size()
               ? lineNumbers[static_cast<std::size_t>(index)]
               : index + 1;
}

std::string value(double v) { return std::isfinite(v) ? fmt::format("{:.4f}", v) : "unknown"; }

// One character a cell: '#' touched, '.' within reach and not touched, ' '
// out of reach.
char cellMark(const VerrinAdvice& a, int cell) {
    // Tested first, so a touched cell shows '#' even if it is marked out of reach.
    if (a.covered[cell] > 0) return '#';
    return a.reachable[cell] != 0 ? '.' : ' ';
}

}  // namespace

// Goes through the bits from lowest to highest, which fixes the order of the codes. A bit with an
// empty code is shown as its value, such as 0x20 for bit 5, so it does not vanish from the list.
std::string adviceReasonList(unsigned reasons) {
    std::string out;
    for (int k = 0; k < 32; ++k) {
        const unsigned bit = 1u << k;
        if ((reasons & bit) == 0u) continue;
        const char* code = VerrinAdviceReasonCode(bit);
        if (!out.empty()) out += ", ";
        out += *code != '\0' ? code : fmt::format("0x{:x}", bit);
    }
    return out.empty() ? "none" : out;
}

std::string placeWords(const double d[3]) {
    // d is taken as a unit vector. The clamp matters because rounding can leave d[2] just above 1,
    // where asin gives NaN.
    const double latitude = std::asin(std::fmax(-1.0, std::fmin(1.0, d[2]))) * degreesPerRadian;
    std::string words = latitude > 60.0   ? "the top"
                        : latitude >= 0.0 ? "the upper half"
                                          : "below the equator";
    // Close to either pole a side means little, so none is named. Otherwise the larger of the two
    // horizontal parts decides, a tie going to back or front: (0.6, 0, 0.8) lies at latitude 53
    // and gives "the upper half on the right".
    if (std::hypot(d[0], d[1]) > 0.3) {
        if (std::abs(d[1]) >= std::abs(d[0]))
            words += d[1] > 0.0 ? " at the back" : " at the front";
        else
            words += d[0] > 0.0 ? " on the right" : " on the left";
    }
    return words;
}

std::string adviceText(const VerrinAdvice& a, const std::vector<int>& lines,
                       const VerrinAdviceSpread* spread) {
    std::string out;
    out += fmt::format("Touch advice on {} reading{}\n", a.readings, a.readings == 1 ? "" : "s");
    // On invalid input the text ends after the reason, and none of the other figures are shown.
    if ((a.reasons & VERRIN_ADVISOR_INVALID_INPUT) != 0u) {
        out += fmt::format("  Not advised: {}\n", a.missing);
        return out;
    }
    if (a.hasEstimate != 0) {
        out += fmt::format("  Estimate: offset {} {} {}, sphere centre {} {} {}\n",
                           value(a.probe[0]), value(a.probe[1]), value(a.probe[2]),
                           value(a.sphere[0]), value(a.sphere[1]), value(a.sphere[2]));
    } else {
        out += "  Estimate: none yet (the opening sequence is followed)\n";
    }
    out += fmt::format(
        "  Cells: {} of the {} touched, {} within reach; completion {:.0f} % (the share of the "
        "reachable faces of the 20 that hold a touch)\n",
        a.coveredCells, VERRIN_ADVISOR_CELL_COUNT, a.reachableCells, a.completion);
    // The 20 faces in four bands of five, round the sphere from the top:
    // each face's four cells, middle first ('#' touched, '.' not yet, ' ' out
    // of reach).
    static const char* const bands[4] = {"top        ", "upper band ", "lower band ",
                                         "bottom     "};
    for (int band = 0; band < 4; ++band) {
        out += "    " + std::string(bands[band]);
        for (int f = 0; f < 5; ++f) {
            // Faces are numbered band by band and cells four to a face: the third face of the
            // second band is face 7, with cells 28 to 31.
            const int face = band * 5 + f;
            out += fmt::format(" [{}{}{}{}]", cellMark(a, 4 * face), cellMark(a, 4 * face + 1),
                               cellMark(a, 4 * face + 2), cellMark(a, 4 * face + 3));
        }
        out += "\n";
    }
    out += fmt::format(
        "  U (k = 2) of the offset's error now, 2 sigma sqrt(trace): {} (sigma {}), target {}\n",
        value(a.predictedU), value(a.sigma), value(a.targetU));
    // The line is left out when the ellipsoid is not finite, whereas the JSON keeps its keys with
    // null values.
    if (spread != nullptr && std::isfinite(spread->semiAxes[0])) {
        out += fmt::format("  The offset's k = 2 ellipsoid: semi-axes {} {} {}\n",
                           value(spread->semiAxes[0]), value(spread->semiAxes[1]),
                           value(spread->semiAxes[2]));
    }
    if (a.outlierCount > 0) {
        out += fmt::format("  Outliers: {}, the largest on line {}\n", a.outlierCount,
                           lineOf(a.worstOutlier, lines));
    }
    if (a.suggestionCount > 0) out += "  Next touches, best first:\n";
    for (int k = 0; k < a.suggestionCount; ++k) {
        const VerrinTouchSuggestion& s = a.suggestions[k];
        out += fmt::format(
            "    {}. cell {:2} ({:+.3f} {:+.3f} {:+.3f}), {}: lean {:.0f}, azimuth {:.0f}, roll "
            "{:.0f}",
            k + 1, s.cell, s.direction[0], s.direction[1], s.direction[2], placeWords(s.direction),
            s.leanDegrees, s.azimuthDegrees, s.rollDegrees);
        // An opening touch is printed with its direction and angles but without a predicted U or a
        // pose; the JSON writes both for every suggestion.
        if (s.opening != 0) {
            out += " (opening)\n";
        } else {
            out += fmt::format("; U then {}\n", value(s.predictedU));
            out += fmt::format("       pose {:.4f} {:.4f} {:.4f} {:.4f} {:.4f} {:.4f}\n", s.pose.x,
                               s.pose.y, s.pose.z, s.pose.angle1, s.pose.angle2, s.pose.angle3);
        }
    }
    out += fmt::format("  Stop: {}\n", a.stop != 0 ? "yes, the stop rule holds"
                                                   : "no (" + adviceReasonList(a.reasons) + ")");
    // missing is a C string in the advice, and an empty one adds no line.
    if (a.missing[0] != '\0') out += fmt::format("  Missing: {}\n", a.missing);
    return out;
}

// The keys come out in the order they are assigned here, as ordered_json keeps it. Unlike the
// text, invalid input does not cut the object short; a reader has to look at reasons and missing.
nlohmann::ordered_json adviceJson(const VerrinAdvice& a, const std::vector<int>& lines,
                                  const VerrinAdviceSpread* spread) {
    nlohmann::ordered_json j;
    j["readings"] = a.readings;
    j["stop"] = a.stop != 0;
    nlohmann::ordered_json reasons = nlohmann::ordered_json::array();
    for (int k = 0; k < 32; ++k) {
        const unsigned bit = 1u << k;
        if ((a.reasons & bit) != 0u) reasons.push_back(VerrinAdviceReasonCode(bit));
    }
    j["reasons"] = reasons;
    j["missing"] = std::string(a.missing);
    j["hasEstimate"] = a.hasEstimate != 0;
    j["minimumReadings"] = a.minimumReadings;
    j["probe"] = triple(a.probe);
    j["sphere"] = triple(a.sphere);
    j["targetU"] = number(a.targetU);
    j["sigma"] = number(a.sigma);
    j["predictedU"] = number(a.predictedU);
    // These keys, and worstAxisU in each suggestion, exist only when a spread is given, so a
    // consumer must treat them as optional.
    if (spread != nullptr) {
        j["worstAxisU"] = number(spread->semiAxes[0]);
        j["semiAxes"] = triple(spread->semiAxes);
    }
    j["worstDirection"] = triple(a.worstDirection);
    j["completion"] = a.completion;
    j["coveredCells"] = a.coveredCells;
    j["reachableCells"] = a.reachableCells;
    nlohmann::ordered_json covered = nlohmann::ordered_json::array();
    nlohmann::ordered_json reachable = nlohmann::ordered_json::array();
    for (int c = 0; c < VERRIN_ADVISOR_CELL_COUNT; ++c) {
        covered.push_back(static_cast<int>(a.covered[c]));
        reachable.push_back(a.reachable[c] != 0);
    }
    j["covered"] = covered;
    j["reachable"] = reachable;
    j["outlierCount"] = a.outlierCount;
    // No outlier gives null here, not the -1 of lineOf.
    j["worstOutlierLine"] = a.worstOutlier >= 0
                                ? nlohmann::ordered_json(lineOf(a.worstOutlier, lines))
                                : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json suggestions = nlohmann::ordered_json::array();
    for (int k = 0; k < a.suggestionCount; ++k) {
        const VerrinTouchSuggestion& s = a.suggestions[k];
        nlohmann::ordered_json o;
        o["cell"] = s.cell;
        o["direction"] = triple(s.direction);
        o["place"] = placeWords(s.direction);
        o["lean"] = number(s.leanDegrees);
        o["azimuth"] = number(s.azimuthDegrees);
        o["roll"] = number(s.rollDegrees);
        o["opening"] = s.opening != 0;
        o["predictedU"] = number(s.predictedU);
        // Matched to the suggestion by index, so the spread must belong to this same advice.
        if (spread != nullptr) o["worstAxisU"] = number(spread->suggestionWorstAxisU[k]);
        o["pose"] = nlohmann::ordered_json::array({number(s.pose.x), number(s.pose.y),
                                                   number(s.pose.z), number(s.pose.angle1),
                                                   number(s.pose.angle2), number(s.pose.angle3)});
        suggestions.push_back(o);
    }
    j["suggestions"] = suggestions;
    return j;
}

}  // namespace verrin::tools
