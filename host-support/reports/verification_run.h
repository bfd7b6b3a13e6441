// One verification run as the verrin command and the host both make it: the
// recording read with its position lines, the test of its kind run on it,
// and the report the text and JSON are made from.
#pragma once

#include <string>
#include <vector>

#include "readings/position_markers.h"
#include "readings/readings_file.h"
#include "reports/verification_report.h"

namespace verrin::tools {

struct VerificationRecording {
    ReadingsFile file;
    PositionMarkers markers;
    // Why the recording cannot be used, in the command's words ("PATH has bad
    // lines; nothing was computed"); empty when it can.
    std::string refusal;
    // file.errors or markers.errors hold the lines at fault when the refusal
    // names bad lines.
};

// Reads path (UTF-8) and the position lines of its text.
VerificationRecording readVerificationRecording(const std::string& path);

// The same for a recording already in memory, its readings with their lines
// and the text they were read from.
VerificationRecording verificationRecordingOfText(const std::string& name, const std::string& text);

// Runs the test of report.kind on the recording with report.probe,
// report.artefact(U) and the limits, filling report.result, report.groups and
// report.lineNumbers.
void runVerification(VerificationReport& report, const std::vector<ReadingRecord>& readings,
                     const PositionMarkers& markers, const std::vector<int>& lineNumbers);

// The test's decision: size takes the worse of its size and form decisions
// (one that does not conform, else one undecided).
int verificationDecision(const VerificationReport& report);

// The verdict the text ends with: the decision's words, or "poor recording"
// for a recording that cannot support the test.
std::string verificationVerdict(const VerificationReport& report);

}  // namespace verrin::tools
