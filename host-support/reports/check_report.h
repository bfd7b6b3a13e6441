// The calibration check (verrin_check.h) as a host shows it: run on a report's
// readings and values, in plain words, and as the "check" object of the JSON.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "verrin/verrin.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

struct CalibrationReport;

// Judges the calibration of report on the readings it used.
VerrinCheckResult checkCalibration(const CalibrationReport& report,
                                   const std::vector<ReadingRecord>& readings);

// The reason bits set in reasons, in the order of their bits.
std::vector<unsigned> reasonBits(unsigned reasons);

// One reason in plain words, for the operator.
std::string describeReason(unsigned bit, const VerrinCheckResult& check, double target);

// The outliers of a check as file lines (lineNumbers of the readings used).
struct OutlierLine {
    int index = 0;  // 0-based reading index
    int line = 0;
    double residual = 0.0;
};
std::vector<OutlierLine> outlierLines(const VerrinCheckResult& check,
                                      const std::vector<int>& lineNumbers);

// The check section of the text report.
void appendCheckText(std::string& out, const VerrinCheckResult& check, double target,
                     const std::vector<int>& lineNumbers);

// The "check" object of the JSON report.
nlohmann::ordered_json checkJson(const VerrinCheckResult& check,
                                 const std::vector<int>& lineNumbers);

}  // namespace verrin::tools
