// Compares two calibration reports in the JSON of `verrin calibrate --json`:
// the outcome, not the file name or the time taken.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace verrin_test {

// Two builds of the library differ in their last bits (another maths
// library on Windows); a real difference is far larger.
inline constexpr double reportTolerance = 1e-9;

// The margin is absolute near zero and relative for large values: with b = 0 it is 1e-9, with b =
// 999 it is 1e-6. Only b scales it, so the expected value goes second. A NaN on either side makes
// the comparison false and so counts as a difference.
inline bool closeEnough(double a, double b) {
    return std::fabs(a - b) <= reportTolerance * (1.0 + std::fabs(b));
}

// The differences, one line each; empty when the reports agree.
inline std::vector<std::string> compareReports(const nlohmann::json& actual,
                                               const nlohmann::json& expected) {
    std::vector<std::string> differences;
    // Fetches the field by name from both reports. A group or field absent from either one throws
    // from at() instead of adding a line.
    auto number = [&](const char* group, const char* field) {
        const nlohmann::json& a = actual.at(group).at(field);
        const nlohmann::json& e = expected.at(group).at(field);
        // The type test has to come first: get<double>() throws on a null, which is how the JSON
        // library writes a NaN or an infinity. Such a value in the actual report becomes a
        // difference with its text.
        if (!a.is_number() || !closeEnough(a.get<double>(), e.get<double>())) {
            differences.push_back(std::string(group) + "." + field + ": " + a.dump() +
                                  ", expected " + e.dump());
        }
    };
    for (const char* field : {"x", "y", "z", "r"}) {
        number("probe", field);
        number("sphere", field);
    }
    for (const char* field : {"twoSigma", "minError", "maxError", "halfRange", "maxAdjust"}) {
        number("probeFit", field);
        number("sphereFit", field);
    }
    // Counts, flags and the target are compared as JSON values, with no tolerance.
    for (const char* field : {"readingsInFile", "readingsUsed", "targetMet", "aborted", "target"}) {
        if (actual.at(field) != expected.at(field)) {
            differences.push_back(std::string(field) + ": " + actual.at(field).dump() +
                                  ", expected " + expected.at(field).dump());
        }
    }
    // The calibration check, where the committed report has one.
    if (expected.contains("check")) {
        // Returns here because at("check") below would throw. A check that only the actual report
        // has is not looked at.
        if (!actual.contains("check")) {
            differences.push_back("check: missing");
            return differences;
        }
        const nlohmann::json& a = actual.at("check");
        const nlohmann::json& e = expected.at("check");
        // Verdict and reasons go into one line together, since a changed verdict is hard to read
        // without its reasons.
        if (a.at("verdict") != e.at("verdict") || a.at("reasons") != e.at("reasons")) {
            differences.push_back("check: " + a.at("verdict").dump() + " " +
                                  a.at("reasons").dump() + ", expected " + e.at("verdict").dump() +
                                  " " + e.at("reasons").dump());
        }
        for (const char* ball : {"probe", "sphere"}) {
            for (const char* axis : {"x", "y", "z"}) {
                const double got = a.at("optimum").at(ball).at(axis).get<double>();
                const double want = e.at("optimum").at(ball).at(axis).get<double>();
                if (!closeEnough(got, want)) {
                    differences.push_back(std::string("check.optimum.") + ball + "." + axis + ": " +
                                          std::to_string(got) + ", expected " +
                                          std::to_string(want));
                }
            }
        }
        // Read without a type test, so a null in either report throws here.
        const double got = a.at("probeExpandedUncertainty").get<double>();
        const double want = e.at("probeExpandedUncertainty").get<double>();
        if (!closeEnough(got, want)) {
            differences.push_back("check.probeExpandedUncertainty: " + std::to_string(got) +
                                  ", expected " + std::to_string(want));
        }
    }
    return differences;
}

}  // namespace verrin_test
