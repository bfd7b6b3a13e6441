// Fuzz target: a verification recording as verrin verify and the host's
// Verify arm window take it, from its text to the report. The input is read
// as:
//
//   flags (1 byte)   bits 0-1: the test (0 size, 1 location, 2 length, 3
//                    size); bit 2: no limit; bit 3: a form limit of its own
//   values           eight raw doubles: probe X, Y, Z, R, the artefact's
//                    value and U, the limit and the form limit
//   text             the rest: the readings file with its "# position N"
//                    lines
//
// Whatever the text, the reading must end in a refusal or a report, and the
// report must hold together: the verdict agrees with the reasons, the worst
// groups are among the groups, and no figure conforms unless the recording
// is good and the figure with its U lies within the limit; the text and the
// JSON of the report are made as the command makes them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "reports/verification_report.h"
#include "reports/verification_run.h"

namespace {

using Input = verrin_test::FuzzInput;
namespace tools = verrin::tools;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "verification fuzz: %s\n", what);
    std::abort();
}

bool terminated(const char (&text)[VERRIN_VERIFY_DESIGNATION_SIZE]) {
    return std::memchr(text, '\0', sizeof text) != nullptr;
}

// A figure that conforms lies within the limit with its U, of a good
// recording.
void requireSound(int decision, double figure, double u, double limit, bool good) {
    require(decision >= VERRIN_NO_LIMIT && decision <= VERRIN_UNDECIDED, "a decision of no kind");
    if (decision != VERRIN_CONFORMS) return;
    require(good, "a poor recording conforms");
    require(std::isfinite(figure) && std::isfinite(u) && u >= 0.0, "a figure without U conforms");
    require(std::fabs(figure) + u <= limit, "a figure beyond its limit conforms");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    const int test = flags & 3u;
    double values[8];
    for (double& v : values) v = in.number();
    const std::size_t used = size - in.left();
    const std::string text(reinterpret_cast<const char*>(data) + used, in.left());

    tools::VerificationReport report;
    report.kind = test == 1   ? tools::VerificationKind::location
                  : test == 2 ? tools::VerificationKind::length
                              : tools::VerificationKind::size;
    report.file = "fuzz.csv";
    report.probe = BallValues{values[0], values[1], values[2], values[3]};
    report.artefact = values[4];
    report.artefactU = values[5];
    report.limit = (flags & 4u) != 0 ? std::nan("") : values[6];
    report.formLimit = (flags & 8u) != 0 ? values[7] : report.limit;

    const tools::VerificationRecording recording =
        tools::verificationRecordingOfText(report.file, text);
    if (!recording.refusal.empty()) {
        require(!recording.file.errors.empty() || !recording.markers.errors.empty() ||
                    recording.file.readings.empty(),
                "a refusal without a fault");
        return 0;
    }
    const std::size_t n = recording.file.readings.size();
    require(recording.markers.groups.size() == n && recording.markers.ends.size() == n,
            "a group and an end for each reading");
    tools::runVerification(report, recording.file.readings, recording.markers,
                           recording.file.lineNumbers);

    const VerrinVerificationResult& r = report.result;
    require(r.good == (r.reasons == 0 ? 1 : 0), "verdict and reasons disagree");
    require(r.readings == static_cast<int>(n), "readings miscounted");
    require(r.groups >= 0 && static_cast<std::size_t>(r.groups) <= n, "more groups than readings");
    require(report.groups.size() == static_cast<std::size_t>(r.groups), "groups not all given");
    // A test that refuses its input whole (a value not finite) counts no groups.
    require(report.lineNumbers.size() >= report.groups.size(), "a first line for each group");
    require(r.worst >= -1 && r.worst < r.groups, "worst group out of range");
    require(r.worstForm >= -1 && r.worstForm < r.groups, "worst form group out of range");
    require(terminated(r.designation) && terminated(r.formDesignation), "designation unended");
    requireSound(r.decision, r.figure, r.uncertainty, report.limit, r.good != 0);
    if (report.kind == tools::VerificationKind::size) {
        requireSound(r.formDecision, r.form, r.formUncertainty, report.formLimit, r.good != 0);
    }
    const int decision = tools::verificationDecision(report);
    require(decision != VERRIN_CONFORMS || r.good != 0, "a poor recording's test conforms");
    if (r.good == 0) require(tools::verificationVerdict(report) == "poor recording", "verdict");

    // What the command and the host show of it.
    const std::string shown = tools::verificationText(report);
    require(shown.find("Verdict: ") != std::string::npos, "the text has no verdict");
    const std::string json = tools::verificationJson(report).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    require(!json.empty() && json.front() == '{', "the JSON is not an object");
    const std::vector<double> deviations = tools::verificationDeviations(
        report, recording.file.readings, recording.markers.groups, recording.markers.ends);
    require(deviations.size() == n, "a deviation for each reading");
    return 0;
}
