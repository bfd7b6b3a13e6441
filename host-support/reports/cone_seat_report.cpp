/*
 * Words the results of a pivot calibration and of a single-point articulation test as text and
 * JSON, and draws a reading-by-reading deviation plot as SVG. Each report opens with a verdict in
 * which any reason against the recording outranks the conformity decision. The reasons travel as
 * "code: sentence" strings: the text prints them whole, while the JSON strips the code and matches
 * sentences to bits by position, so both sides rely on the order of coneSeatReasonBits. Figures
 * that pass through shown or number and are not finite come out as "-" in text and null in JSON.
 */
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

// Each coordinate goes through number by itself, so an unknown one becomes null without taking the
// other two with it.
Json vectorJson(Vec3 v) {
    Json j;
    j["x"] = number(v.x);
    j["y"] = number(v.y);
    j["z"] = number(v.z);
    return j;
}

// An index that lineNumbers does not cover falls back to the reading's number: index 4 with an
// empty list gives 5. The reports thus still name the reading when no lines are known.
int lineOf(const std::vector<int>& lineNumbers, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= lineNumbers.size()) return index + 1;
    return lineNumbers[static_cast<std::size_t>(index)];
}

// Readings are named both ways: "reading", counted from 1 in the order of
// the file as the plot's axis counts them, and "line", the file's line, as
// the text names them.
Json readingJson(int index, const std::vector<int>& lineNumbers) {
    return Json{{"reading", index + 1}, {"line", lineOf(lineNumbers, index)}};
}

// Starts from an explicit array, so an empty list is written as [] and not as null.
Json readingsJson(const std::vector<int>& indices, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (int i : indices) j.push_back(readingJson(i, lineNumbers));
    return j;
}

// For a selection of readings: each entry carries its own index, so the list may have gaps and any
// order, and the order is kept.
Json deviationsJson(const std::vector<Deviation>& list, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (const Deviation& d : list) {
        Json entry = readingJson(d.index, lineNumbers);
        entry["deviation"] = number(d.distance);
        j.push_back(entry);
    }
    return j;
}

// Here the position in the list is the reading's index. A reading without a known deviation still
// needs its place, with a value that is not finite, or the readings after it would get the wrong
// number and line.
Json allDeviationsJson(const std::vector<double>& deviations, const std::vector<int>& lineNumbers) {
    Json j = Json::array();
    for (std::size_t i = 0; i < deviations.size(); ++i) {
        Json entry = readingJson(static_cast<int>(i), lineNumbers);
        entry["deviation"] = number(deviations[i]);
        j.push_back(entry);
    }
    return j;
}

// The text's counterpart of number, with six decimals for each length, so that figures in
// different rows can be compared digit by digit.
std::string shown(double v) { return std::isfinite(v) ? fmt::format("{:.6f}", v) : "-"; }

std::string pointShown(const double (&v)[3]) {
    return fmt::format("({}, {}, {})", shown(v[0]), shown(v[1]), shown(v[2]));
}

// The name column of 22 characters includes any indent in the name and matches the ball radius row
// in articulationText; the widths of 12 keep the axes of successive rows under each other.
void appendVector(std::string& out, const char* name, Vec3 v) {
    appendFormat(out, "{:<22}X {:>12}  Y {:>12}  Z {:>12}\n", name, shown(v.x), shown(v.y),
                 shown(v.z));
}

// Fixed codes for programs to compare, apart from the wording of VerrinConformityText. A decision
// without a case of its own reads as "undecided", the answer that claims nothing.
std::string decisionCode(int decision) {
    switch (decision) {
        case VERRIN_NO_LIMIT:
            return "no-limit";
        case VERRIN_CONFORMS:
            return "conforms";
        case VERRIN_DOES_NOT_CONFORM:
            return "does-not-conform";
        default:
            return "undecided";
    }
}

// The coverage factor is written as a constant 2, like the "k = 2" in the texts; it is not taken
// from the decision. If U were ever formed with another factor, all these places would have to
// change together.
Json decisionJson(const char* figure, const VerrinConeSeatDecision& d) {
    Json j;
    j["figure"] = figure;
    j["value"] = number(d.figure);
    j["expandedUncertainty"] = number(d.expandedUncertainty);
    j["coverageFactor"] = 2;
    j["degreesOfFreedom"] = d.degreesOfFreedom;
    j["limit"] = number(d.limit);
    j["decision"] = decisionCode(d.decision);
    j["text"] = VerrinConformityText(d.decision);
    j["rule"] =
        "ISO 14253-1 guard band: conforms when value + U <= limit, does not conform "
        "when value - U > limit, undecided between";
    return j;
}

