// verrin calibrate on plainly bad data: a gross error under a loose target,
// too few readings, touches from the top only, a solve that diverges. Each
// must be refused with its reasons and exit code, the report must lead with
// the verdict, and every figure of one table, the flags and the plot must
// describe one answer. The files that the library solves chaotically (five
// readings, touches from the top only) are committed (bad-data/README.md), so
// that the native and the Windows builds judge the same bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;

const std::string sample = SAMPLE_READINGS;
const std::string badData = BAD_DATA_DIR;

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool hasReason(const json& check, const std::string& code) {
    const json& reasons = check["reasons"];
    return std::find(reasons.begin(), reasons.end(), code) != reasons.end();
}

// The 1-based readings the simulator moved, from its "# Bad touches" header.
std::vector<int> badTouches(const std::string& path) {
    std::vector<int> bad;
    for (const std::string& l : lines(readBytes(path))) {
        if (l.rfind("# Bad touches", 0) != 0) continue;
        std::string list = l.substr(l.find("readings ") + 9);
        std::replace(list.begin(), list.end(), ',', ' ');
        std::istringstream in(list);
        for (int reading; in >> reading;) bad.push_back(reading);
    }
    return bad;
}

class BadData : public VerrinCommandTest {
protected:
    std::string file(const std::string& name) { return badData + "/" + name; }
};

struct BadDataCase {
    const char* name;
    std::string readings;               // a file of bad-data/, or "sample"
    std::vector<std::string> simulate;  // when not empty: readings simulated instead
    std::vector<std::string> options;
    int exitCode;
    const char* verdict;
    std::vector<std::string> reasons;     // all must be given
    std::vector<std::string> notReasons;  // none may be
    std::vector<std::string> textHas;
    std::vector<std::string> textLacks;
};

TEST_F(BadData, EachIsRefusedWithItsReasons) {
    const BadDataCase cases[] = {
        {"one touch 10 off, target 50",
         "gross-error.csv",
         {},
         {"--target", "50"},
         3,
         "poor",
         {"outliers", "target-too-loose"},
         {"diverged"},
         {"it judges nothing", "take point ",
          // The library refits the centre alone: 10 standard errors off here.
          "the library's centre, refitted alone, is "},
         {"Verdict: good"}},
        {"one touch 10 off, target 1e6",
         "gross-error.csv",
         {},
         {"--target", "1e6"},
         3,
         "poor",
         {"outliers", "target-too-loose"},
         {},
         {"times the readings' noise", "take point "},
         {"Verdict: good"}},
        {"one touch 10 off, the arm's repeatability stated",
         "gross-error.csv",
         {},
         {"--target", "50", "--arm-sigma", "0.01"},
         3,
         "poor",
         {"outliers", "target-too-loose"},
         {},
         {},
         {}},
        // An arm stated far worse than its readings show hides no gross error.
        {"one touch 10 off, the arm stated at 10",
         "gross-error.csv",
         {},
         {"--target", "50", "--arm-sigma", "10"},
         3,
         "poor",
         {"outliers"},
         {},
         {"take point "},
         {}},
        {"good readings, target 1e6",
         "sample",
         {},
         {"--target", "1e6"},
         3,
         "poor",
         {"target-too-loose"},
         {"outliers", "away-from-optimum"},
         {"the target 1000000 is ", " times the readings' noise"},
         {}},
        {"good readings, target 0.05",
         "sample",
         {},
         {"--target", "0.05"},
         0,
         "good",
         {},
         {"target-too-loose", "outliers"},
         {"Verdict: good", "+- std error"},
         {"refitted alone", "No standard error applies"}},
        {"good readings, the arm's repeatability stated",
         "sample",
         {},
         {"--target", "0.05", "--arm-sigma", "0.01"},
         0,
         "good",
         {},
         {"target-too-loose", "outliers"},
         {},
         {}},
        {"six readings",
         "",
         {"--count", "6", "--seed", "1"},
         {"--target", "0.05"},
         3,
         "poor",
         {"too-few-readings"},
         {"diverged"},
         {"The library's target 0.05 was met (probe two sigma ",
          "), but the check rejects the calibration for the reasons below."},
         {}},
        {"five readings, a diverged solve",
         "five-readings.csv",
         {},
         {"--target", "0.05"},
         1,
         "poor",
         {"diverged", "too-few-readings"},
         {},
         {"The solve diverged: ", "its figures below mean nothing", "take at least 19"},
         {"+- std error", "--start-from-optimum"}},
        {"touches from the top only",
         "top-only.csv",
         {},
         {"--target", "0.05"},
         1,
         "poor",
         {"away-from-optimum", "poor-coverage"},
         {"diverged"},
         {"standard errors) from the least-squares optimum: the touches do not pin the offset down",
          "No standard error applies to the library's answer",
          "--start-from-optimum (or give --probe "},
         {"+- std error"}},
        {"touches from the top only, started from the optimum",
         "top-only.csv",
         {},
         {"--target", "0.05", "--start-from-optimum"},
         3,
         "poor",
         {"poor-coverage"},
         {"away-from-optimum", "diverged"},
         {"+- std error", "Starting values from the check's joint solve"},
         {"No standard error applies"}},
    };
    for (const BadDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = !c.simulate.empty()      ? simulated("simulated.csv", c.simulate)
                                 : c.readings == "sample" ? sample
                                                          : file(c.readings);
        std::vector<std::string> args = {"calibrate", path};
        args.insert(args.end(), c.options.begin(), c.options.end());

        const json j = runJson(args, c.exitCode);
        EXPECT_EQ(j["check"]["verdict"], c.verdict);
        EXPECT_EQ(j["accepted"], c.exitCode == 0);
        for (const std::string& reason : c.reasons) {
            EXPECT_TRUE(hasReason(j["check"], reason)) << reason << ": " << j["check"]["reasons"];
        }
        for (const std::string& reason : c.notReasons) {
            EXPECT_FALSE(hasReason(j["check"], reason)) << reason << ": " << j["check"]["reasons"];
        }
        // Each reason's words beside its code, in its order.
        ASSERT_EQ(j["check"]["reasonDetails"].size(), j["check"]["reasons"].size());
        for (std::size_t k = 0; k < j["check"]["reasons"].size(); ++k) {
            EXPECT_EQ(j["check"]["reasonDetails"][k]["code"], j["check"]["reasons"][k]);
            EXPECT_FALSE(j["check"]["reasonDetails"][k]["text"].get<std::string>().empty());
        }

        const ChildResult text = run(args);
        EXPECT_EQ(text.exitCode, c.exitCode) << text.err;
        // The verdict leads; the library's statement about its target follows it.
        EXPECT_EQ(text.out.rfind(std::string("Verdict: ") + c.verdict, 0), 0u) << text.out;
        const std::size_t statement = text.out.find("The library's statement: Target ");
        EXPECT_NE(statement, std::string::npos) << text.out;
        EXPECT_GT(statement, text.out.find("Calibration of ")) << text.out;
        for (const std::string& s : c.textHas) {
            EXPECT_NE(text.out.find(s), std::string::npos) << s << "\n" << text.out;
        }
        for (const std::string& s : c.textLacks) {
            EXPECT_EQ(text.out.find(s), std::string::npos) << s << "\n" << text.out;
        }
    }
}

