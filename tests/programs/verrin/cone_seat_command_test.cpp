// End-to-end tests of the cone-seat commands: verrin simulate --seat, pivot,
// articulation and convert, run as child processes (verrin.exe under Wine):
// the verdict and decision of good and bad recordings against limits, the
// figures, the JSON, the plot and bad input.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "readings/readings_file.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "verrin/verrin_analysis.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;
namespace tools = verrin::tools;

// Runs the cone-seat commands as child processes and checks what a user sees: exit code, JSON,
// text report and SVG plot. Tests record touches with simulate into a file, or write one by hand,
// then feed that file to pivot, articulation or convert. Expected figures come either from the
// simulated geometry, which is known beforehand, or from an earlier run of the same commands, so
// in several tests a plain run must succeed before the run under test. The recording() helper
// fixes the seat at 300,200,-100, and the test that recovers the seat repeats those numbers, so
// the two must change together.
class ConeSeatCommand : public VerrinCommandTest {
protected:
    // A recording of touches in the cone seat, by `verrin simulate --seat`.
    std::string recording(const std::string& name, std::vector<std::string> options) {
        options.insert(options.begin(), {"--seat", "300,200,-100"});
        return simulated(name, options);
    }
};

// Collects the codes in the order the command lists them, so comparisons with the result are
// order-sensitive. The length check is non-fatal: a reason with 20 characters of text or fewer
// fails the calling test but the remaining codes are still gathered.
std::vector<std::string> codesOf(const json& reasons) {
    std::vector<std::string> codes;
    for (const json& r : reasons) {
        codes.push_back(r["code"]);
        // Each code with its plain words beside it.
        EXPECT_GT(r["text"].get<std::string>().size(), 20u) << r.dump();
    }
    return codes;
}