// The radius, centre and scatter are written whether or not a sphere was fitted, so a consumer has
// to look at "fitted" before using them.
Json shellJson(const VerrinConeSeatShell& s) {
    Json j;
    j["fitted"] = s.fitted != 0;
    j["notOnePoint"] = s.notOnePoint != 0;
    j["radius"] = number(s.radius);
    j["centre"] = vectorJson(vec3(s.centre));
    j["probe"] = vectorJson(vec3(s.probe));
    j["rms"] = number(s.rms);
    j["scatter"] = number(s.scatter);
    j["degreesOfFreedom"] = s.degreesOfFreedom;
    return j;
}

// The verdict first: a poor recording, else the decision.
void appendVerdict(std::string& out, const char* figure, unsigned reasons,
                   const VerrinConeSeatDecision& d, const std::vector<std::string>& words) {
    // reasons and words have to describe the same recording: the first picks the verdict line, and
    // the second fills the list that this line points to.
    appendFormat(out, "Verdict: {}\n", verdictText(reasons, d.decision));
    // The upper end of the band. NaN or infinity in either the figure or U carries over into the
    // sum, so one test of it further down covers both.
    const double sum = d.figure + d.expandedUncertainty;
    const std::string band = fmt::format("{} {} with U (k = 2) {}", figure, shown(d.figure),
                                         shown(d.expandedUncertainty));
    // The decision is taken as given, and the sums are printed to show it. With a figure of 0.030
    // and U 0.010, a limit of 0.050 prints 0.040 <= 0.050 under conforms, and a limit of 0.015
    // prints 0.020 > 0.015 under does not conform.
    switch (d.decision) {
        case VERRIN_NO_LIMIT:
            appendFormat(out,
                         "Decision: no limit given (the arm's maximum permissible error for "
                         "this figure): nothing decided; {}\n",
                         band);
            break;
        case VERRIN_CONFORMS:
            appendFormat(out, "Decision: conforms: {}: {} + U = {} <= limit {}\n", band,
                         shown(d.figure), shown(sum), shown(d.limit));
            break;
        case VERRIN_DOES_NOT_CONFORM:
            appendFormat(out, "Decision: does not conform: {}: {} - U = {} > limit {}\n", band,
                         shown(d.figure), shown(d.figure - d.expandedUncertainty), shown(d.limit));
            break;
        default:
            // Undecided can have three causes, and the unknown figure has to be tested first: a
            // comparison with NaN is false and would end in the last branch, which prints a band.
            if (!std::isfinite(sum)) {
                appendFormat(out, "Decision: undecided: the figure or its U is not known\n");
            } else if (sum <= d.limit) {
                // The sum keeps to the limit and yet the decision is not "conforms", so it is the
                // recording that stands in the way, and more readings are not suggested.
                appendFormat(out,
                             "Decision: undecided: {}: {} + U = {} <= limit {}, but the "
                             "recording is poor, so conformance is not shown\n",
                             band, shown(d.figure), shown(sum), shown(d.limit));
            } else {
                // Here the limit cuts the band: a figure of 0.030 with U 0.010 spans 0.020 to
                // 0.040, and a limit of 0.035 lies inside it.
                appendFormat(out,
                             "Decision: undecided: {}: the limit {} lies within {} to {}; more "
                             "readings narrow U\n",
                             band, shown(d.limit), shown(d.figure - d.expandedUncertainty),
                             shown(sum));
            }
    }
    appendFormat(out,
                 "  (ISO 14253-1 guard band: conforms when {} + U <= limit, does not "
                 "conform when {} - U > limit; U from the chi-square interval of {} degrees "
                 "of freedom)\n",
                 figure, figure, d.degreesOfFreedom);
    // These are the "reasons below" that verdictText announces for a poor recording.
    if (!words.empty()) out += "Reasons the recording cannot be used:\n";
    for (const std::string& w : words) appendFormat(out, "  - {}\n", w);
    out += "\n";
}