// The gross error flagged is the touch the simulator moved, counted in the
// JSON as the text counts it.
TEST_F(BadData, TheGrossErrorIsTheMovedTouchCountedAsTheTextCountsIt) {
    const std::string path = file("gross-error.csv");
    const std::vector<int> moved = badTouches(path);
    ASSERT_EQ(moved.size(), 1u);
    const json j = runJson({"calibrate", path, "--target", "50", "--residuals"}, 3);
    const json& outliers = j["check"]["outliers"];
    ASSERT_EQ(outliers.size(), 1u);
    EXPECT_EQ(outliers[0]["reading"], moved[0]);
    const int line = outliers[0]["line"];
    // The threshold is the readings' own, far below a tenth of the target.
    const double threshold = j["check"]["outlierThreshold"];
    EXPECT_LT(threshold, 5.0);
    EXPECT_EQ(j["residuals"]["outlierThreshold"], threshold);
    EXPECT_DOUBLE_EQ(threshold, 5.0 * j["check"]["noise"].get<double>());

    const ChildResult text = run({"calibrate", path, "--target", "50"});
    char row[64];
    std::snprintf(row, sizeof row, "line %5d (reading %3d)", line, moved[0]);
    EXPECT_NE(text.out.find(row), std::string::npos) << row << "\n" << text.out;
    EXPECT_NE(text.out.find("take point " + std::to_string(moved[0]) + " again"), std::string::npos)
        << text.out;

    // Stated repeatability above the readings' spread raises the threshold to
    // five times it.
    const json stated =
        runJson({"calibrate", path, "--target", "50", "--arm-sigma", "0.5", "--residuals"}, 3);
    EXPECT_EQ(stated["check"]["armSigma"], 0.5);
    EXPECT_DOUBLE_EQ(stated["check"]["outlierThreshold"].get<double>(),
                     std::max(2.5, 5.0 * stated["check"]["residualSpread"].get<double>()));
    EXPECT_EQ(stated["check"]["outliers"].size(), 1u);
}