// Every verdict against good and bad recordings and limits: a sphere-touch
// file, an offset 1 mm too long, loose and too tight limits, few readings.
// A recording with reasons is poor (exit 1) whatever the limit; a sound one
// conforms (0), does not conform (1) or is undecided (6); without a limit
// nothing is decided (0 for a sound recording, never "conforms").
TEST_F(ConeSeatCommand, VerdictsOfGoodAndBadRecordingsAgainstLimits) {
    // Each recording is built to show one condition: a sound seat, touches made without --seat,
    // the same with only 12 readings, too few seat readings, and seat readings whose orientations
    // hardly differ.
    const std::string seat = recording("seat.csv", {"--count", "60", "--seed", "3"});
    const std::string sphere = simulated("sphere.csv", {"--count", "60", "--seed", "4"});
    const std::string fewSphere = simulated("few-sphere.csv", {"--count", "12", "--seed", "4"});
    const std::string five = recording("five.csv", {"--count", "5"});
    const std::string narrow = recording("narrow.csv", {"--cone", "3", "--roll", "3"});
    // Poses of no seat at all: positions over a metre, any orientation.
    std::string scattered;
    // The generator starts from a fixed state, so a run repeats the same sequence of draws.
    std::uint64_t state = 7;
    auto uniform = [&state](double low, double high) {
        // The product wraps modulo 2^64, which is well defined for an unsigned type. Dropping the
        // low 11 bits leaves 53, as many as a double holds exactly, and scaling by 2^-53 gives a
        // fraction from 0 up to but not including 1. A fraction of 0.25 with bounds -500 and 500
        // gives -250.
        state = state * 6364136223846793005u + 1442695040888963407u;
        return low + (high - low) * static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int i = 0; i < 30; ++i) {
        scattered += fmt::format("{:.6f},{:.6f},{:.6f},{:.6f},{:.6f},{:.6f}\n", uniform(-500, 500),
                                 uniform(-500, 500), uniform(-500, 500), uniform(-180, 180),
                                 uniform(0, 180), uniform(-180, 180));
    }
    const std::string noSeat = scratch.write("no-seat.csv", scattered);
    // A limit inside the figure's own band, where nothing can be shown.
    const json plain = runJson({"pivot", seat}, 0);
    // Seventeen significant digits bring a double back unchanged, so the limit passed on the
    // command line is the very figure the command computed. The uncertainty band around the figure
    // then surely contains the limit, which is what the undecided rows of the table need.
    const std::string atRms = fmt::format("{:.17g}", plain["rms"].get<double>());
    const json plainArticulation = runJson({"articulation", seat, "--probe", "0,0,150"}, 0);
    // Articulation is judged on twice the RMS, so its borderline limit comes from twoRms and not
    // from rms.
    const std::string atTwoRms = fmt::format("{:.17g}", plainArticulation["twoRms"].get<double>());

    // Verdict and decision are separate. For a sound recording they are the same word; for a poor
    // one the verdict stays "poor" while the decision still reports how the figure compares with
    // the limit.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* verdict;
        std::vector<std::string> reasons;
        const char* decision;
        // Exit code 6 belongs to a sound but undecided recording. A poor recording whose decision
        // is undecided still exits with 1, because the verdict outranks the decision.
        int exitCode;
    };
    using Reasons = std::vector<std::string>;
    // Reasons are listed in the order the command must print them. The sphere touches show how a
    // poor recording is decided: a limit of 0.05 is plainly exceeded and gives does-not-conform,
    // while 1e6 is far above the figure and still gives undecided, never conforms. With 12 sphere
    // touches instead of 60, only the scatter is expected as a reason.
    const std::vector<Case> cases = {
        {"pivot, no limit", {"pivot", seat}, "no-limit", {}, "no-limit", 0},
        {"pivot, an arm's limit",
         {"pivot", seat, "--limit", "0.05"},
         "conforms",
         {},
         "conforms",
         0},
        {"pivot, a loose limit", {"pivot", seat, "--limit", "1e6"}, "conforms", {}, "conforms", 0},
        {"pivot, too tight",
         {"pivot", seat, "--limit", "0.005"},
         "does-not-conform",
         {},
         "does-not-conform",
         1},
        {"pivot, limit at the figure",
         {"pivot", seat, "--limit", atRms},
         "undecided",
         {},
         "undecided",
         6},
        {"pivot, sphere touches",
         {"pivot", sphere},
         "poor",
         Reasons{"not-one-point", "scatter-too-large"},
         "no-limit",
         1},
        {"pivot, sphere touches, loose limit",
         {"pivot", sphere, "--limit", "1e6"},
         "poor",
         Reasons{"not-one-point", "scatter-too-large"},
         "undecided",
         1},
        {"pivot, sphere touches, an arm's limit",
         {"pivot", sphere, "--limit", "0.05"},
         "poor",
         Reasons{"not-one-point", "scatter-too-large"},
         "does-not-conform",
         1},
        {"pivot, 12 sphere touches",
         {"pivot", fewSphere, "--limit", "1e6"},
         "poor",
         Reasons{"scatter-too-large"},
         "undecided",
         1},
        {"pivot, five readings",
         {"pivot", five, "--limit", "1e6"},
         "poor",
         Reasons{"too-few-readings"},
         "undecided",
         1},
        {"pivot, alike orientations",
         {"pivot", narrow, "--limit", "1e6"},
         "poor",
         Reasons{"ill-conditioned"},
         "undecided",
         1},
        {"pivot, poses of no seat",
         {"pivot", noSeat, "--limit", "1e6"},
         "poor",
         Reasons{"scatter-too-large"},
         "undecided",
         1},
        {"articulation, poses of no seat",
         {"articulation", noSeat, "--probe", "0,0,150", "--limit", "1e6"},
         "poor",
         Reasons{"scatter-too-large"},
         "undecided",
         1},
        {"articulation, no limit",
         {"articulation", seat, "--probe", "0,0,150"},
         "no-limit",
         {},
         "no-limit",
         0},
        {"articulation, an arm's limit",
         {"articulation", seat, "--probe", "0,0,150,1.5", "--limit", "0.1"},
         "conforms",
         {},
         "conforms",
         0},
        {"articulation, too tight",
         {"articulation", seat, "--probe", "0,0,150", "--limit", "0.01"},
         "does-not-conform",
         {},
         "does-not-conform",
         1},
        {"articulation, limit at the figure",
         {"articulation", seat, "--probe", "0,0,150", "--limit", atTwoRms},
         "undecided",
         {},
         "undecided",
         6},
        {"articulation, offset 1 mm too long",
         {"articulation", seat, "--probe", "0,0,151"},
         "poor",
         Reasons{"not-one-point"},
         "no-limit",
         1},
        {"articulation, offset 1 mm too long, loose limit",
         {"articulation", seat, "--probe", "0,0,151,1.5", "--limit", "1e6"},
         "poor",
         Reasons{"not-one-point"},
         "undecided",
         1},
        {"articulation, offset 1 mm too long, an arm's limit",
         {"articulation", seat, "--probe", "0,0,151", "--limit", "0.1"},
         "poor",
         Reasons{"not-one-point"},
         "does-not-conform",
         1},
        {"articulation, sphere touches",
         {"articulation", sphere, "--probe", "0,0,150,1.5", "--limit", "1e6"},
         "poor",
         Reasons{"not-one-point", "scatter-too-large"},
         "undecided",
         1},
        {"articulation, five readings",
         {"articulation", five, "--probe", "0,0,150", "--limit", "1e6"},
         "poor",
         Reasons{"too-few-readings"},
         "undecided",
         1},
    };
    // Each case runs twice, first with --json and then as plain text, and both runs must end with
    // the same exit code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.push_back("--json");
        const ChildResult raw = run(jsonArgs);
        EXPECT_EQ(raw.exitCode, c.exitCode) << raw.err;
        // The verdict comes first.
        EXPECT_EQ(raw.out.find('"'), raw.out.find("\"verdict\": ")) << raw.out.substr(0, 80);
        // Parsing comes after the raw check on purpose: this JSON type sorts its keys, so the
        // order in which the command wrote them can only be seen in the raw output.
        const json j = json::parse(raw.out);
        EXPECT_EQ(j["verdict"], c.verdict);
        EXPECT_EQ(codesOf(j["reasons"]), c.reasons);
        const json& d = j["decision"];
        EXPECT_EQ(d["decision"], c.decision);
        // The command name selects the judged figure: rms for pivot, twoRms for articulation. The
        // value in the decision must equal the top-level figure exactly, with no tolerance, so the
        // report cannot quote two different roundings of it.
        EXPECT_EQ(d["figure"], c.args[0] == "pivot" ? "rms" : "twoRms");
        EXPECT_EQ(d["value"], j[c.args[0] == "pivot" ? "rms" : "twoRms"]);
        EXPECT_EQ(d["coverageFactor"], 2);
        // The uncertainty is expected in every case, including those without a limit and those
        // with a poor recording.
        EXPECT_GT(d["expandedUncertainty"].get<double>(), 0.0);
        // The limit is null exactly when none was given. The decision is wrapped in a std::string
        // because comparing two char pointers would compare addresses, not words.
        EXPECT_EQ(d["limit"].is_null(), std::string(c.decision) == "no-limit");
        // The text leads with the same verdict and never calls anything good.
        std::vector<std::string> args = c.args;
        const ChildResult text = run(args);
        EXPECT_EQ(text.exitCode, c.exitCode);
        // Searching backwards from position 0 can only match at the very start, so this asks
        // whether the output begins with the verdict.
        EXPECT_EQ(text.out.rfind("Verdict: ", 0), 0u) << text.out.substr(0, 200);
        EXPECT_EQ(text.out.find("good"), std::string::npos);
        // The expected sentence is taken from the library's own wording, so rewording it there
        // needs no change here. The conditional only maps the table's word to the enum value, and
        // its last branch stands for does-not-conform.
        EXPECT_NE(
            text.out.find("Decision: " +
                          std::string(VerrinConformityText(
                              c.decision == std::string("no-limit")    ? VERRIN_NO_LIMIT
                              : c.decision == std::string("conforms")  ? VERRIN_CONFORMS
                              : c.decision == std::string("undecided") ? VERRIN_UNDECIDED
                                                                       : VERRIN_DOES_NOT_CONFORM))),
            std::string::npos)
            << text.out.substr(0, 400);
        // In the text each reason has an indented list entry that opens with the same code the
        // JSON carries.
        for (const std::string& code : c.reasons) {
            EXPECT_NE(text.out.find("  - " + code + ": "), std::string::npos) << code;
        }
    }
}

