// verrin advise and verrin simulate --guided as child processes: the closed
// loop stops, its file calibrates and the stop rule holds on it when read
// back; the advice on short, gross, loose and wrong input refuses to stop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

// Drives the advise and simulate commands end to end and holds them to one contract: exit code 0
// with stop true, 1 with stop false and at least one reason, 2 for refused input or when no cell
// can be reached. A test first has a readings file simulated, then hands its path to advise and
// judges the JSON, the text or the error output. The helpers here read that same file directly, so
// the advice is compared with what the file holds and not with what the program says about it.
class AdviseCommandTest : public VerrinCommandTest {
protected:
    std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts the lines after the column header, the first line that starts with x,y,z. The count
    // comes before the header test, so the header itself is left out: two comment lines, the
    // header and three rows give 3. A file without a header gives 0.
    int dataLines(const std::string& path) {
        int n = 0;
        bool header = false;
        for (const std::string& l : lines(read(path))) {
            if (header) ++n;
            if (l.rfind("x,y,z", 0) == 0) header = true;
        }
        return n;
    }
};

// Shared by the guided simulation and the advice on its file. Both must judge by the same target
// and arm sigma, or the stop would not carry over. The 0.008 is repeated below as the bound on
// predictedU, so change the two together.
const std::vector<std::string> advisorArgs = {"--target", "0.008", "--arm-sigma", "0.01"};

TEST_F(AdviseCommandTest, GuidedRunsStopAndTheirFilesCalibrateAndStopWhenReadBack) {
    // Declared as std::string, not auto, because the file names are built with follow + ".csv",
    // which does not compile for two character pointers.
    for (const std::string follow : {"advisor", "fixed"}) {
        std::vector<std::string> args = {"--guided", "--follow", follow, "--seed", "5"};
        args.insert(args.end(), advisorArgs.begin(), advisorArgs.end());
        const std::string path = simulated(follow + ".csv", args);
        const std::string text = read(path);
        // The file itself must say that the rule ended the loop; the bounds on the count alone
        // would not show why it ended.
        EXPECT_NE(text.find("until the stop rule held"), std::string::npos) << follow;
        const int count = dataLines(path);
        EXPECT_GE(count, 19) << follow;
        EXPECT_LT(count, 200) << follow;

        std::vector<std::string> advise = {"advise", path};
        advise.insert(advise.end(), advisorArgs.begin(), advisorArgs.end());
        const nlohmann::json j = runJson(advise, 0);
        EXPECT_TRUE(j["stop"].get<bool>()) << follow;
        EXPECT_EQ(j["readings"].get<int>(), count);
        EXPECT_TRUE(j["reasons"].empty());
        EXPECT_LE(j["predictedU"].get<double>(), 0.008);
        // U is the error as a whole: the root sum of squares of the semi-axes,
        // the largest of them the worst axis's.
        const auto axes = j["semiAxes"].get<std::vector<double>>();
        // Asserted, not expected: the lines below index three elements and must not run on a
        // shorter list.
        ASSERT_EQ(axes.size(), 3u);
        EXPECT_NEAR(std::sqrt(axes[0] * axes[0] + axes[1] * axes[1] + axes[2] * axes[2]),
                    j["predictedU"].get<double>(), 1e-12);
        EXPECT_EQ(j["worstAxisU"].get<double>(), axes[0]);
        EXPECT_LT(axes[0], j["predictedU"].get<double>());
        EXPECT_EQ(j["missing"].get<std::string>(), "");
        // One touch fewer: the loop would not have stopped there.
        std::string shorter = text.substr(0, text.find_last_of('\n', text.size() - 2) + 1);
        // The cut starts its search at size - 2 to skip the newline that ends the file. For
        // "r1\nr2\n" it searches from index 4, finds the newline at 2 and keeps the first 3
        // characters, "r1\n".
        const std::string cut = scratch.file(follow + "-shorter.csv");
        // The unnamed stream closes at the end of this statement, so the whole file is on disk
        // before the child process opens it.
        std::ofstream(cut, std::ios::binary) << shorter;
        std::vector<std::string> again = {"advise", cut};
        again.insert(again.end(), advisorArgs.begin(), advisorArgs.end());
        const nlohmann::json before = runJson(again, 1);
        EXPECT_FALSE(before["stop"].get<bool>()) << follow;

        // The library calibrates the file, and the check finds it good.
        const ChildResult c = run({"calibrate", path, "--target", "0.03"});
        EXPECT_EQ(c.exitCode, 0) << follow << c.out << c.err;
    }
}

TEST_F(AdviseCommandTest, GuidedRunsAreReproducible) {
    // The same seed gives the same file.
    std::vector<std::string> args = {"--guided", "--seed", "8"};
    args.insert(args.end(), advisorArgs.begin(), advisorArgs.end());
    // The two runs write to different names, so the contents must not depend on the output path
    // either.
    EXPECT_EQ(read(simulated("a.csv", args)), read(simulated("b.csv", args)));
}

TEST_F(AdviseCommandTest, TextShowsTheMaskThePredictionAndTheNextTouches) {
    const std::string path = simulated("r.csv", {"--count", "30", "--seed", "2"});
    std::vector<std::string> args = {"advise", path};
    args.insert(args.end(), advisorArgs.begin(), advisorArgs.end());
    const ChildResult r = run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* words :
         {"Touch advice on 30 readings", "    top ", "    upper band ", "    lower band ",
          "    bottom ", "U (k = 2) of the offset's error now, 2 sigma sqrt(trace): ",
          "The offset's k = 2 ellipsoid: semi-axes ", "Next touches, best first:", "    1. cell ",
          "Stop: no"}) {
        EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
    }
}

