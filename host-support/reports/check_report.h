// The calibration check (verrin_check.h) as a host shows it: run on a report's
// readings and values, in plain words, and as the "check" object of the JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::check {
class ReadingsMemo;
}

namespace verrin::tools {

struct CalibrationReport;

// Judges the calibration of report on the readings it used (with the arm's
// stated repeatability where the report has one); findings, when given, gets
// the figures behind the verdict.
// memo, when given, holds what earlier checks of the same readings worked
// out (check::ReadingsMemo); the result is the same without it.
VerrinCheckResult checkCalibration(const CalibrationReport& report,
                                   const std::vector<ReadingRecord>& readings,
                                   VerrinCheckFindings* findings = nullptr,
                                   check::ReadingsMemo* memo = nullptr);

// The reason bits set in reasons, in the order of their bits.
std::vector<unsigned> reasonBits(unsigned reasons);

// One reason in plain words, for the operator (findings: for the reasons of a
// loose target and of a diverged solve, which say their figures with them).
std::string describeReason(unsigned bit, const VerrinCheckResult& check, double target,
                           const VerrinCheckFindings* findings = nullptr);

// The outliers of a check as file lines (lineNumbers of the readings used).
struct OutlierLine {
    int index = 0;  // 0-based reading index; the text and the JSON count from 1 ("reading")
    int line = 0;
    double residual = 0.0;
};
std::vector<OutlierLine> outlierLines(const VerrinCheckResult& check,
                                      const std::vector<int>& lineNumbers);

// The check's verdict and each reason in plain words, as the report leads
// with them.
void appendVerdictReasons(std::string& out, const VerrinCheckResult& check, double target,
                          const VerrinCheckFindings* findings);

// The check section of the text report: its figures, the verdict in one line
// (the reasons lead the report).
void appendCheckText(std::string& out, const VerrinCheckResult& check, double target,
                     const std::vector<int>& lineNumbers,
                     const VerrinCheckFindings* findings = nullptr);

// The "check" object of the JSON report.
nlohmann::ordered_json checkJson(const VerrinCheckResult& check,
                                 const std::vector<int>& lineNumbers, double target,
                                 const VerrinCheckFindings* findings = nullptr);

// A number rounded to a whole one with its thousands grouped ("2,000").
std::string groupedDigits(double value);

// "agrees", "away", "diverged", "unjudged".
const char* libraryAnswerCode(int answer);

}  // namespace verrin::tools