// words[k] belongs to the k-th set bit, so the list has to be made from the same mask in the order
// of coneSeatReasonBits, as the two ReasonWords functions do. If the list is too short, the code
// is kept with an empty text.
Json reasonsJson(unsigned reasons, const std::vector<std::string>& words) {
    Json j = Json::array();
    std::size_t k = 0;
    for (unsigned bit : coneSeatReasonBits(reasons)) {
        j.push_back(Json{{"code", VerrinConeSeatReasonCode(bit)},
                         {"text", k < words.size() ? words[k] : std::string()}});
        ++k;
    }
    return j;
}

}  // namespace

// One reason is enough to make the recording poor, even if the decision beside it says that the
// figure conforms.
std::string verdictText(unsigned reasons, int decision) {
    if (reasons != 0) return "poor: the recording cannot be used (reasons below)";
    return VerrinConformityText(decision);
}

// Follows the same precedence as verdictText, so the code in the JSON and the sentence in the text
// cannot disagree.
std::string verdictCode(unsigned reasons, int decision) {
    return reasons != 0 ? "poor" : decisionCode(decision);
}

// Takes one bit at a time. A bit without a sentence here returns its code, so that the list of
// reasons has no blank entry.
std::string describePivotReason(unsigned bit, const PivotResult& r) {
    switch (bit) {
        case reasonInvalidInput:
            return "a reading (or the RANSAC threshold) is not a finite number";
        case reasonTooFewReadings:
            // After RANSAC the solve rests on the readings it kept, so those are counted; without
            // it, all of them are. With 20 read and 7 kept the sentence starts "7 readings kept".
            return fmt::format(
                "{} readings {}: the solve needs {}, and {} give the {} degrees of freedom that "
                "tell the noise to within 20 %",
                r.c.robust ? r.c.used : r.c.readings, r.c.robust ? "kept" : "in all",
                pivotSolvableReadings, pivotMinimumReadings, coneSeatMinimumDegreesOfFreedom);
        case reasonRankDeficient:
            // The six unknowns are the three coordinates of the offset and the three of the seat;
            // a rank below 6 leaves some combination of them open.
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
            // The ending carries both noun and verb: 1 gives "1 reading lies", 3 gives "3 readings
            // lie".
            return fmt::format("{} reading{} further than {:.6f} from the seat (see below)",
                               r.outliers.size(), r.outliers.size() == 1 ? " lies" : "s lie",
                               r.c.outlierThreshold);
        case reasonNoConsensus:
            return fmt::format(
                "RANSAC found no three readings that agree within {} and determine the solve",
                r.c.ransacThreshold);
        case reasonNotOnePoint:
            // Sets the two explanations of the same centres side by side: the residual about a
            // sphere and the scatter about one point. A small first and a large second figure
            // point to touches around a sphere.
            return fmt::format(
                "the ball centres lie on a sphere of radius {} about {} to within {} RMS, while "
                "they scatter {} RMS about one point: the file looks like touches around a "
                "sphere (a calibration recording), not a ball held in one seat",
                shown(r.shell.radius), pointShown(r.shell.centre), shown(r.shell.rms),
                shown(r.shell.scatter));
        case reasonScatterTooLarge:
            return fmt::format(
                "the ball centres scatter {} RMS about the seat, above {}, far beyond any arm's "
                "repeatability (0.01 to 0.2 mm for 2 RMS): no ball was held in one seat",
                shown(r.c.rms), shown(coneSeatMaximumRms));
        default:
            return VerrinConeSeatReasonCode(bit);
    }
}

// Words the bits as they apply to a test with a given offset. The rank, condition number and
// RANSAC bits have no sentence here, because the mean point is found without solving for the
// offset; if one were set, its code would be returned.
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
        case reasonNotOnePoint:
            // The sphere's radius doubles as the size of the offset's error. An offset wrong by a
            // vector e puts each computed centre at the seat plus e turned by the probe's
            // orientation, which is |e| from the seat in every direction: an error of 0.3 gives a
            // sphere of radius 0.3.
            return fmt::format(
                "with this offset the ball centres lie on a sphere of radius {} about {} to "
                "within {} RMS, while they scatter {} RMS about their mean: the offset is off by "
                "about {}, or the file holds touches around a sphere, not a ball held in one "
                "seat",
                shown(r.shell.radius), pointShown(r.shell.centre), shown(r.shell.rms),
                shown(r.shell.scatter), shown(r.shell.radius));
        case reasonScatterTooLarge:
            // This result holds twice the RMS, so it is halved to stand beside coneSeatMaximumRms,
            // which limits the plain RMS: a twoRms of 8 is shown as 4.
            return fmt::format(
                "the ball centres scatter {} RMS about their mean, above {}, far beyond any "
                "arm's repeatability (0.01 to 0.2 mm for 2 RMS): the offset is far off, or no "
                "ball was held in one seat",
                shown(0.5 * r.c.twoRms), shown(coneSeatMaximumRms));
        default:
            return VerrinConeSeatReasonCode(bit);
    }
}

