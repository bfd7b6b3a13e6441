// Compares a calibration report in the JSON of `verrin calibrate --json` (the
// host's --auto writes the same) with the committed one: the outcome, not the
// file name or the time taken.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace verrin_test {

// How far a figure may stray from the committed one, in the report's length
// unit. The Windows and Linux builds do the same arithmetic in the same order
// (SSE2, no contraction); they differ only where the C runtimes' sine and
// cosine differ in the last bit, which moves a result of the sample by a few
// 1e-15 (5e-15 at most when measured). 1e-12 leaves room for that and still
// catches any real difference: a record read wrongly, a float for a double,
// another count of passes.
inline constexpr double reportTolerance = 1e-12;

inline bool withinReportTolerance(double actual, double expected) {
    return std::fabs(actual - expected) <= reportTolerance;
}

// The differences, one line each; empty when the reports agree.
inline std::vector<std::string> compareReports(const nlohmann::json& actual,
                                               const nlohmann::json& expected) {
    std::vector<std::string> differences;
    // The value at a path of keys; null when any of them is missing.
    auto at = [](const nlohmann::json& report, std::initializer_list<std::string> keys) {
        const nlohmann::json* node = &report;
        for (const std::string& key : keys) {
            if (!node->is_object() || !node->contains(key)) return nlohmann::json();
            node = &node->at(key);
        }
        return *node;
    };
    auto name = [](std::initializer_list<std::string> keys) {
        std::string joined;
        for (const std::string& key : keys) joined += (joined.empty() ? "" : ".") + key;
        return joined;
    };
    auto same = [&](std::initializer_list<std::string> keys) {
        const nlohmann::json a = at(actual, keys);
        const nlohmann::json e = at(expected, keys);
        if (a != e || a.is_null()) {
            differences.push_back(name(keys) + ": " + a.dump() + ", expected " + e.dump());
        }
    };
    auto close = [&](std::initializer_list<std::string> keys) {
        const nlohmann::json a = at(actual, keys);
        const nlohmann::json e = at(expected, keys);
        if (!a.is_number() || !e.is_number() ||
            !withinReportTolerance(a.get<double>(), e.get<double>())) {
            char gap[32] = "";
            if (a.is_number() && e.is_number()) {
                std::snprintf(gap, sizeof gap, " (off by %.3g)", a.get<double>() - e.get<double>());
            }
            differences.push_back(name(keys) + ": " + a.dump() + ", expected " + e.dump() + gap);
        }
    };

    for (const char* field : {"readingsInFile", "readingsUsed", "targetMet", "aborted", "target"}) {
        same({field});
    }
    // Every figure of the results and of their fits that the committed report has.
    for (const char* group : {"probe", "sphere", "probeFit", "sphereFit"}) {
        if (!expected.contains(group)) {
            differences.push_back(std::string(group) + ": not in the committed report");
            continue;
        }
        for (const auto& item : expected.at(group).items()) close({group, item.key()});
    }
    // The calibration check, where the committed report has one.
    if (expected.contains("check")) {
        same({"check", "verdict"});
        same({"check", "reasons"});
        for (const char* ball : {"probe", "sphere"}) {
            const std::string standardError = std::string(ball) + "StandardError";
            for (const char* axis : {"x", "y", "z"}) {
                close({"check", "optimum", ball, axis});
                close({"check", standardError, axis});
            }
        }
        close({"check", "probeExpandedUncertainty"});
    }
    return differences;
}

}  // namespace verrin_test