// What the sphere-touch file looks like is said in words: the sphere the ball
// centres lie on, of the sphere's radius plus the ball's.
TEST_F(ConeSeatCommand, SphereTouchesAreNamedForWhatTheyAre) {
    const std::string sphere = simulated("sphere.csv", {"--count", "60"});
    const json j = runJson({"pivot", sphere}, 1);
    EXPECT_TRUE(j["shell"]["notOnePoint"].get<bool>());
    // The ball centres lie at 6.35 + 1.5 = 7.85 from the sphere's centre.
    EXPECT_NEAR(j["shell"]["radius"].get<double>(), 6.35 + 1.5, 0.02);
    EXPECT_NEAR(j["shell"]["probe"]["z"].get<double>(), 150.0, 0.05);
    // No single point fits centres spread over a sphere of that size, so the pivot's RMS is of the
    // order of the radius itself, not of the reading noise.
    EXPECT_GT(j["rms"].get<double>(), 5.0);
    // The first reason is read by position, so this relies on not-one-point being listed ahead of
    // the scatter, as in the verdict table.
    const std::string words = j["reasons"][0]["text"];
    EXPECT_NE(words.find("touches around a sphere"), std::string::npos) << words;
    // The tolerance above admits radii from 7.83 to 7.87. The search stops after the first decimal
    // so that it matches that whole range when more decimals follow.
    EXPECT_NE(words.find("radius 7.8"), std::string::npos) << words;
}