namespace {

// Builds the "code: sentence" form that appendVerdict prints and plainWords takes apart again;
// changing the separator here means changing it there and in articulationReasonWords.
std::vector<std::string> pivotReasonWords(const PivotResult& r) {
    std::vector<std::string> words;
    for (unsigned bit : coneSeatReasonBits(r.c.reasons)) {
        words.push_back(
            fmt::format("{}: {}", VerrinConeSeatReasonCode(bit), describePivotReason(bit, r)));
    }
    return words;
}

std::vector<std::string> articulationReasonWords(const ArticulationResult& r) {
    std::vector<std::string> words;
    for (unsigned bit : coneSeatReasonBits(r.c.reasons)) {
        words.push_back(fmt::format("{}: {}", VerrinConeSeatReasonCode(bit),
                                    describeArticulationReason(bit, r)));
    }
    return words;
}

// Cuts at the first ": ", so later colons within the sentence survive: "x: too alike: tilt"
// becomes "too alike: tilt". Each entry has to contain the separator, since without one npos + 2
// wraps round to 1 and the first character would be lost.
std::vector<std::string> plainWords(const std::vector<std::string>& coded) {
    std::vector<std::string> plain;
    for (const std::string& w : coded) plain.push_back(w.substr(w.find(": ") + 2));
    return plain;
}

}  // namespace

// The verdict and its reasons come first, then the solved points, then the quality figures and
// last the lists of single readings. Rows that do not apply to this result are left out, not
// printed empty.
std::string pivotText(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations) {
    std::string out;
    appendVerdict(out, "RMS", r.c.reasons, r.decision, pivotReasonWords(r));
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
    appendFormat(out, "\nRMS of |R p + t - c|:          {}  (the figure decided)\n",
                 shown(r.c.rms));
    appendFormat(out, "RMS over the 3N coordinates:   {}\n", shown(r.c.rmsComponents));
    // A negative index means that no reading holds the maximum, so there is neither a value nor a
    // line to show.
    if (r.c.maxDeviationIndex >= 0) {
        appendFormat(out, "Largest deviation:             {} (line {})\n", shown(r.c.maxDeviation),
                     lineOf(lineNumbers, r.c.maxDeviationIndex));
    }
    std::string values;
    for (double s : r.c.singularValues) values += fmt::format(" {}", shown(s));
    appendFormat(out, "Singular values:              {}\n", values);
    // Infinity is tested before shown is called, which would turn it into "-" and make a singular
    // system look like a figure that was not worked out. NaN still gives "-".
    appendFormat(out, "Condition number:              {}{}\n",
                 std::isinf(r.c.conditionNumber) ? "infinite" : shown(r.c.conditionNumber),
                 fmt::format(" (limit {:.0f})", pivotMaximumConditionNumber));
    // The sphere is shown even when one point explains the centres as well, so the reader sees
    // that the comparison was made and how it came out.
    if (r.shell.fitted != 0) {
        appendFormat(out, "Best sphere of the centres:    radius {}, {} RMS ({})\n",
                     shown(r.shell.radius), shown(r.shell.rms),
                     r.shell.notOnePoint != 0 ? "not one point" : "no better than one point");
    }
    if (r.c.robust && !r.dropped.empty()) {
        std::string lines;
        // The separator goes in front of each line number except the first, which leaves no
        // trailing comma: "12, 15, 31".
        for (int i : r.dropped) {
            if (!lines.empty()) lines += ", ";
            lines += fmt::format("{}", lineOf(lineNumbers, i));
        }
        appendFormat(out, "Dropped by RANSAC (lines):     {}\n", lines);
    }
    if (!r.outliers.empty()) {
        appendFormat(out, "\nOutliers (beyond {}):\n", shown(r.c.outlierThreshold));
        for (const Deviation& d : r.outliers) {
            appendFormat(out, "  line {:>6}  {}\n", lineOf(lineNumbers, d.index),
                         shown(d.distance));
        }
    }
    // The full list has a row per reading, so it is printed on request; the outliers above it are
    // shown regardless.
    if (deviations && !r.deviations.empty()) {
        out += "\nDeviation of each reading from the seat:\n";
        for (std::size_t i = 0; i < r.deviations.size(); ++i) {
            appendFormat(out, "  line {:>6}  {}\n", lineOf(lineNumbers, static_cast<int>(i)),
                         shown(r.deviations[i]));
        }
    }
    return out;
}