// Every figure of the residual table, its flags and the plot's points and
// band are taken at one answer, which the JSON and the plot name; where the
// library's answer is far from it, its residuals are shown beside, unflagged.
TEST_F(BadData, OneAnswerForTheTableTheFlagsAndThePlot) {
    const struct {
        const char* name;
        std::string path;
        const char* target;
        int exitCode;
        bool libraryShown;
        int libraryBeyond;  // at least so many of the library's residuals outside the band
    } cases[] = {
        {"sample", sample, "0.05", 0, false, 0},
        // The offset agrees, the centre the library refitted alone does not.
        {"gross error", file("gross-error.csv"), "50", 3, true, 0},
        {"top only", file("top-only.csv"), "0.05", 1, true, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plot = scratch.file("plot.svg");
        const json j = runJson(
            {"calibrate", c.path, "--target", c.target, "--residuals", "--plot", plot}, c.exitCode);
        const json& res = j["residuals"];
        EXPECT_EQ(res["answer"], "optimum");
        EXPECT_EQ(res["outlierThreshold"], j["check"]["outlierThreshold"]);
        EXPECT_EQ(res["residualMedian"], j["check"]["residualMedian"]);
        const double median = res["residualMedian"];
        const double threshold = res["outlierThreshold"];
        int flagged = 0;
        int beyond = 0;
        for (const json& row : res["readings"]) {
            const bool outside = std::fabs(row["residual"].get<double>() - median) > threshold;
            EXPECT_EQ(row["flagged"].get<bool>(), outside) << row;
            EXPECT_EQ(row.contains("libraryResidual"), c.libraryShown) << row;
            flagged += row["flagged"].get<bool>() ? 1 : 0;
            if (c.libraryShown &&
                std::fabs(row["libraryResidual"].get<double>() - median) > threshold) {
                ++beyond;
            }
        }
        EXPECT_EQ(flagged, static_cast<int>(j["check"]["outliers"].size()));
        // A wrong answer puts touches outside the band, and none is flagged for it.
        EXPECT_GE(beyond, c.libraryBeyond);

        const std::string svg = readBytes(plot);
        EXPECT_NE(svg.find("residuals at the least-squares optimum"), std::string::npos);
        EXPECT_EQ(count(svg, "fill=\"#d01010\"/>"), static_cast<std::size_t>(flagged));
        EXPECT_EQ(count(svg, "class=\"library\""), c.libraryShown ? 60u : 0u);
    }
}

// A second run without the outliers plots and lists every reading of the
// file with its own number, the dropped ones marked where they stood.
TEST_F(BadData, DroppedReadingsAreMarkedAndKeepTheFilesNumbering) {
    const std::string path = simulated(
        "bad.csv", {"--count", "60", "--seed", "4", "--outliers", "2", "--outlier-size", "0.3"});
    const std::string plot = scratch.file("dropped.svg");
    const json j = runJson(
        {"calibrate", path, "--target", "0.05", "--drop-outliers", "--residuals", "--plot", plot},
        0);
    const json& dropped = j["droppedOutliers"];
    ASSERT_EQ(dropped.size(), 2u);
    const std::vector<int> moved = badTouches(path);
    const json& rows = j["residuals"]["readings"];
    ASSERT_EQ(rows.size(), 60u);
    int droppedRows = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]["reading"], static_cast<int>(i) + 1);
        const bool wasMoved =
            std::find(moved.begin(), moved.end(), static_cast<int>(i) + 1) != moved.end();
        EXPECT_EQ(rows[i]["dropped"].get<bool>(), wasMoved) << rows[i];
        if (!rows[i]["dropped"].get<bool>()) continue;
        ++droppedRows;
        EXPECT_FALSE(rows[i]["flagged"].get<bool>());
        // At the second run's answer the dropped touches are still 0.3 out.
        EXPECT_GT(rows[i]["residual"].get<double>(), 0.2);
    }
    EXPECT_EQ(droppedRows, 2);
    const std::string svg = readBytes(plot);
    for (const json& d : dropped) {
        EXPECT_NE(svg.find("line " + std::to_string(d["line"].get<int>()) + " dropped"),
                  std::string::npos)
            << svg;
    }
    EXPECT_EQ(count(svg, "class=\"dropped\""), 2u);
    // The axis counts the file's readings: its last label is 60, not 58.
    EXPECT_NE(svg.find("text-anchor=\"middle\">60</text>"), std::string::npos);

    // The text leads with the verdict of the run that counts.
    const ChildResult text = run({"calibrate", path, "--target", "0.05", "--drop-outliers"});
    EXPECT_EQ(text.out.rfind("After calibrating again without 2 outliers: Verdict: good", 0), 0u)
        << text.out;

    // Without anything to drop the list is there, empty.
    const json none = runJson({"calibrate", sample, "--target", "0.05", "--drop-outliers"}, 0);
    EXPECT_TRUE(none["droppedOutliers"].is_array() && none["droppedOutliers"].empty());
    EXPECT_FALSE(none.contains("firstRun"));
}

}  // namespace
}  // namespace verrin_test