TEST_F(ConeSeatCommand, PivotRecoversTheSimulatedOffsetAndSeat) {
    const std::string path = recording("seat.csv", {"--count", "80", "--seed", "3"});
    const json j = runJson({"pivot", path}, 0);
    EXPECT_EQ(j["readings"], 80);
    EXPECT_EQ(j["verdict"], "no-limit");
    EXPECT_TRUE(j["reasons"].empty());
    EXPECT_FALSE(j["shell"]["notOnePoint"].get<bool>());
    EXPECT_EQ(j["dropped"], json::array());
    EXPECT_FALSE(j["robust"].get<bool>());
    // Row 0 is the probe offset, which no option here sets, so it is the simulator's default. Row
    // 1 is the seat that recording() passes. The index k walks the columns in step with the axis
    // names.
    const double truth[2][3] = {{0.0, 0.0, 150.0}, {300.0, 200.0, -100.0}};
    int k = 0;
    for (const char* axis : {"x", "y", "z"}) {
        const double probeError = j["probeStandardError"][axis];
        const double seatError = j["seatStandardError"][axis];
        // A standard error of zero would shrink the tolerance below to nothing, so it is checked
        // first. Allowing four standard errors ties the tolerance to the noise the command itself
        // reports, and the fixed seed keeps the draw the same.
        EXPECT_GT(probeError, 0.0);
        EXPECT_NEAR(j["probe"][axis].get<double>(), truth[0][k], 4 * probeError) << axis;
        EXPECT_NEAR(j["seat"][axis].get<double>(), truth[1][k], 4 * seatError) << axis;
        ++k;
    }
    // 0.01 per coordinate: the distance RMS is about sqrt(3) times the per-component one.
    const double rms = j["rms"];
    const double rmsComponents = j["rmsComponents"];
    // Both figures come from the same sum of squares, divided by N for the distance and by 3N for
    // the components. The ratio is therefore sqrt(3) up to rounding, whatever the noise, and a
    // divisor reduced by the number of unknowns in only one of them would break it.
    EXPECT_NEAR(rms / rmsComponents, std::sqrt(3.0), 1e-9);
    // With 80 readings there are 240 coordinates and 6 unknowns, so noise of 0.01 should leave
    // about 0.01 * sqrt(234 / 240) = 0.0099. The bounds leave room on both sides of that.
    EXPECT_GT(rmsComponents, 0.007);
    EXPECT_LT(rmsComponents, 0.015);
    // One singular value for each unknown: three for the probe offset and three for the seat.
    EXPECT_EQ(j["singularValues"].size(), 6u);
    EXPECT_LT(j["conditionNumber"].get<double>(), 15.0);
    // A largest deviation below the root mean square of the same deviations is impossible.
    EXPECT_GE(j["maxDeviation"].get<double>(), rms);
    // The file's header takes 7 lines; readings start on line 8.
    EXPECT_GE(j["maxDeviationLine"].get<int>(), 8);
    EXPECT_EQ(j["maxDeviationLine"].get<int>(), j["maxDeviationReading"].get<int>() + 7);
    // The list of kept readings belongs to the robust solve and must be absent here.
    EXPECT_FALSE(j.contains("kept"));
}