// Carries the same figures as pivotText, but keeps keys with null where the text drops a row, so
// that the shape of the object changes little from one result to the next.
Json pivotJson(const PivotResult& r, const std::vector<int>& lineNumbers, bool deviations) {
    Json j;
    j["verdict"] = verdictCode(r.c.reasons, r.decision.decision);
    j["decision"] = decisionJson("rms", r.decision);
    // The code has a key of its own in each entry, so it is stripped from the sentence first.
    j["reasons"] = reasonsJson(r.c.reasons, plainWords(pivotReasonWords(r)));
    j["readings"] = r.c.readings;
    j["used"] = r.c.used;
    j["probe"] = vectorJson(vec3(r.c.probe));
    j["seat"] = vectorJson(vec3(r.c.seat));
    j["rms"] = number(r.c.rms);
    j["rmsComponents"] = number(r.c.rmsComponents);
    j["maxDeviation"] = number(r.c.maxDeviation);
    // The same reading is named by its number and by its file line. The index 0 gives reading 1,
    // and a negative index gives null for both.
    j["maxDeviationReading"] =
        r.c.maxDeviationIndex >= 0 ? Json(r.c.maxDeviationIndex + 1) : Json(nullptr);
    j["maxDeviationLine"] = r.c.maxDeviationIndex >= 0
                                ? Json(lineOf(lineNumbers, r.c.maxDeviationIndex))
                                : Json(nullptr);
    Json singular = Json::array();
    for (double s : r.c.singularValues) singular.push_back(number(s));
    j["singularValues"] = singular;
    j["rank"] = r.c.rank;
    // Unlike the text, which says "infinite", this gives null for an infinite condition number;
    // "rank" beside it tells a consumer more.
    j["conditionNumber"] = number(r.c.conditionNumber);
    j["maximumConditionNumber"] = pivotMaximumConditionNumber;
    j["probeStandardError"] = vectorJson(vec3(r.c.probeStandardError));
    j["seatStandardError"] = vectorJson(vec3(r.c.seatStandardError));
    j["shell"] = shellJson(r.shell);
    j["outlierThreshold"] = number(r.c.outlierThreshold);
    j["outliers"] = deviationsJson(r.outliers, lineNumbers);
    j["robust"] = r.c.robust != 0;
    // The settings and the kept readings exist for a RANSAC run alone. "dropped" below is written
    // either way, so it can be read without looking at "robust" first.
    if (r.c.robust) {
        j["ransacThreshold"] = r.c.ransacThreshold;
        j["ransacTrials"] = r.c.ransacTrials;
        j["kept"] = readingsJson(r.kept, lineNumbers);
    }
    j["dropped"] = readingsJson(r.dropped, lineNumbers);
    if (deviations) j["deviations"] = allDeviationsJson(r.deviations, lineNumbers);
    return j;
}

