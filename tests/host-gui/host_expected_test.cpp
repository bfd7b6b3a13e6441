// The committed result of the sample calibration, which the Windows host's
// test compares with, is what the native verrin command prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "report_compare.h"

namespace {

std::string commandOutput(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    status = pclose(pipe);
    return out;
}

TEST(HostExpected, SampleCalibrationMatchesTheVerrinCommand) {
    std::ifstream in(VERRIN_EXPECTED_JSON);
    ASSERT_TRUE(in) << VERRIN_EXPECTED_JSON;
    const nlohmann::json expected = nlohmann::json::parse(in);

    int status = -1;
    const std::string out = commandOutput(
        std::string("'") + VERRIN_COMMAND + "' calibrate '" + VERRIN_SAMPLE_READINGS + "' --json",
        status);
    ASSERT_TRUE(WIFEXITED(status));
    // The sample's noise keeps its two sigma above the default target.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const nlohmann::json actual = nlohmann::json::parse(out);
    for (const std::string& d : verrin_test::compareReports(actual, expected)) {
        ADD_FAILURE() << d
                      << " (regenerate with: cmake --build <native build> --target "
                         "regenerate_host_expected)";
    }
}

}  // namespace