TEST_F(ConeSeatCommand, PivotOfAlikeOrientationsIsPoor) {
    const std::string path = recording("narrow.csv", {"--cone", "3", "--roll", "3"});
    const json j = runJson({"pivot", path}, 1);
    EXPECT_EQ(j["verdict"], "poor");
    // Ill-conditioning has to be the only reason: the readings fit one point well, but with nearly
    // equal orientations a shift of the probe offset can be traded against a shift of the seat.
    EXPECT_EQ(codesOf(j["reasons"]), std::vector<std::string>{"ill-conditioned"});
    EXPECT_GT(j["conditionNumber"].get<double>(), 15.0);
}

// Three readings whose ball lifted 3 mm out of the seat: the plain solve
// flags them, RANSAC drops exactly those and the rest is good.
TEST_F(ConeSeatCommand, RobustPivotDropsSlippedReadings) {
    const std::string clean = recording("clean.csv", {"--count", "40"});
    std::vector<std::string> text = lines(readBytes(clean));
    // The same file is read twice, as raw text to be edited and as parsed readings, because only
    // the parsed form knows which line each reading came from.
    const tools::ReadingsFile file = tools::readReadingsFile(clean);
    std::vector<int> slipped;
    for (int k : {4, 17, 30}) {
        ReadingRecord r = file.readings[static_cast<std::size_t>(k)];
        const int line = file.lineNumbers[static_cast<std::size_t>(k)];
        r.z += 3.0;
        // Line numbers count from 1 and the vector from 0. The plain {} format writes the shortest
        // text that reads back as the same double, so apart from the lifted z the reading is
        // unchanged.
        text[static_cast<std::size_t>(line - 1)] =
            fmt::format("{},{},{},{},{},{}", r.x, r.y, r.z, r.angle1, r.angle2, r.angle3);
        slipped.push_back(line);
    }
    std::string joined;
    for (const std::string& l : text) joined += l + "\n";
    const std::string path = scratch.write("slipped.csv", joined);

    const json plain = runJson({"pivot", path, "--limit", "0.1"}, 1);
    EXPECT_EQ(codesOf(plain["reasons"]), std::vector<std::string>{"outliers"});
    EXPECT_EQ(plain["verdict"], "poor");
    std::vector<int> flagged;
    std::vector<int> flaggedReadings;
    for (const json& o : plain["outliers"]) {
        flagged.push_back(o["line"]);
        flaggedReadings.push_back(o["reading"]);
    }
    // The outliers must come in file order, since slipped was filled in ascending line order.
    EXPECT_EQ(flagged, slipped);
    EXPECT_EQ(flaggedReadings, (std::vector<int>{5, 18, 31}));

    const json robust = runJson({"pivot", path, "--robust", "--limit", "0.1"}, 0);
    std::vector<int> dropped;
    std::vector<int> droppedReadings;
    for (const json& d : robust["dropped"]) {
        dropped.push_back(d["line"]);
        droppedReadings.push_back(d["reading"]);
    }
    EXPECT_EQ(dropped, slipped);
    EXPECT_EQ(droppedReadings, (std::vector<int>{5, 18, 31}));
    // Forty readings less the three dropped.
    EXPECT_EQ(robust["kept"].size(), 37u);
    EXPECT_EQ(robust["used"], 37);
    EXPECT_EQ(robust["verdict"], "conforms");
    // Each kept reading gives three coordinates and the solve takes six unknowns, so 111 - 6 =
    // 105. Counting the dropped readings as well would give 114 and make the uncertainty look
    // smaller than it is.
    EXPECT_EQ(robust["decision"]["degreesOfFreedom"], 3 * 37 - 6);
    EXPECT_NEAR(robust["probe"]["z"].get<double>(), 150.0, 0.02);
    // The plot keeps every reading in the file's order and marks the dropped
    // ones, labelled with their lines.
    const std::string plot = scratch.file("robust.svg");
    const ChildResult drawn = run({"pivot", path, "--robust", "--limit", "0.1", "--plot", plot});
    EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::string svg = readBytes(plot);
    EXPECT_NE(svg.find("dropped by RANSAC (3), not solved on"), std::string::npos);
    EXPECT_NE(svg.find(">40</text>"), std::string::npos);  // the last reading of the file
    for (int line : slipped) {
        EXPECT_NE(svg.find(fmt::format(">line {}</text>", line)), std::string::npos) << line;
    }
    // Hollow markers are counted by their fill and stroke attributes in that order, so the count
    // depends on how the plot writes its attributes. Each search restarts one character after the
    // last match, so it cannot find the same marker again.
    std::size_t hollow = 0;
    for (std::size_t at = svg.find("fill=\"white\" stroke="); at != std::string::npos;
         at = svg.find("fill=\"white\" stroke=", at + 1)) {
        ++hollow;
    }
    EXPECT_EQ(hollow, 1u + slipped.size());  // the key's and one per dropped reading
    EXPECT_NE(svg.find("verdict: conforms (RMS "), std::string::npos);
    // Repeatable: the same file gives the same answer.
    const json again = runJson({"pivot", path, "--robust", "--limit", "0.1"}, 0);
    // The comparison is exact: the random sampling has to repeat itself, both in the answer and in
    // the number of trials.
    EXPECT_EQ(again["probe"], robust["probe"]);
    EXPECT_EQ(again["ransacTrials"], robust["ransacTrials"]);
}

