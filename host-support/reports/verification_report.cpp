/*
 * Turns a finished verification into a text report, a JSON object and an SVG plot, and works out
 * the radial deviation of each reading for that plot. figures() reduces the three kinds of test to
 * one list of figures with their limits and decisions, so text, JSON and plot caption show the
 * same numbers; overallDecision folds the decisions into the verdict. verificationDeviations gives
 * one value per reading, in the form verificationPlotSvg draws, and both match readings to groups
 * by a parallel vector of labels. The report is only read, so the outputs do not depend on each
 * other's order.
 */
#include "reports/verification_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "geometry/geometry.h"
#include "plots/svg_plot.h"
#include "text/append_format.h"

namespace verrin::tools {

namespace {

using Json = nlohmann::ordered_json;

// Here number() makes JSON and value() makes text, the reverse of the helpers of the same names in
// uncertainty_report.cpp; take care when moving code between the two.
Json number(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

// A centre that is not known keeps its three keys, with null for each coordinate that is not
// finite.
Json point(const double (&v)[3]) {
    Json j = Json::object();
    j["x"] = number(v[0]);
    j["y"] = number(v[1]);
    j["z"] = number(v[2]);
    return j;
}

// Singular; the heading of the text report adds the "s" itself.
const char* groupWord(VerificationKind kind) {
    return kind == VerificationKind::location ? "articulation" : "position";
}

std::string value(double v) { return std::isfinite(v) ? fmt::format("{:.4f}", v) : "-"; }

// NaN, zero and negative limits all mean that none was set. verificationJson applies the same test
// for its "limit", so a change must be made in both.
std::string limitText(double limit) {
    return std::isfinite(limit) && limit > 0.0 ? fmt::format("{:.4f}", limit) : "none";
}

// One tested quantity. The strings are pointers, not copies, so a Figure should not be kept longer
// than the report it came from. group is the index of the worst group in the report's groups, not
// its label, and must be range-checked before use.
struct Figure {
    const char* name;
    const char* designation;
    double value;
    double uncertainty;
    double limit;
    int decision;
    int group;
};

// A size test gives two figures, size first and then form, each with its own limit and decision;
// the other kinds give one. The switch has no default, so a compiler can warn when a new kind is
// left out; the empty list at the end serves a value outside the three.
std::vector<Figure> figures(const VerificationReport& r) {
    const VerrinVerificationResult& v = r.result;
    switch (r.kind) {
        case VerificationKind::size:
            return {Figure{"size error", v.designation, v.figure, v.uncertainty, r.limit,
                           v.decision, v.worst},
                    Figure{"form error", v.formDesignation, v.form, v.formUncertainty, r.formLimit,
                           v.formDecision, v.worstForm}};
        case VerificationKind::location:
            return {Figure{"location (2 x largest distance from the mean)", v.designation, v.figure,
                           v.uncertainty, r.limit, v.decision, v.worst}};
        case VerificationKind::length:
            return {Figure{"length error", v.designation, v.figure, v.uncertainty, r.limit,
                           v.decision, v.worst}};
    }
    return {};
}

// The test's decision: size takes the worse of its size and form decisions
// (one that does not conform, else one undecided).
int overallDecision(const VerificationReport& r) {
    const VerrinVerificationResult& v = r.result;
    // Starts from the size decision and lets form make it worse: size conforms and form undecided
    // gives undecided, size undecided and form not conforming gives not conforming. A size that
    // does not conform is already the worst and is kept.
    int d = v.decision;
    if (r.kind == VerificationKind::size && d != VERRIN_DOES_NOT_CONFORM &&
        (v.formDecision == VERRIN_DOES_NOT_CONFORM || v.formDecision == VERRIN_UNDECIDED)) {
        d = v.formDecision;
    }
    return d;
}

}  // namespace

// Fixed words for programs that read the JSON, where the text report uses VerrinConformityText.
// Changing one changes the report's format.
const char* decisionCode(int decision) {
    switch (decision) {
        case VERRIN_CONFORMS:
            return "conforms";
        case VERRIN_DOES_NOT_CONFORM:
            return "does-not-conform";
        case VERRIN_UNDECIDED:
            return "undecided";
        default:
            return "no-limit";
    }
}

// Expects a single bit; a mask of several would match no case and give an empty string. The report
// is needed because the wording depends on the kind of test and on the counts found.
std::string describeVerificationReason(unsigned bit, const VerificationReport& r) {
    const char* group = groupWord(r.kind);
    switch (bit) {
        case VERRIN_VERIFY_INVALID_INPUT:
            return "a reading, the probe or the artefact's value is not a finite number (or not "
                   "above 0)";
        case VERRIN_VERIFY_TOO_FEW_POINTS:
            return fmt::format(
                "a {} has {} points; each needs at least {} (the standard's "
                "pattern has 25)",
                group, r.result.pointsPerGroup, VERRIN_VERIFY_MINIMUM_POINTS);
        // The smallest numbers of groups are written out in these texts, unlike the smallest
        // number of points above, which comes from the library's constant. They have to be edited
        // by hand if the library's rule changes.
        case VERRIN_VERIFY_TOO_FEW_GROUPS:
            return r.kind == VerificationKind::location
                       ? fmt::format("{} articulation(s); the test needs at least 3",
                                     r.result.groups)
                       : fmt::format("{} position(s); the test needs at least 2", r.result.groups);
        case VERRIN_VERIFY_ARTEFACT_CONTRADICTS:
            return r.kind == VerificationKind::length
                       ? "a measured length differs from the calibrated one by more than 1 mm "
                         "(or 0.1 %): another bar, or the wrong --length"
                       : "a measured diameter differs from the certificate's by more than "
                         "0.5 mm: another sphere, the wrong --sphere-diameter or probe radius";
        case VERRIN_VERIFY_NO_FIT:
            return fmt::format(
                "the points of a {} do not determine a sphere (too few, or all "
                "alike)",
                group);
        case VERRIN_VERIFY_POOR_COVERAGE:
            return "the touches of a position cover too small a cap of the sphere (none 45 "
                   "degrees or more from their mean direction; the standard's pattern covers a "
                   "hemisphere)";
        case VERRIN_VERIFY_MISSING_END:
            return "a bar position has readings of one end only (\"# position N end 1\" and "
                   "\"end 2\" lines)";
        default:
            return "";
    }
}

// Goes from the general to the verdict: what was measured, one line per group, the figures against
// their limits, the verdict and then the reasons.
std::string verificationText(const VerificationReport& r) {
    const VerrinVerificationResult& v = r.result;
    std::string out;
    appendFormat(out, "Verification ({}) of {}: {} readings in {} {}s\n",
                 verificationKindName(r.kind), r.file, v.readings, v.groups, groupWord(r.kind));
    appendFormat(out, "Probe offset {} {} {}", r.probe.x, r.probe.y, r.probe.z);
    // A radius that is not finite is left out of the line instead of being printed.
    if (std::isfinite(r.probe.r)) appendFormat(out, ", ball radius {}", r.probe.r);
    appendFormat(out, "\n");
    if (r.kind == VerificationKind::size) {
        appendFormat(out, "Sphere diameter {} (U = {})\n", r.artefact, r.artefactU);
    } else if (r.kind == VerificationKind::length) {
        appendFormat(out, "Calibrated length {} (U = {})\n", r.artefact, r.artefactU);
    }
    for (std::size_t k = 0; k < r.groups.size(); ++k) {
        const VerrinVerificationGroup& g = r.groups[k];
        // A length test has points at both ends of the bar, so its lines give two counts, such as
        // "5 points and 5".
        appendFormat(out, "  {} {} ({} points{}): ", groupWord(r.kind), g.label, g.points,
                     r.kind == VerificationKind::length ? fmt::format(" and {}", g.points2) : "");
        // g.value means something different in each kind: a diameter for size, a distance from the
        // mean centre for location, a length for length. The same holds in verificationJson.
        switch (r.kind) {
            case VerificationKind::size:
                appendFormat(out, "diameter {}, size error {} +- {}, form {} +- {}\n",
                             value(g.value), value(g.error), value(g.uncertainty), value(g.form),
                             value(g.formUncertainty));
                break;
            case VerificationKind::location:
                appendFormat(out, "centre {} {} {}{}, distance from the mean {} +- {}\n",
                             value(g.centre[0]), value(g.centre[1]), value(g.centre[2]),
                             g.seat ? " (seat)" : "", value(g.value), value(g.uncertainty));
                break;
            case VerificationKind::length:
                appendFormat(out, "length {}, error {} +- {}\n", value(g.value), value(g.error),
                             value(g.uncertainty));
                break;
        }
    }
    if (r.kind == VerificationKind::location) {
        appendFormat(out, "Range of the centres: X {}, Y {}, Z {}; largest separation {}\n",
                     value(v.range[0]), value(v.range[1]), value(v.range[2]),
                     value(v.largestSeparation));
    }
    for (const Figure& f : figures(r)) {
        appendFormat(out, "{} {}: {} +- {} (U, 95 %), limit {}: {}\n", f.designation, f.name,
                     value(f.value), value(f.uncertainty), limitText(f.limit),
                     VerrinConformityText(f.decision));
    }
    // A sound recording says nothing of the arm by itself: the verdict is the
    // decision, or "poor" for a recording that cannot support the test.
    appendFormat(out, "Verdict: {}\n",
                 v.good ? VerrinConformityText(overallDecision(r)) : "poor recording");
    // Visits the bits from the lowest up. With reasons equal to 5 it tries 1, 2 and 4, prints 1
    // and 4, and stops at 8. The test for 0 matters when the top bit is set: the next shift gives
    // 0, which is below any mask, and the loop would not end.
    for (unsigned bit = 1; bit != 0 && bit <= v.reasons; bit <<= 1) {
        if ((v.reasons & bit) != 0) {
            appendFormat(out, "  {}: {}\n", VerrinVerificationReasonCode(bit),
                         describeVerificationReason(bit, r));
        }
    }
    return out;
}

// Carries the content of the text report with fixed keys. Which keys appear depends on the kind of
// test, so a reader should look at "test" first.
Json verificationJson(const VerificationReport& r) {
    const VerrinVerificationResult& v = r.result;
    Json j = Json::object();
    j["test"] = verificationKindName(r.kind);
    j["file"] = r.file;
    j["readings"] = v.readings;
    j["probe"] = {{"x", r.probe.x}, {"y", r.probe.y}, {"z", r.probe.z}, {"r", number(r.probe.r)}};
    // The artefact's value gets a key named after what it is; a location test has none, so neither
    // key is written.
    if (r.kind == VerificationKind::size) {
        j["sphereDiameter"] = r.artefact;
        j["sphereDiameterU"] = r.artefactU;
    } else if (r.kind == VerificationKind::length) {
        j["length"] = r.artefact;
        j["lengthU"] = r.artefactU;
    }
    // "groups" is the number of groups; the groups themselves go under "articulations" or
    // "positions" further down.
    j["groups"] = v.groups;
    j["pointsPerGroup"] = v.pointsPerGroup;
    Json list = Json::array();
    for (const Figure& f : figures(r)) {
        Json one = Json::object();
        one["name"] = f.name;
        one["designation"] = f.designation;
        one["value"] = number(f.value);
        one["uncertainty"] = number(f.uncertainty);
        one["limit"] = std::isfinite(f.limit) && f.limit > 0.0 ? Json(f.limit) : Json(nullptr);
        one["decision"] = decisionCode(f.decision);
        // The index is checked before use because the library may have no worst group to name;
        // then worstGroup is null. Otherwise it is the label, which need not equal the index.
        const bool known = f.group >= 0 && static_cast<std::size_t>(f.group) < r.groups.size();
        one["worstGroup"] =
            known ? Json(r.groups[static_cast<std::size_t>(f.group)].label) : Json(nullptr);
        list.push_back(one);
    }
    j["figures"] = list;
    if (r.kind == VerificationKind::location) {
        j["mean"] = point(v.mean);
        j["range"] = point(v.range);
        j["largestSeparation"] = number(v.largestSeparation);
    }
    Json groups = Json::array();
    for (std::size_t k = 0; k < r.groups.size(); ++k) {
        const VerrinVerificationGroup& g = r.groups[k];
        Json one = Json::object();
        one["label"] = g.label;
        // Left out, not null, when no line is known for the group.
        if (k < r.lineNumbers.size()) one["line"] = r.lineNumbers[k];
        one["points"] = g.points;
        switch (r.kind) {
            case VerificationKind::size:
                one["centre"] = point(g.centre);
                one["diameter"] = number(g.value);
                one["sizeError"] = number(g.error);
                one["sizeUncertainty"] = number(g.uncertainty);
                one["formError"] = number(g.form);
                one["formUncertainty"] = number(g.formUncertainty);
                break;
            case VerificationKind::location:
                one["seat"] = g.seat != 0;
                one["centre"] = point(g.centre);
                one["distance"] = number(g.value);
                one["uncertainty"] = number(g.uncertainty);
                break;
            case VerificationKind::length:
                one["points2"] = g.points2;
                one["end1"] = point(g.centre);
                one["end2"] = point(g.centre2);
                one["length"] = number(g.value);
                one["error"] = number(g.error);
                one["uncertainty"] = number(g.uncertainty);
                break;
        }
        groups.push_back(one);
    }
    j[r.kind == VerificationKind::location ? "articulations" : "positions"] = groups;
    // A recording that cannot support the test is "poor" whatever its figures' decisions say, as
    // in the text's verdict.
    j["verdict"] = v.good ? decisionCode(overallDecision(r)) : "poor";
    Json reasons = Json::array();
    for (unsigned bit = 1; bit != 0 && bit <= v.reasons; bit <<= 1) {
        if ((v.reasons & bit) != 0) reasons.push_back(VerrinVerificationReasonCode(bit));
    }
    j["reasons"] = reasons;
    return j;
}

// For each fitted centre, takes the distance of its readings' ball centres from it and subtracts a
// reference radius: positive lies outside, negative inside. groups and ends run parallel to
// readings.
std::vector<double> verificationDeviations(const VerificationReport& r,
                                           const std::vector<ReadingRecord>& readings,
                                           const std::vector<int>& groups,
                                           const std::vector<int>& ends) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A reading that belongs to no fitted group keeps this NaN, and the plot leaves it out.
    std::vector<double> out(readings.size(), nan);
    const Vec3 offset{r.probe.x, r.probe.y, r.probe.z};
    for (const VerrinVerificationGroup& g : r.groups) {
        // A length test has a sphere centre at each end of the bar, so its groups are gone through
        // twice, end 2 with centre2. The other kinds have one centre and do not look at ends.
        for (int end = 1; end <= (r.kind == VerificationKind::length ? 2 : 1); ++end) {
            const double* c = end == 1 ? g.centre : g.centre2;
            const Vec3 centre{c[0], c[1], c[2]};
            // x alone is tested as the sign that there is no centre; the readings of that group or
            // end then stay NaN.
            if (!std::isfinite(centre.x)) continue;
            std::vector<std::size_t> members;
            double sum = 0.0;
            for (std::size_t i = 0; i < readings.size() && i < groups.size(); ++i) {
                if (groups[i] != g.label) continue;
                if (r.kind == VerificationKind::length && (i >= ends.size() || ends[i] != end)) {
                    continue;
                }
                members.push_back(i);
                // Holds the plain distance for now. The radius is subtracted in a second pass,
                // because the mean is not known until all members have been added.
                out[i] = length(ballCentre(readings[i], offset) - centre);
                sum += out[i];
            }
            // For size the reference is the measured radius plus the ball's: a diameter of 25 and
            // a ball radius of 3 give 15.5, so a distance of 15.52 becomes +0.02. The other kinds
            // use the mean distance: 15.49, 15.50 and 15.54 have the mean 15.51 and become -0.02,
            // -0.01 and +0.03. Dividing by at least 1 avoids 0 / 0 for a group without members.
            const double radius =
                r.kind == VerificationKind::size
                    ? g.value / 2.0 + r.probe.r
                    : sum / static_cast<double>(std::max<std::size_t>(members.size(), 1));
            for (std::size_t i : members) out[i] -= radius;
        }
    }
    return out;
}

// Draws the deviations in reading order, coloured and separated by group, as a complete SVG
// document in one string.
std::string verificationPlotSvg(const VerificationReport& r, const std::vector<double>& deviations,
                                const std::vector<int>& groups, const std::string& title) {
    constexpr PlotFrame frame{};
    // The scale is symmetric about zero and set by the largest deviation of either sign, plus 15 %
    // so that no point lies on the edge: 0.02 gives 0.023. With no finite value, or all of them
    // zero, it falls back to 1, since yAt divides by it.
    double high = 0.0;
    for (double d : deviations) {
        if (std::isfinite(d)) high = std::max(high, std::fabs(d));
    }
    if (!(high > 0.0)) high = 1.0;
    high *= 1.15;
    const std::size_t n = deviations.size();
    const double plotWidth = frame.width - frame.left - frame.right;
    // Readings are spaced evenly by index, the first on the left edge and the last on the right. A
    // single one goes in the middle, as n - 1 would be a division by zero.
    auto xAt = [&](std::size_t i) {
        return n <= 1
                   ? frame.left + plotWidth / 2
                   : frame.left + plotWidth * static_cast<double>(i) / static_cast<double>(n - 1);
    };
    // SVG's y grows downwards, hence the minus: high lands on the top edge, 0 halfway and -high on
    // the bottom edge.
    auto yAt = [&](double v) {
        return frame.top + (frame.height - frame.top - frame.bottom) * (0.5 - v / (2.0 * high));
    };
    std::string out;
    appendFormat(out,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
                 "viewBox=\"0 0 {} {}\" font-family=\"sans-serif\" font-size=\"12\">\n",
                 frame.width, frame.height, frame.width, frame.height);
    appendFormat(out, "<rect width=\"{}\" height=\"{}\" fill=\"white\"/>\n", frame.width,
                 frame.height);
    // The title and the caption are escaped because characters such as & and < in them would break
    // the XML.
    appendFormat(out, "<text x=\"{}\" y=\"22\" text-anchor=\"middle\" font-size=\"16\">{}</text>\n",
                 frame.width / 2, svgEscaped(title));
    std::string summary;
    for (const Figure& f : figures(r)) {
        appendFormat(summary, "{}{} {} +- {}: {}", summary.empty() ? "" : "; ", f.designation,
                     value(f.value), value(f.uncertainty), VerrinConformityText(f.decision));
    }
    appendFormat(out, "<text x=\"{}\" y=\"40\" text-anchor=\"middle\">{}</text>\n", frame.width / 2,
                 svgEscaped(summary));
    appendFormat(out,
                 "<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\" stroke=\"black\"/>\n"
                 "<line x1=\"{0}\" y1=\"{3:.2f}\" x2=\"{4}\" y2=\"{3:.2f}\" stroke=\"black\"/>\n",
                 frame.left, frame.top, frame.height - frame.bottom, yAt(0.0),
                 frame.width - frame.right);
    appendFormat(out,
                 "<text x=\"20\" y=\"{0}\" transform=\"rotate(-90 20 {0})\" "
                 "text-anchor=\"middle\">radial deviation (mm)</text>\n",
                 (frame.top + frame.height - frame.bottom) / 2);
    appendFormat(out, "<text x=\"{}\" y=\"{}\" text-anchor=\"middle\">reading, by {}</text>\n",
                 (frame.left + frame.width - frame.right) / 2, frame.height - 20,
                 groupWord(r.kind));
    // Five labels, at -high, -high/2, 0, high/2 and high; a high of 0.023 gives steps of 0.0115.
    // The added 4 lowers the baseline so that the text sits about level with its value.
    for (int k = -2; k <= 2; ++k) {
        const double v = high * k / 2.0;
        appendFormat(out, "<text x=\"{}\" y=\"{:.2f}\" text-anchor=\"end\">{:.4f}</text>\n",
                     frame.left - 6, yAt(v) + 4, v);
    }
    const char* colours[] = {"#2050a0", "#d07010", "#208020", "#a02080", "#108090", "#806010"};
    std::size_t colour = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // A new section starts wherever the label differs from the previous reading's, so the
        // readings of a group should be consecutive; a label that comes back later opens another
        // section. Both ends of a bar position share a label and so a section.
        const bool starts = i == 0 || groups[i] != groups[i - 1];
        if (starts) {
            if (i > 0) {
                ++colour;
                // The dashed line goes halfway between the last reading of one section and the
                // first of the next.
                const double x = (xAt(i - 1) + xAt(i)) / 2;
                appendFormat(out,
                             "<line x1=\"{0:.2f}\" y1=\"{1}\" x2=\"{0:.2f}\" y2=\"{2}\" "
                             "stroke=\"#999999\" stroke-dasharray=\"4 4\"/>\n",
                             x, frame.top, frame.height - frame.bottom);
            }
            // Six colours are used in turn, so the seventh section has the first one's colour
            // again; the label under the axis tells them apart.
            appendFormat(out, "<text x=\"{:.2f}\" y=\"{}\" fill=\"{}\">{} {}</text>\n", xAt(i) + 2,
                         frame.height - frame.bottom + 16, colours[colour % 6], groupWord(r.kind),
                         groups[i]);
        }
        // Comes after the section heading, so a group whose first reading has no deviation still
        // gets its separator and label. The skipped reading keeps its place on the x axis.
        if (!std::isfinite(deviations[i])) continue;
        appendFormat(out, "<circle cx=\"{:.2f}\" cy=\"{:.2f}\" r=\"3\" fill=\"{}\"/>\n", xAt(i),
                     yAt(deviations[i]), colours[colour % 6]);
    }
    out += "</svg>\n";
    return out;
}

}  // namespace verrin::tools
