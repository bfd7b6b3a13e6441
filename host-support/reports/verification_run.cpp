/*
 * Turns a readings file or text into a recording with its parsed readings and position markers,
 * runs one of three library tests on it, and reduces the result to a decision and a verdict. Both
 * ways of reading share the same refusal checks, and a non-empty refusal means the recording must
 * not go on to runVerification. That call takes the kind, probe and limits already set in the
 * report and fills in the rest, so the decision and the verdict are only meaningful after it.
 */
#include "reports/verification_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "output/file_names.h"

namespace verrin::tools {

namespace {

// The file's text again, for its position lines; the reader has taken it
// already, so it is a readings file of at most 8 MiB.
bool readText(const std::string& path, std::string& text) {
    // Binary mode keeps the bytes as they are on disk; the deleter closes the file on every return
    // below.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(openFile(path, "rb"), &std::fclose);
    if (!in) return false;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
        text.append(buffer, n);
        // Checked again because the file can grow between the two reads; the text passes the limit
        // by at most one buffer before the loop gives up.
        if (text.size() > maxReadingsFileBytes) return false;
    }
    // fread returns 0 at the end of the file and on an error alike, so a text cut short by an
    // error is told apart here.
    return std::ferror(in.get()) == 0;
}

void takeMarkers(VerificationRecording& r, const std::string& name, const std::string& text) {
    r.markers = readPositionMarkers(text, r.file.lineNumbers);
    if (!r.markers.errors.empty()) {
        r.refusal = fmt::format("{} has bad position lines; nothing was computed", name);
    }
}

bool fileRefused(VerificationRecording& r, const std::string& name) {
    if (!r.file.errors.empty()) {
        r.refusal =
            fmt::format("{} {}; nothing was computed", name,
                        r.file.errors.front().line == 0 ? "cannot be used" : "has bad lines");
        return true;
    }
    if (r.file.readings.empty()) {
        r.refusal = fmt::format("{} has no readings", name);
        return true;
    }
    return false;
}

}  // namespace

VerificationRecording readVerificationRecording(const std::string& path) {
    VerificationRecording r;
    r.file = readReadingsFile(path);
    if (fileRefused(r, path)) return r;
    std::string text;
    if (!readText(path, text)) {
        r.refusal = fmt::format("{} cannot be read again", path);
        return r;
    }
    takeMarkers(r, path, text);
    return r;
}

VerificationRecording verificationRecordingOfText(const std::string& name,
                                                  const std::string& text) {
    VerificationRecording r;
    r.file = parseReadings(text);
    if (fileRefused(r, name)) return r;
    takeMarkers(r, name, text);
    return r;
}

void runVerification(VerificationReport& report, const std::vector<ReadingRecord>& readings,
                     const PositionMarkers& markers, const std::vector<int>& lineNumbers) {
    const int n = static_cast<int>(readings.size());
    // One slot per reading, as n readings cannot form more than n groups.
    report.groups.assign(static_cast<std::size_t>(n), VerrinVerificationGroup{});
    const BallValues& probe = report.probe;
    const double probeValues[4] = {probe.x, probe.y, probe.z, probe.r};
    VerrinVerificationResult& r = report.result;
    switch (report.kind) {
        case VerificationKind::size:
            VerrinVerifyProbingSizeForm(readings.data(), markers.groups.data(), n, probeValues,
                                        report.artefact, report.artefactU, report.limit,
                                        report.formLimit, &r, report.groups.data(), n);
            break;
        case VerificationKind::location:
            VerrinVerifyLocation(readings.data(), markers.groups.data(), n, probeValues,
                                 report.limit, &r, report.groups.data(), n);
            break;
        case VerificationKind::length:
            VerrinVerifyLength(readings.data(), markers.groups.data(), markers.ends.data(), n,
                               probeValues, report.artefact, report.artefactU, report.limit, &r,
                               report.groups.data(), n);
            break;
    }
    // The count is clamped to 0..n before the spare slots are dropped: with 10 readings, 3 groups
    // leave 3 entries and a negative count leaves none.
    report.groups.resize(static_cast<std::size_t>(std::max(0, std::min(r.groups, n))));
    // The line of each group's first reading, in the order the groups are met.
    report.lineNumbers.clear();
    std::vector<int> seen;
    for (std::size_t i = 0; i < markers.groups.size() && i < lineNumbers.size(); ++i) {
        if (std::find(seen.begin(), seen.end(), markers.groups[i]) == seen.end()) {
            seen.push_back(markers.groups[i]);
            report.lineNumbers.push_back(lineNumbers[i]);
        }
    }
}

int verificationDecision(const VerificationReport& report) {
    const VerrinVerificationResult& v = report.result;
    int d = v.decision;
    // The form decision replaces the size decision only when it is worse or as bad: conforming
    // size with undecided form gives undecided, while undecided size with conforming form stays
    // undecided.
    if (report.kind == VerificationKind::size && d != VERRIN_DOES_NOT_CONFORM &&
        (v.formDecision == VERRIN_DOES_NOT_CONFORM || v.formDecision == VERRIN_UNDECIDED)) {
        d = v.formDecision;
    }
    return d;
}

std::string verificationVerdict(const VerificationReport& report) {
    return report.result.good ? VerrinConformityText(verificationDecision(report))
                              : "poor recording";
}

}  // namespace verrin::tools