// Prints the deviation of each reading without being asked, with a star on the outliers, where
// pivotText has a list of its own for them.
std::string articulationText(const ArticulationResult& r, const std::vector<int>& lineNumbers,
                             double ballRadius) {
    std::string out;
    appendVerdict(out, "2 x RMS", r.c.reasons, r.decision, articulationReasonWords(r));
    appendFormat(out, "Single-point articulation test of {} readings\n\n", r.c.readings);
    appendVector(out, "Probe offset", vec3(r.c.probe));
    // A radius that is not finite means that it is not known, and the row is dropped. The bracket
    // tells the operator that the value has no influence on the result.
    if (std::isfinite(ballRadius)) {
        appendFormat(out, "{:<22}{} (shown only: the test uses the ball's centre)\n",
                     "Probe ball radius", shown(ballRadius));
    }
    appendVector(out, "Mean point", vec3(r.c.mean));
    appendVector(out, "Range", vec3(r.c.range));
    appendFormat(out, "\n2 x RMS deviation:  {}  (the figure decided)\n", shown(r.c.twoRms));
    // The value is printed in any case, as "-" when unknown; the line number joins it when there
    // is a reading to name.
    appendFormat(out, "Largest deviation:  {}", shown(r.c.maxDeviation));
    if (r.c.maxDeviationIndex >= 0) {
        appendFormat(out, " (line {})", lineOf(lineNumbers, r.c.maxDeviationIndex));
    }
    out += "\n";
    if (r.shell.fitted != 0) {
        appendFormat(out, "Best sphere of the centres: radius {}, {} RMS ({})\n",
                     shown(r.shell.radius), shown(r.shell.rms),
                     r.shell.notOnePoint != 0 ? "not one point" : "no better than one point");
    }
    if (!r.deviations.empty()) {
        appendFormat(out, "\nDeviation of each reading from the mean point (* beyond {}):\n",
                     shown(r.c.outlierThreshold));
        // flagged runs parallel to deviations, so the index of each outlier has to be a position
        // in that list. It saves a search through the outliers for each row.
        std::vector<bool> flagged(r.deviations.size(), false);
        for (const Deviation& d : r.outliers) flagged[static_cast<std::size_t>(d.index)] = true;
        for (std::size_t i = 0; i < r.deviations.size(); ++i) {
            appendFormat(out, "  line {:>6}  {}{}\n", lineOf(lineNumbers, static_cast<int>(i)),
                         shown(r.deviations[i]), flagged[i] ? "  *" : "");
        }
    }
    return out;
}

// ballRadius is passed through for the record, as null when it is not known. There is no switch
// for the deviations here: they are part of the object each time.
Json articulationJson(const ArticulationResult& r, const std::vector<int>& lineNumbers,
                      double ballRadius) {
    Json j;
    j["verdict"] = verdictCode(r.c.reasons, r.decision.decision);
    j["decision"] = decisionJson("twoRms", r.decision);
    j["reasons"] = reasonsJson(r.c.reasons, plainWords(articulationReasonWords(r)));
    j["readings"] = r.c.readings;
    j["probe"] = vectorJson(vec3(r.c.probe));
    j["ballRadius"] = number(ballRadius);
    j["mean"] = vectorJson(vec3(r.c.mean));
    j["twoRms"] = number(r.c.twoRms);
    j["maxDeviation"] = number(r.c.maxDeviation);
    j["maxDeviationReading"] =
        r.c.maxDeviationIndex >= 0 ? Json(r.c.maxDeviationIndex + 1) : Json(nullptr);
    j["maxDeviationLine"] = r.c.maxDeviationIndex >= 0
                                ? Json(lineOf(lineNumbers, r.c.maxDeviationIndex))
                                : Json(nullptr);
    j["range"] = vectorJson(vec3(r.c.range));
    j["shell"] = shellJson(r.shell);
    j["outlierThreshold"] = number(r.c.outlierThreshold);
    j["outliers"] = deviationsJson(r.outliers, lineNumbers);
    j["deviations"] = allDeviationsJson(r.deviations, lineNumbers);
    return j;
}