TEST_F(ConeSeatCommand, PivotTextResidualsAndPlot) {
    const std::string path = recording("seat.csv", {"--count", "12"});
    const std::string plot = scratch.file("pivot.svg");
    const ChildResult r = run({"pivot", path, "--residuals", "--plot", plot});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("RMS over the 3N coordinates"), std::string::npos);
    // The first line is cut at either a carriage return or a line feed, so the check holds for
    // both kinds of line ending.
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), "Verdict: no limit given") << r.out;
    EXPECT_NE(r.out.find("line     19"), std::string::npos) << r.out;  // the last reading
    const std::string svg = readBytes(plot);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("outlier threshold"), std::string::npos);
    // The calibration plot's style: grid, frame, the same axis labels.
    EXPECT_NE(svg.find("stroke=\"#e4e4e4\""), std::string::npos);
    EXPECT_NE(svg.find(">reading</text>"), std::string::npos);
    EXPECT_NE(svg.find("(readings' unit, mm for arm data)"), std::string::npos);
    EXPECT_NE(svg.find("verdict: no limit given"), std::string::npos);
    EXPECT_EQ(svg.find("good"), std::string::npos);
    // The reading axis is numbered: the first reading and every second one.
    for (const char* label : {">1</text>", ">2</text>", ">12</text>"}) {
        // The angle bracket and the closing tag make each search match a whole label: looking for
        // 2 does not find the end of 12.
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    }
    EXPECT_EQ(svg.find(">3</text>"), std::string::npos);
    const json j = runJson({"pivot", path, "--residuals"}, 0);
    // This is fatal because the next line indexes the array, and reading past the end of a const
    // JSON array is undefined.
    ASSERT_EQ(j["deviations"].size(), 12u);
    EXPECT_EQ(j["deviations"][0]["line"], 8);
}

TEST_F(ConeSeatCommand, BadInputExitsWithTwo) {
    // A usable recording, so in the rows that name it only the options can cause the failure.
    const std::string good = recording("seat.csv", {"--count", "10"});
    // Both lines are well formed; there are just too few of them. Five readings still get a poor
    // verdict and exit code 1, but two are refused as input.
    const std::string twoReadings = scratch.write("two.csv", "1,2,3,0,10,0\n4,5,6,30,20,10\n");
    const std::string notFinite = scratch.write("nan.csv", "1,2,3,0,10,0\n4,nan,6,30,20,10\n");
    // A file with nothing but a comment opens and reads, yet holds no readings.
    const std::string empty = scratch.write("empty.csv", "# nothing\n");
    const std::vector<std::vector<std::string>> cases = {
        {"pivot", scratch.file("missing.csv")},
        {"pivot", twoReadings},
        {"pivot", notFinite},
        {"pivot", good, "--robust", "--threshold", "0"},
        {"pivot", good, "--threshold", "abc"},
        {"articulation", good},
        {"articulation", good, "--probe", "0,0"},
        {"articulation", good, "--probe", "0,inf,150"},
        {"articulation", good, "--probe", "0,0,150,0"},
        {"articulation", good, "--probe", "0,0,150,-1.5"},
        {"articulation", good, "--probe", "0,0,150,1.5,2"},
        {"articulation", good, "--probe", "0,0,150", "--limit", "0"},
        {"articulation", good, "--probe", "0,0,150", "--limit", "nan"},
        {"pivot", good, "--limit", "-0.05"},
        {"pivot", good, "--limit", "inf"},
        {"pivot", good, "--limit", "abc"},
        {"pivot", good, "--limit", ""},
        {"articulation", empty, "--probe", "0,0,150"},
        {"articulation", notFinite, "--probe", "0,0,150"},
        {"simulate", "--seat", "1,2"},
        {"simulate", "--seat", "1,2,3", "--cone", "100"},
        {"simulate", "--seat", "1,2,3", "--outliers", "2"},
        {"convert", "--from", "euler"},
    };
    for (const std::vector<std::string>& args : cases) {
        const ChildResult r = run(args);
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        // Code 2 keeps unusable input apart from a result: 1 means poor or not conforming and 6
        // undecided, so a calling script can tell them apart. The joined arguments identify the
        // failing row.
        EXPECT_EQ(r.exitCode, 2) << shown << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << shown;
    }
}

