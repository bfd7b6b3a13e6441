// verrin calibrate --json gives the same bits natively and under Wine: on
// each readings file its output, but for the run's wall time ("seconds") and
// the file's name, is
// the text the native build recorded in expected/calibrate-json/, and the
// numbers are written as the shortest text that reads back to the same double,
// so equal text is equal bits. The readings are files, not simulated here: the
// simulator's own trigonometry is the C runtime's and differs between the
// platforms (simulated-500.csv is `verrin simulate --count 500` run natively).
//
// To record the expected files, run natively with VERRIN_RECORD_CALIBRATE_JSON
// set to the expected/calibrate-json folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/case_name.h"
#include "support/scratch_folder.h"
#include "verrin_command_fixture.h"

namespace {

struct JsonCase {
    const char* name;
    const char* readings;
};

const JsonCase jsonCases[] = {
    {"Sample", SAMPLE_READINGS},
    {"Simulated500", CALIBRATE_JSON_DIR "/simulated-500.csv"},
    {"ReadingsFuzzCorpusSample", READINGS_FUZZ_CORPUS "/sample.csv"},
};

// The output's lines but the wall time's and the file's name (a path, which
// Wine spells with Z:), CRs removed, and the exit code.
std::string comparable(const verrin_test::ChildResult& r) {
    std::istringstream in(r.out);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("\"seconds\":") != std::string::npos ||
            line.find("\"file\":") != std::string::npos)
            continue;
        kept += line + '\n';
    }
    return kept + "exit " + std::to_string(r.exitCode) + '\n';
}

class CalibrateJsonBits : public verrin_test::VerrinCommandTest,
                          public ::testing::WithParamInterface<JsonCase> {};

TEST_P(CalibrateJsonBits, EqualTheNativeRecording) {
    const JsonCase& c = GetParam();
    const verrin_test::ChildResult r =
        run({"calibrate", verrin_test::buildPath(c.readings).string(), "--json"});
    ASSERT_FALSE(r.out.empty()) << r.err;
    const std::string actual = comparable(r);
    const std::string expectedName = std::string(c.name) + ".json";
    if (const char* folder = std::getenv("VERRIN_RECORD_CALIBRATE_JSON"); folder != nullptr) {
        std::ofstream(std::filesystem::path(folder) / expectedName, std::ios::binary) << actual;
        return;
    }
    std::ifstream in(verrin_test::buildPath(CALIBRATE_JSON_DIR) / expectedName, std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    ASSERT_FALSE(expected.empty()) << "no " << expectedName << " in " << CALIBRATE_JSON_DIR;
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Readings, CalibrateJsonBits, ::testing::ValuesIn(jsonCases),
                         verrin_test::CaseName());

}  // namespace
