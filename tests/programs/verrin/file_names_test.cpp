// File names beyond ASCII, end to end: the command reads, writes and names
// them as UTF-8 on both platforms (verrin.exe takes its arguments in UTF-16
// and opens files through the wide functions under Wine, where the ANSI code
// page cannot spell them). Each name is a folder and files inside it, so that
// every part of a path is tried.
#include "output/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
namespace tools = verrin::tools;

struct NameCase {
    const char* label;
    const char* name;  // UTF-8
};

// CJK (no ANSI code page of Wine's default locale spells it), Latin-1 letters
// (in cp1252, but that is not UTF-8), Greek, a character outside the Basic
// Multilingual Plane (a surrogate pair in UTF-16), and blanks.
const NameCase nameCases[] = {
    {"Japanese", "日本"},
    {"Latin1", "ø-naïve café"},
    {"Greek", "Ελληνικά"},
    {"AstralPlane", "\xF0\x9F\x98\x80 smile"},
};

class FileNames : public VerrinCommandTest, public ::testing::WithParamInterface<NameCase> {
protected:
    // The UTF-8 path of name inside the scratch folder.
    std::string inScratch(const std::string& name) const {
        return tools::utf8FromPath(scratch.path() / tools::pathFromUtf8(name));
    }
    bool fileThere(const std::string& utf8Path) const {
        std::error_code error;
        return fs::is_regular_file(tools::pathFromUtf8(utf8Path), error) &&
               fs::file_size(tools::pathFromUtf8(utf8Path), error) > 0;
    }
    void SetUp() override {
        folder = inScratch(GetParam().name);
        fs::create_directory(tools::pathFromUtf8(folder));
        readings = folder + "/" + GetParam().name + ".csv";
        seat = folder + "/" + GetParam().name + " seat.csv";
    }

    std::string folder;
    std::string readings;
    std::string seat;
};

TEST_P(FileNames, CalibrateReadsWritesAndNamesThem) {
    ChildResult r = run({"simulate", "--count", "40", "--seed", "5", "-o", readings});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(fileThere(readings));

    const std::string plot = folder + "/" + GetParam().name + ".svg";
    r = run({"calibrate", readings, "--target", "0.05", "--json", "--plot", plot});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const json report = json::parse(r.out);  // UTF-8 throughout, or this throws
    EXPECT_EQ(report["file"].get<std::string>(), readings);
    EXPECT_EQ(report["readingsUsed"], 40);
    EXPECT_TRUE(fileThere(plot));

    // The text report names the file as it was given.
    r = run({"calibrate", readings, "--target", "0.05"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Calibration of " + readings + ":"), std::string::npos) << r.out;
}

TEST_P(FileNames, PivotReadsAndPlots) {
    ChildResult r = run({"simulate", "--seat", "300,200,-100", "--count", "30", "-o", seat});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string plot = folder + "/" + GetParam().name + " pivot.svg";
    r = run({"pivot", seat, "--json", "--plot", plot});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(json::parse(r.out)["readings"], 30);
    EXPECT_TRUE(fileThere(plot));
}

// A name that is not there is reported by that name, in UTF-8, and nothing
// is made under a plot's name when the readings cannot be used.
TEST_P(FileNames, AMissingFileIsNamedInTheMessage) {
    const std::string missing = folder + "/" + GetParam().name + " missing.csv";
    const std::string plot = folder + "/never.svg";
    for (const char* command : {"calibrate", "pivot"}) {
        const ChildResult r = run({command, missing, "--plot", plot});
        EXPECT_EQ(r.exitCode, 2) << command << ": " << r.err;
        EXPECT_NE(r.err.find(missing + ": cannot open the file"), std::string::npos)
            << command << ": " << r.err;
    }
    EXPECT_FALSE(fileThere(plot));
}

// The library opens its logs by narrow names. A log is written under its
// very name, or (on Windows, for a name the ANSI code page cannot spell)
// refused before the run; never written under another name.
TEST_P(FileNames, LogsAreWrittenUnderTheirNameOrRefused) {
    ChildResult r = run({"simulate", "--count", "40", "--seed", "5", "-o", readings});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string log = folder + "/" + GetParam().name + ".log";
    r = run({"calibrate", readings, "--target", "0.05", "--probe-log", log});
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(tools::pathFromUtf8(folder))) {
        made.push_back(entry.path().filename());
    }
    const fs::path readingsName = tools::pathFromUtf8(readings).filename();
    const fs::path logName = tools::pathFromUtf8(log).filename();
#if defined(_WIN32)
    const bool refused = r.exitCode == 2;
#else
    const bool refused = false;  // a name is its bytes
#endif
    if (refused) {
        EXPECT_NE(r.err.find("--probe-log: the library names its logs in the system's code page"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(made, std::vector<fs::path>{readingsName});
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fileThere(log));
        EXPECT_EQ(made.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, FileNames, ::testing::ValuesIn(nameCases),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace
}  // namespace verrin_test