// Works out the vertical scale first, since the grid, the threshold and the dots all depend on it.
// SVG paints in document order, so the grid is written before the stems and dots, which then lie
// on top of it.
std::string deviationPlotSvg(const DeviationPlot& plot) {
    constexpr PlotFrame frame{};
    const std::vector<double>& values = plot.deviations;
    const std::size_t n = values.size();
    std::vector<bool> flagged(n, false);
    std::vector<bool> dropped(n, false);
    for (const Deviation& d : plot.outliers) {
        // An index outside the deviations has no dot to mark and is passed over.
        if (d.index >= 0 && static_cast<std::size_t>(d.index) < n) {
            flagged[static_cast<std::size_t>(d.index)] = true;
        }
    }
    for (int i : plot.dropped) {
        if (i >= 0 && static_cast<std::size_t>(i) < n) dropped[static_cast<std::size_t>(i)] = true;
    }

    // Vertical range: zero, every point and the threshold, in round steps.
    double high = std::isfinite(plot.threshold) ? plot.threshold : 0.0;
    // Values that are not finite are kept out of the maximum; a single infinity would leave no
    // usable scale.
    for (double v : values) {
        if (std::isfinite(v)) high = std::max(high, v);
    }
    // With nothing above zero there is no range to divide by: yAt divides by high, and the
    // logarithm of a zero step is not finite. A small range stands in, and the dots lie on the
    // base line.
    if (!(high > 0.0)) high = 0.001;
    const double step = niceStep(high, 5);
    // Adds at least 5 % of headroom and rounds up to a whole step, so the frame's top edge is a
    // grid line. For a maximum of 0.0123 and a step of 0.005, 2.58 steps become 3 and the axis
    // ends at 0.015.
    high = std::ceil(high * 1.05 / step) * step;
    // As many decimals as the step's first digit needs: 0.005 has a logarithm of -2.3, whose floor
    // of -3 gives 3 decimals. The 1e-9 keeps a step of 0.01 from landing just under -2 and getting
    // a third decimal, and steps of 1 and more get none.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));

    const double plotWidth = frame.width - frame.left - frame.right;
    const double plotHeight = frame.height - frame.top - frame.bottom;
    // Counts at least one slot, so a plot without readings does not divide by zero.
    const double slot = plotWidth / static_cast<double>(std::max<std::size_t>(n, 1));
    // Puts each reading in the middle of its slot, half a slot in from the frame: with slots of
    // 100 the first stands at left + 50 and the second at left + 150.
    auto xAt = [&](std::size_t i) { return frame.left + (static_cast<double>(i) + 0.5) * slot; };
    // SVG counts y downwards, so the scale is turned round: high maps to the top edge of the frame
    // and 0 to the bottom edge.
    auto yAt = [&](double v) { return frame.top + (high - v) / high * plotHeight; };

    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
                 "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 frame.width, frame.height);
    appendFormat(out, "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    appendFormat(out, "<text x=\"{}\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">{}</text>\n",
                 frame.width / 2, svgEscaped(plot.title));
    appendFormat(out,
                 "<text x=\"{}\" y=\"42\" text-anchor=\"middle\" fill=\"{}\">verdict: {}</text>\n",
                 frame.width / 2,
                 plot.conforms ? "#208020"
                 : plot.poor   ? "#d01010"
                               : "#444444",
                 svgEscaped(plot.verdict));

    // Grid and vertical axis labels.
    for (double v = 0.0; v <= high + step / 2; v += step) {
        const double y = yAt(v);
        appendFormat(
            out,
            "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#e4e4e4\"/>\n",
            frame.left, y, frame.width - frame.right, y);
        appendFormat(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\">{:.{}f}</text>\n",
                     frame.left - 6, y + 4, v, decimals);
    }
    // Reading numbers along the bottom, about ten of them: every reading of
    // the file, dropped ones too, in the file's order.
    for (const std::size_t i : readingAxisLabels(n)) {
        appendFormat(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>\n",
                     xAt(i), frame.height - frame.bottom + 18, i + 1);
    }
    appendFormat(out,
                 "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"none\" "
                 "stroke=\"#888\"/>\n",
                 frame.left, frame.top, plotWidth, plotHeight);
    appendFormat(out, "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\">reading</text>\n",
                 frame.left + plotWidth / 2, frame.height - 16);
    appendFormat(out,
                 "<text transform=\"translate(24 {:.1f}) rotate(-90)\" text-anchor=\"middle\">"
                 "{} (readings' unit, mm for arm data)</text>\n",
                 frame.top + plotHeight / 2, svgEscaped(plot.quantity));

    // The threshold took part in the choice of high, so its line falls inside the frame; a
    // threshold that is not finite gets neither line nor label.
    if (std::isfinite(plot.threshold)) {
        const double y = yAt(plot.threshold);
        appendFormat(out,
                     "<line x1=\"{:.1f}\" y1=\"{:.1f}\" x2=\"{:.1f}\" y2=\"{:.1f}\" "
                     "stroke=\"#e08000\" stroke-dasharray=\"6 4\"/>\n",
                     frame.left, y, frame.width - frame.right, y);
        appendFormat(out,
                     "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"end\" fill=\"#b06000\">outlier "
                     "threshold {:.6f}</text>\n",
                     frame.width - frame.right - 4, y - 5, plot.threshold);
    }
    // A legend for the hollow dots, drawn as such a dot with its meaning beside it, and left out
    // when nothing was dropped.
    if (!plot.dropped.empty()) {
        appendFormat(
            out,
            "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"white\" stroke=\"#808080\" "
            "stroke-width=\"1.5\"/>\n<text x=\"{:.1f}\" y=\"{:.1f}\" fill=\"#606060\">"
            "dropped by RANSAC ({}), not solved on</text>\n",
            frame.left + 10, frame.top + 12, frame.left + 20, frame.top + 16, plot.dropped.size());
    }

    // One stem and dot per reading: outliers red, dropped ones hollow grey,
    // both labelled with their line.
    for (std::size_t i = 0; i < n; ++i) {
        // A value that is not finite is skipped, but its slot stays empty, so the dots after it
        // keep their place over the axis numbers.
        if (!std::isfinite(values[i])) continue;
        // Being an outlier decides the colour before being dropped does, while the shape below
        // goes by dropped alone; a reading that is both would be a hollow red dot.
        const char* colour = flagged[i] ? "#d01010" : dropped[i] ? "#808080" : "#2060b0";
        appendFormat(
            out,
            "<line x1=\"{0:.1f}\" y1=\"{1:.1f}\" x2=\"{0:.1f}\" y2=\"{2:.1f}\" stroke=\"{3}\" "
            "stroke-opacity=\"0.4\"/>\n",
            xAt(i), yAt(0.0), yAt(values[i]), colour);
        if (dropped[i]) {
            appendFormat(out,
                         "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"white\" "
                         "stroke=\"{}\" stroke-width=\"1.5\"/>\n",
                         xAt(i), yAt(values[i]), colour);
        } else {
            appendFormat(out, "<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"{}\" fill=\"{}\"/>\n",
                         xAt(i), yAt(values[i]), flagged[i] ? 4.5 : 3.5, colour);
        }
        if (flagged[i] || dropped[i]) {
            appendFormat(out,
                         "<text x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" fill=\"{}\">line "
                         "{}</text>\n",
                         xAt(i), yAt(values[i]) - 9.0, colour,
                         lineOf(plot.lineNumbers, static_cast<int>(i)));
        }
    }
    out += "</svg>\n";
    return out;
}