TEST_F(AdviseCommandTest, ShortGrossLooseAndWrongInputDoesNotStop) {
    struct Case {
        // More than a label: it names the simulated file and selects the extra steps for "a cone
        // seat" and "a gross touch" below. Renaming either here alone would silently skip its
        // steps.
        const char* what;
        std::vector<std::string> simulate;
        std::vector<std::string> advise;
        // Has to be among the reasons given; others may stand beside it.
        const char* reason;
    };
    const Case cases[] = {
        {"opening", {"--count", "3"}, {}, "opening"},
        {"too few", {"--count", "12"}, {"--target", "0.05"}, "too-few-readings"},
        {"a gross touch",
         {"--count", "60", "--outliers", "1", "--outlier-size", "0.5"},
         {"--target", "0.05"},
         "outliers"},
        {"loose target", {"--count", "60"}, {"--target", "5"}, "target-too-loose"},
        {"tight target", {"--count", "60"}, {"--target", "0.001"}, "target-not-reached"},
        {"one group", {"--count", "60", "--groups", "2"}, {"--target", "0.05"}, "coverage"},
        {"a cone seat",
         {"--count", "40", "--seat", "300,200,-100"},
         {"--target", "0.05"},
         "coverage"},
    };
    for (const Case& c : cases) {
        const std::string path = simulated(std::string(c.what) + ".csv", c.simulate);
        // The arm sigma is the same in each case, so the table lists only what differs. The
        // opening case gives no target at all.
        std::vector<std::string> args = {"advise", path, "--arm-sigma", "0.01"};
        args.insert(args.end(), c.advise.begin(), c.advise.end());
        if (std::string(c.what) == "a cone seat") {
            args.insert(args.end(), {"--probe-radius", "1.5", "--sphere-radius", "6.35"});
        }
        const nlohmann::json j = runJson(args, 1);
        EXPECT_FALSE(j["stop"].get<bool>()) << c.what;
        bool found = false;
        for (const auto& code : j["reasons"]) found = found || code.get<std::string>() == c.reason;
        EXPECT_TRUE(found) << c.what << ": " << j["reasons"].dump();
        // A refusal to stop has to say what is missing and still propose touches, where a stop
        // leaves this text empty.
        EXPECT_NE(j["missing"].get<std::string>(), "") << c.what;
        EXPECT_FALSE(j["suggestions"].empty()) << c.what;
        if (std::string(c.what) == "a gross touch") {
            // The file names the bad reading; the advice names its line.
            const std::string text = read(path);
            // Starts from the bad touches line, since "readings " may occur earlier in the file.
            // The 9 is the length of that word with its space, and stoi ends at the first
            // character that is no digit. One number is enough because this case simulates a
            // single outlier.
            const std::size_t at = text.find("readings ", text.find("# Bad touches"));
            const int reading = std::stoi(text.substr(at + 9));
            int header = 0;
            for (const std::string& l : lines(text)) {
                ++header;
                if (l.rfind("x,y,z", 0) == 0) break;
            }
            EXPECT_EQ(j["worstOutlierLine"].get<int>(), header + reading);
        }
    }
}

TEST_F(AdviseCommandTest, BadOptionsAndFilesAreRefused) {
    // A readable file, so that in the option cases only the option can be the cause of the
    // refusal.
    const std::string path = simulated("r.csv", {"--count", "30"});
    const std::string noRadii = scratch.file("no-radii.csv");
    std::ofstream(noRadii, std::ios::binary) << "1,2,3,0,0,0\n4,5,6,0,10,0\n";
    struct Case {
        std::vector<std::string> args;
        const char* words;
    };
    // Each entry spoils one thing, and the error output must name it. The last one pairs --guided
    // with --count, because a guided run takes its length from the stop rule.
    const Case cases[] = {
        {{"advise", path, "--max-lean", "100"}, "--max-lean"},
        {{"advise", path, "--max-roll", "-5"}, "--max-roll"},
        {{"advise", path, "--stem", "0,0,0"}, "--stem"},
        {{"advise", path, "--below-equator", "95"}, "--below-equator"},
        {{"advise", path, "--target", "-1"}, "--target"},
        {{"advise", path, "--arm-sigma", "0"}, "--arm-sigma"},
        {{"advise", path, "--suggestions", "17"}, "--suggestions"},
        {{"advise", scratch.file("missing.csv")}, "missing.csv"},
        {{"advise", noRadii}, "radii"},
        {{"simulate", "--guided", "--count", "30"}, "--count"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run(c.args);
        // 2 keeps a refusal apart from 1, which advise returns for sound input that is not yet
        // enough to stop.
        EXPECT_EQ(r.exitCode, 2) << c.args.back() << r.out;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
    // No cell within reach: said, and not a stop.
    const nlohmann::json j = runJson({"advise", path, "--below-equator", "-85"}, 2);
    // Unlike the refusals above, -85 is accepted as a value: the exit code is 2 as well, but the
    // JSON is still written and carries the reason.
    EXPECT_EQ(j["reasons"][0].get<std::string>(), "no-reachable-cell");
    EXPECT_FALSE(j["stop"].get<bool>());
    EXPECT_EQ(j["reachableCells"].get<int>(), 0);
}

}  // namespace
}  // namespace verrin_test
