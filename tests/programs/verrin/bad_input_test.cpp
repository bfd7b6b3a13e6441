// Bad input and long runs end to end, as an operator meets them: names that
// are no readings file, files with nothing in them, numbers beyond any arm's
// range, a reading so far off that the run would take minutes, and output
// that cannot be written whole. Each command that reads readings gives the
// same message and exit code 2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;

const std::string sample = SAMPLE_READINGS;

// The sample with the text of line 13's reading (X, Y, Z and angles
// 308.548604,50.451248,-88.890215,-174.765868,...) or of its probe line
// changed.
std::string sampleWith(const std::string& from, const std::string& to) {
    std::string text = readBytes(sample);
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Windows writes standard error in text mode: CR LF ends its lines.
std::string withLfEnds(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

// Whether text holds a whole progress line as the command writes one where
// standard error is no terminal: the seconds to one decimal, then the latest
// pass's statistics to six, or that no pass has ended yet.
bool hasProgressLine(const std::string& text) {
    const std::string head = "verrin calibrate: still running after ";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = text.substr(at + head.size(), end - at - head.size());
        double seconds = 0.0;
        double twoSigma = 0.0;
        double halfRange = 0.0;
        double adjustment = 0.0;
        char again[200];
        if (std::sscanf(line.c_str(),
                        "%lf s: probe two sigma %lf, (max-min)/2 %lf, last adjustment %lf",
                        &seconds, &twoSigma, &halfRange, &adjustment) == 4) {
            std::snprintf(again, sizeof again,
                          "%.1f s: probe two sigma %.6f, (max-min)/2 %.6f, last adjustment %.6f",
                          seconds, twoSigma, halfRange, adjustment);
        } else if (std::sscanf(line.c_str(), "%lf s: ", &seconds) == 1) {
            std::snprintf(again, sizeof again, "%.1f s: no solver pass has ended yet", seconds);
        } else {
            continue;
        }
        if (line == again) return true;
    }
    return false;
}

class BadInput : public VerrinCommandTest {
protected:
    ChildResult run(const std::vector<std::string>& args) {
        ChildResult r = VerrinCommandTest::run(args);
        r.err = withLfEnds(r.err);
        return r;
    }

    // Each command that reads a readings (or poses) file, with the options it
    // needs, and how it ends a refusal for bad lines.
    struct Reader {
        const char* command;
        std::vector<std::string> options;
        const char* notDone;
    };
    const std::vector<Reader> readers = {
        {"calibrate", {}, "nothing was calibrated"},
        {"pivot", {}, "nothing was computed"},
        {"articulation", {"--probe", "0,0,150"}, "nothing was computed"},
    };

    ChildResult runReader(const Reader& reader, const std::string& path) {
        std::vector<std::string> args = {reader.command, path};
        args.insert(args.end(), reader.options.begin(), reader.options.end());
        return run(args);
    }
};

// A name that is no readings file, and a file with nothing in it: the one
// line that says so, from every command.
TEST_F(BadInput, NoFileOrAnEmptyOneIsSaidInOneLine) {
    const std::string folder = scratch.file("folder.csv");
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        std::string path;
        const char* reason;
        const char* poses;  // what convert says of it
    } cases[] = {
        {"missing", scratch.file("missing.csv"), "cannot open the file: no such file",
         "cannot open the file: no such file"},
        {"folder", folder, "is a folder, not a readings file", "is a folder, not a poses file"},
        {"empty", scratch.write("empty.csv", ""), "the file is empty", "the file is empty"},
        {"byte-order mark only", scratch.write("mark.csv", "\xEF\xBB\xBF"), "the file is empty",
         "the file is empty"},
        {"blank lines", scratch.write("blank.csv", "\n  \r\n\t\n"),
         "the file holds nothing but blank lines", "the file holds nothing but blank lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Reader& reader : readers) {
            SCOPED_TRACE(reader.command);
            const ChildResult r = runReader(reader, c.path);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "verrin " + std::string(reader.command) + ": " + c.path + ": " +
                                 c.reason + "\n");
        }
        const std::string output = scratch.file("converted.csv");
        const ChildResult r = run({"convert", "--from", "matrix", c.path, "-o", output});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "verrin convert: " + c.path + ": " + c.poses + "\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// A file of comments is not empty, only without readings: that is said,
// not that a radius is missing.
TEST_F(BadInput, AFileWithoutReadingsSaysSo) {
    const std::string path = scratch.write("comments.csv", "# taken tomorrow\nx,y,z,a,b,c\n");
    const struct {
        const char* command;
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {"calibrate", {}, "comments.csv has 0 readings; a calibration needs at least 5"},
        {"pivot", {}, " has 0 readings; a pivot calibration needs at least 3"},
        {"articulation", {"--probe", "0,0,150"}, " has no readings"},
        {"convert", {"--from", "quaternion"}, " has no poses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<std::string> args = {c.command};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("radius"), std::string::npos) << r.err;
    }
}

// Numbers beyond any arm's range are bad lines, with their line, in every
// reader; the edges of the range are readings.
TEST_F(BadInput, NumbersBeyondTheRangeAreBadLines) {
    const std::string reading = "308.548604,50.451248,-88.890215,-174.765868,";
    const struct {
        const char* name;
        std::string text;
        const char* line;  // the bad line as the readers give it
    } cases[] = {
        {"a coordinate of 1e30", sampleWith(reading, "1e30,50.451248,-88.890215,-174.765868,"),
         ":13: field 1 (X) is outside -100000 to 100000: \"1e30\""},
        {"a 45-digit coordinate",
         sampleWith(reading,
                    "308.548604,-100000000000000000000000000000000000000000000,-88.890215,"
                    "-174.765868,"),
         ":13: field 2 (Y) is outside -100000 to 100000: \"-10000000000000000000000...\""},
        {"just past the edge",
         sampleWith(reading, "308.548604,50.451248,-100000.000001,-174.765868,"),
         ":13: field 3 (Z) is outside -100000 to 100000: \"-100000.000001\""},
        {"an angle of a million degrees",
         sampleWith(reading, "308.548604,50.451248,-88.890215,1e6,"),
         ":13: field 4 (angle 1) is outside -100000 to 100000 degrees: \"1e6\""},
        {"a starting value",
         sampleWith("# probe -0.6428 1.2185 150.0375 1.5", "# probe -0.6428 1.2185 1.5e30 1.5"),
         ":5: probe: Z is outside -100000 to 100000: \"1.5e30\""},
        {"a radius",
         sampleWith("# sphere 297.8451 199.1991 -99.0946 6.35",
                    "# sphere 297.8451 199.1991 -99.0946 635000"),
         ":6: sphere: the radius R is above 100000: \"635000\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.write("far.csv", c.text);
        for (const Reader& reader : readers) {
            SCOPED_TRACE(reader.command);
            const ChildResult r = runReader(reader, path);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, path + c.line + "\nverrin " + reader.command + ": " + path +
                                 " has bad lines; " + reader.notDone + "\n");
        }
    }
    // The first 20 are shown and the rest counted, as for every bad line.
    std::string many = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    for (int i = 0; i < 25; ++i) many += "1,2,3,4,5,7e5\n";
    const ChildResult r = run({"calibrate", scratch.write("many.csv", many)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(lines(r.err).size(), 22u) << r.err;
    EXPECT_NE(r.err.find("many.csv:22: field 6 (angle 3) is outside"), std::string::npos);
    EXPECT_NE(r.err.find("many.csv: ... and 5 more bad lines"), std::string::npos) << r.err;

    // An option beyond the range, and poses that would convert beyond it.
    const ChildResult option = run({"calibrate", sample, "--sphere", "300,2e5,-100,6.35"});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(option.err, "verrin calibrate: --sphere: Y is outside -100000 to 100000: \"2e5\"\n");
    const std::string poses = scratch.write(
        "poses.txt", "1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1\n1 0 0 0 0 1 0 -3e7 0 0 1 0 0 0 0 1\n");
    const std::string converted = scratch.file("converted.csv");
    const ChildResult convert = run({"convert", "--from", "matrix", poses, "-o", converted});
    EXPECT_EQ(convert.exitCode, 2);
    EXPECT_EQ(convert.err, poses + ":2: field 2 (Y) is outside -100000 to 100000: -30000000\n" +
                               "verrin convert: " + poses +
                               " has bad lines; nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(converted));

    // The edges themselves are taken.
    std::string edges = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    for (int i = 0; i < 6; ++i) edges += "100000,-1e5,0,100000,-100000,1e5\n";
    const ChildResult pivot = run({"pivot", scratch.write("edges.csv", edges)});
    EXPECT_NE(pivot.exitCode, 2) << pivot.err;
}

// One reading 50 mm off keeps the library going for minutes at a loose
// target: it is named before the run, and --drop-outliers leaves it out, so
// the run takes milliseconds.
TEST_F(BadInput, AFarReadingIsNamedAndDroppedBeforeTheRun) {
    const std::string path = scratch.write("off50.csv", sampleWith(",50.451248,", ",0,"));
    const ChildResult r = run({"calibrate", path, "--target", "1", "--drop-outliers", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("verrin calibrate: warning: " + path +
                         ":13: far off the other readings: residual "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--drop-outliers: 1 reading far off the others left out of the first "
                         "run (line 13)"),
              std::string::npos)
        << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["readingsInFile"], 60);
    EXPECT_EQ(j["readingsUsed"], 59);
    EXPECT_EQ(j["timeLimitReached"], false);
    EXPECT_NEAR(j["probe"]["z"].get<double>(), 150.0, 0.01);
    ASSERT_EQ(j["warnings"].size(), 2u);

    // The sample itself has nothing to name.
    const ChildResult clean = run({"calibrate", sample, "--target", "0.05", "--drop-outliers"});
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.err, "");
}

// Without --drop-outliers the run goes on, foretold; where standard error is
// no terminal a line shows now and then that it still runs. The run takes
// minutes by construction; it is ended once a line has shown.
TEST_F(BadInput, ALongRunIsForetoldAndShowsProgressLines) {
    const std::string path = scratch.write("off50.csv", sampleWith(",50.451248,", ",0,"));
    ChildProcess child({VERRIN_EXE, "calibrate", path, "--target", "1", "--progress-every", "0.2"},
                       scratch.path());
    ASSERT_TRUE(child.started());
    std::string err;
    while (child.running() && !hasProgressLine(err)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        err = withLfEnds(child.errSoFar());
    }
    ASSERT_TRUE(hasProgressLine(err)) << err;
    EXPECT_NE(err.find(path + ":13: far off the other readings"), std::string::npos) << err;
    EXPECT_NE(err.find("1 reading far off the others keeps the library's fit poor (two sigma "
                       "about "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("the calibration may take up to about 125 s, its 25 passes each running "
                       "a solve to its 5-s limit; --drop-outliers leaves it out of the first run"),
              std::string::npos)
        << err;
    // Whole lines, not a line rewritten in place.
    EXPECT_EQ(err.find('\r'), std::string::npos);
#if !defined(_WIN32)
    child.interrupt();
    const ChildResult r = child.wait();
    EXPECT_EQ(r.exitCode, 130);
#endif
}

// The check of the line above takes the command's form and nothing near it.
TEST(ProgressLineForm, IsTakenExactly) {
    const std::string head = "verrin calibrate: still running after ";
    EXPECT_TRUE(hasProgressLine("x\n" + head +
                                "0.2 s: probe two sigma 10.376059, (max-min)/2 13.186282, last "
                                "adjustment 2.120873\n"));
    EXPECT_TRUE(hasProgressLine(head + "5.0 s: no solver pass has ended yet\n"));
    for (const char* near : {"0.25 s: no solver pass has ended yet\n",
                             "0.2 s: probe two sigma 10.37, (max-min)/2 13.186282, last "
                             "adjustment 2.120873\n",
                             "0.2 s: probe two sigma 10.376059, (max-min)/2 13.186282, last "
                             "adjustment 2.120873",
                             "0.2 s: no pass\n"}) {
        EXPECT_FALSE(hasProgressLine(head + near)) << near;
    }
}

TEST_F(BadInput, ProgressEveryMustBeSeconds) {
    for (const char* value : {"-1", "nan", "x"}) {
        SCOPED_TRACE(value);
        const ChildResult r = run({"calibrate", sample, "--progress-every", value});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("--progress-every"), std::string::npos) << r.err;
    }
}

// The header of a simulation says which steps its touches cycle through.
TEST_F(BadInput, SimulatedHeaderNamesTheStepsOfItsGroups) {
    const std::string all = readBytes(simulated("all.csv", {"--count", "30"}));
    EXPECT_NE(all.find("\n# 30 touches cycling through the 29 instruction steps; seed 1\n"),
              std::string::npos);
    const std::string two = readBytes(simulated("two.csv", {"--count", "30", "--groups", "1,5"}));
    EXPECT_NE(two.find("\n# 30 touches cycling through the 10 instruction steps of groups 1, 5; "
                       "seed 1\n"),
              std::string::npos)
        << two.substr(0, 400);
    EXPECT_NE(two.find(" --groups 1,5\n"), std::string::npos);
}

#if !defined(_WIN32)
// On a full disk (here a file-size limit) simulate -o leaves no part of the
// file under its name, and what stood there before stays as it was.
TEST_F(BadInput, SimulateOnAFullDiskLeavesNoTruncatedFile) {
    const std::string folder = scratch.file("disk");
    std::filesystem::create_directory(folder);
    const std::string before = scratch.write("disk/readings.csv", "# the earlier file\n");
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "over an earlier file" : "a new name");
        if (!existing) std::filesystem::remove(before);
        if (existing) scratch.write("disk/readings.csv", "# the earlier file\n");
        // 16 blocks of 512 bytes; the file would be about 120 kB.
        const ChildResult r =
            runChild({"/bin/sh", "-c",
                      "cd '" + folder + "' && trap '' XFSZ && ulimit -f 16 && exec '" +
                          std::string(VERRIN_EXE) + "' simulate --count 2000 -o readings.csv"},
                     folder);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("verrin simulate: writing readings.csv failed"), std::string::npos)
            << r.err;
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("child-", 0) != 0) left.push_back(name);  // the shell's output
        }
        if (existing) {
            EXPECT_EQ(left, std::vector<std::string>{"readings.csv"});
            EXPECT_EQ(readBytes(before), "# the earlier file\n");
        } else {
            EXPECT_TRUE(left.empty()) << left.front();
        }
    }
    // Within the limit the whole file arrives.
    const ChildResult r =
        runChild({"/bin/sh", "-c",
                  "cd '" + folder + "' && trap '' XFSZ && ulimit -f 16 && exec '" +
                      std::string(VERRIN_EXE) + "' simulate --count 20 -o readings.csv"},
                 folder);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(readBytes(before)).size(), 30u);
}
#endif

}  // namespace
}  // namespace verrin_test