namespace {

// The short form for the line under the title. A poor recording lists its reason codes without the
// sentences, which would not fit there.
std::string plotVerdict(unsigned reasons, const VerrinConeSeatDecision& d, const char* figure) {
    std::string text = verdictCode(reasons, d.decision);
    if (reasons != 0) {
        std::string codes;
        for (unsigned bit : coneSeatReasonBits(reasons)) {
            // The first code follows a colon and later ones a comma, so two reasons read "poor: a,
            // b".
            codes += codes.empty() ? ": " : ", ";
            codes += VerrinConeSeatReasonCode(bit);
        }
        return "poor" + codes;
    }
    // Without a limit there is no comparison to state, so the figure and its U are given and the
    // limit is left out.
    if (d.decision == VERRIN_NO_LIMIT) {
        return fmt::format("no limit given; {} {} with U (k = 2) {}", figure, shown(d.figure),
                           shown(d.expandedUncertainty));
    }
    return fmt::format("{} ({} {} with U (k = 2) {}, limit {})", VerrinConformityText(d.decision),
                       figure, shown(d.figure), shown(d.expandedUncertainty), shown(d.limit));
}

}  // namespace

// The points come from the result's own lists, which all count readings by their index in the
// file, so lineNumbers has to cover the same readings in the same order.
std::string pivotPlotSvg(const PivotResult& r, const std::vector<int>& lineNumbers,
                         const std::string& title) {
    DeviationPlot plot;
    plot.deviations = r.deviations;
    plot.lineNumbers = lineNumbers;
    plot.threshold = r.c.outlierThreshold;
    plot.outliers = r.outliers;
    plot.dropped = r.dropped;
    plot.title = title;
    plot.quantity = "distance from the seat";
    plot.verdict = plotVerdict(r.c.reasons, r.decision, "RMS");
    // The two flags exclude each other: conforms needs a sound recording, and poor needs an
    // unsound one or a decision against it. A sound result that is undecided or has no limit sets
    // neither and gets the neutral grey.
    plot.conforms = r.sound() && r.decision.decision == VERRIN_CONFORMS;
    plot.poor = !r.sound() || r.decision.decision == VERRIN_DOES_NOT_CONFORM;
    return deviationPlotSvg(plot);
}

}  // namespace verrin::tools