TEST_F(ConeSeatCommand, ArticulationWithThePivotsOffset) {
    const std::string path = recording("seat.csv", {"--count", "30", "--seed", "8"});
    const json pivot = runJson({"pivot", path}, 0);
    EXPECT_EQ(pivot["verdict"], "no-limit");
    // The shortest round-trip format hands articulation the same doubles the pivot reported, so
    // the close tolerances below test the arithmetic and not the printing.
    const std::string offset =
        fmt::format("{},{},{}", pivot["probe"]["x"].get<double>(),
                    pivot["probe"]["y"].get<double>(), pivot["probe"]["z"].get<double>());
    const json j = runJson({"articulation", path, "--probe", offset}, 0);
    EXPECT_EQ(j["readings"], 30);
    EXPECT_EQ(j["verdict"], "no-limit");
    // Only three numbers were given to --probe. The ball radius is the optional fourth, used at
    // the end of this test.
    EXPECT_TRUE(j["ballRadius"].is_null());
    ASSERT_EQ(j["deviations"].size(), 30u);
    // With the pivot's own offset the mean is its seat and 2 RMS twice its RMS.
    for (const char* axis : {"x", "y", "z"}) {
        // For a fixed offset the least-squares seat is the mean of the ball centres, so
        // articulation must land on the pivot's seat when given the pivot's offset.
        EXPECT_NEAR(j["mean"][axis].get<double>(), pivot["seat"][axis].get<double>(), 1e-6);
        EXPECT_GE(j["range"][axis].get<double>(), 0.0);
    }
    EXPECT_NEAR(j["twoRms"].get<double>(), 2.0 * pivot["rms"].get<double>(), 1e-6);
    double largest = 0.0;
    for (const json& d : j["deviations"])
        largest = std::fmax(largest, d["deviation"].get<double>());
    // Exact equality holds because the maximum is one of the listed deviations, not a separately
    // rounded figure.
    EXPECT_EQ(j["maxDeviation"].get<double>(), largest);

    // 0.5 mm off across the probe spreads the centres over about a millimetre.
    const json off = runJson({"articulation", path, "--probe", "0.5,0,150"}, 1);
    EXPECT_EQ(codesOf(off["reasons"]), std::vector<std::string>{"not-one-point"});
    EXPECT_GT(off["twoRms"].get<double>(), 0.3);
    // The 0.5 mm error turns with the probe, so how it divides between x and y depends on the
    // orientations; the sum of the two ranges is tested rather than either one.
    EXPECT_GT(off["range"]["x"].get<double>() + off["range"]["y"].get<double>(), 0.5);
    const ChildResult text = run({"articulation", path, "--probe", offset + ",1.5"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("2 x RMS deviation"), std::string::npos);
    EXPECT_NE(text.out.find("Probe ball radius     1.500000"), std::string::npos) << text.out;
}

// Matrices written from a recording's readings convert back to readings
// that describe the same poses and give the same pivot.
TEST_F(ConeSeatCommand, ConvertMatricesAndQuaternionsBackToReadings) {
    const std::string path = recording("seat.csv", {"--count", "15"});
    const tools::ReadingsFile file = tools::readReadingsFile(path);
    // The two inputs open differently, one with a comment line and the other with a line of column
    // names, and convert has to skip both.
    std::string matrices = "# 4x4 row by row\n";
    std::string quaternions = "x y z qx qy qz qw\n";
    for (const ReadingRecord& r : file.readings) {
        const tools::Rotation m = tools::rotationFromAngles(r.angle1, r.angle2, r.angle3);
        // The position fills the fourth column of each row, and the last row is 0 0 0 1. Seventeen
        // digits keep every double exact on its way through the text.
        matrices += fmt::format(
            "{:.17g} {:.17g} {:.17g} {:.17g}  {:.17g} {:.17g} {:.17g} {:.17g}  {:.17g} {:.17g} "
            "{:.17g} {:.17g}  0 0 0 1\n",
            m.m[0][0], m.m[0][1], m.m[0][2], r.x, m.m[1][0], m.m[1][1], m.m[1][2], r.y, m.m[2][0],
            m.m[2][1], m.m[2][2], r.z);
        // Quaternion of Rz(a) Rx(b) Rz(c) as the product of the three half-angle turns.
        // Half of each angle, in radians (pi / 360 per degree).
        const double a = r.angle1 * 0.008726646259971648;
        const double b = r.angle2 * 0.008726646259971648;
        const double c = r.angle3 * 0.008726646259971648;
        // Here a, b and c are already half angles. For readings of 90, 0, 0 degrees, a is 45
        // degrees, so w = cos 45 = 0.707, z = sin 45 = 0.707 and x = y = 0, a quarter turn about
        // z.
        const double w = std::cos(b) * std::cos(a + c);
        const double x = std::sin(b) * std::cos(a - c);
        const double y = std::sin(b) * std::sin(a - c);
        const double z = std::cos(b) * std::sin(a + c);
        // The scalar part goes last, to match the qx qy qz qw heading.
        quaternions += fmt::format("{:.17g},{:.17g},{:.17g},{:.17g},{:.17g},{:.17g},{:.17g}\n", r.x,
                                   r.y, r.z, x, y, z, w);
    }
    const json reference = runJson({"pivot", path}, 0);
    for (const auto& [from, text] :
         {std::pair{"matrix", matrices}, std::pair{"quaternion", quaternions}}) {
        SCOPED_TRACE(from);
        const std::string input = scratch.write(std::string(from) + ".txt", text);
        const std::string output = scratch.file(std::string(from) + ".csv");
        const ChildResult r = run({"convert", "--from", from, input, "-o", output});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const tools::ReadingsFile converted = tools::readReadingsFile(output);
        ASSERT_TRUE(converted.errors.empty());
        // A fatal check, since the loop below indexes both lists with the same counter.
        ASSERT_EQ(converted.readings.size(), file.readings.size());
        for (std::size_t i = 0; i < file.readings.size(); ++i) {
            const ReadingRecord& a = file.readings[i];
            const ReadingRecord& b = converted.readings[i];
            // The position only passes through the conversion, so it must come back bit for bit.
            EXPECT_EQ(a.x, b.x);
            // Rotations are compared instead of angles because different angle triples can
            // describe one orientation: 30, 0, 0 and 0, 0, 30 are the same turn about z.
            const tools::Rotation ra = tools::rotationFromAngles(a.angle1, a.angle2, a.angle3);
            const tools::Rotation rb = tools::rotationFromAngles(b.angle1, b.angle2, b.angle3);
            for (int p = 0; p < 3; ++p) {
                for (int q = 0; q < 3; ++q) EXPECT_NEAR(ra.m[p][q], rb.m[p][q], 1e-12);
            }
        }
        const json j = runJson({"pivot", output}, 0);
        for (const char* axis : {"x", "y", "z"}) {
            EXPECT_NEAR(j["probe"][axis].get<double>(), reference["probe"][axis].get<double>(),
                        1e-8);
        }
    }
    // A bad line is named and nothing is written.
    const std::string bad = scratch.write("bad.txt", "1 2 3 0 0 0 1\n1 2 3 0 0 0 3\n");
    // Without -o the converted readings would go to standard output. The first line is a valid
    // unit quaternion and the second has norm 3.
    const ChildResult r = run({"convert", "--from", "quaternion", bad});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(":2: the quaternion's norm"), std::string::npos) << r.err;
    // Even the valid first line must not appear, so output has to be held back until the whole
    // input has been accepted.
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace verrin_test
