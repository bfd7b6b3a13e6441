// End-to-end tests of verrin verify and verrin simulate --verify, run as
// child processes (verrin.exe under Wine): the errors the simulated arm was
// given are found within the stated uncertainty, the decisions follow the
// limit, and bad recordings are refused or judged poor.
#include <gtest/gtest.h>

#include <cmath>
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

// Runs the verrin program as a child process on recordings it simulated itself, and compares the
// measured figures with the error that was put in. A test first has a recording written to the
// scratch folder, reads the true value from that file's "# expected" line where it needs one, then
// runs verify on the same file and checks exit code, JSON, text or plot. Exit code 0 stands for a
// conforming result or one without a limit, 1 for a result that does not conform or is poor, and 2
// for refused input. The scratch folder belongs to the fixture, so each test writes its own
// recordings.
class VerifyCommand : public VerrinCommandTest {
protected:
    // Puts the verify kind in front of the caller's options; simulated() then adds the subcommand
    // before them and the output path after them. The size test thus runs: simulate --verify size
    // --ball-radius-error 0.05 -o <scratch>/size.csv.
    std::string recording(const std::string& name, const std::string& kind,
                          std::vector<std::string> options) {
        options.insert(options.begin(), {"--verify", kind});
        return simulated(name, options);
    }

    // The "# expected X" the simulator worked out from its noise-free ball
    // centres.
    double expected(const std::string& path) {
        for (const std::string& line : lines(readBytes(path))) {
            // rfind with start 0 can match only at the beginning of the line, so this is a prefix
            // test. The prefix is 11 characters long, which is where the number starts.
            if (line.rfind("# expected ", 0) == 0) return std::stod(line.substr(11));
        }
        // ADD_FAILURE does not leave the function, so a value must still be returned. NAN makes
        // the caller's comparisons fail too, since no comparison with it holds.
        ADD_FAILURE() << "no expected line in " << path;
        return NAN;
    }

    // Binary mode keeps line ends as they are in the file, which the check on the plot's last
    // bytes relies on. A file that cannot be opened reads as an empty string.
    std::string readBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Binary mode again, so that "\n" is not turned into "\r\n" on Windows and the program sees
    // exactly the given text.
    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

// The fourth number is the probe ball's radius. The size test needs it and is refused without it,
// while location and length also run with the three offsets alone.
const std::string probe = "0,0,150,1.5";

TEST_F(VerifyCommand, SizeFindsTheBallRadiusErrorAndDecidesAgainstTheLimit) {
    const std::string path = recording("size.csv", "size", {"--ball-radius-error", "0.05"});
    const double put = expected(path);
    // The ball's radius enters the diameter twice, so a radius error of 0.05 shows as a size error
    // of 2 x 0.05 = 0.1.
    EXPECT_NEAR(put, 0.1, 1e-9);
    const std::vector<std::string> args = {"verify", "size",
                                           path,     "--probe",
                                           probe,    "--sphere-diameter",
                                           "25.4",   "--sphere-diameter-u",
                                           "0.001"};
    json j = runJson(args, 0);
    EXPECT_EQ(j["test"], "size");
    EXPECT_EQ(j["verdict"], "no-limit");
    EXPECT_EQ(j["groups"], 3);
    ASSERT_EQ(j["figures"].size(), 2u);
    const json& size = j["figures"][0];
    EXPECT_EQ(size["designation"], "P_Size.Sph.1x25::Art");
    EXPECT_EQ(size["decision"], "no-limit");
    EXPECT_TRUE(size["limit"].is_null());
    // The worst of three positions; each of them within its U of 0.1.
    for (const json& p : j["positions"]) {
        EXPECT_NEAR(p["sizeError"].get<double>(), 0.1, p["sizeUncertainty"].get<double>());
        // The reported diameter and size error must agree with each other: the error is the
        // diameter less the certified 25.4.
        EXPECT_NEAR(p["diameter"].get<double>() - 25.4, p["sizeError"].get<double>(), 1e-12);
    }
    EXPECT_EQ(j["figures"][1]["designation"], "P_Form.Sph.1x25::Art");

    // The same recording with a limit of 0.05, half the error that was put in. The exit code turns
    // from 0 to 1.
    std::vector<std::string> limited = args;
    limited.insert(limited.end(), {"--mpe", "0.05"});
    j = runJson(limited, 1);
    EXPECT_EQ(j["verdict"], "does-not-conform");
    // Reasons are given for a poor recording. A good recording that misses its limit has none,
    // which tells the two kinds of exit code 1 apart.
    EXPECT_TRUE(j["reasons"].empty());
    EXPECT_EQ(j["figures"][0]["decision"], "does-not-conform");
    EXPECT_EQ(j["figures"][0]["limit"], 0.05);
}

TEST_F(VerifyCommand, AnArmWithoutErrorsConformsAndWithoutALimitNothingIsDecided) {
    const std::string path = recording("clean.csv", "size", {"--seed", "5"});
    const std::vector<std::string> args = {
        "verify", "size", path, "--probe", probe, "--sphere-diameter", "25.4"};
    ChildResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("P_Size.Sph.1x25::Art size error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Verdict: no limit given"), std::string::npos) << r.out;
    // Without a limit the text must not hold even a part that reads like approval, so the whole
    // output is searched for both words.
    EXPECT_EQ(r.out.find("conforms"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("good"), std::string::npos) << r.out;
    std::vector<std::string> limited = args;
    // The simulated arm has no error put in, so the limit of 0.1 is met and the words barred above
    // must now appear.
    limited.insert(limited.end(), {"--mpe", "0.1"});
    r = run(limited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("limit 0.1000: conforms"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Verdict: conforms"), std::string::npos) << r.out;
}

TEST_F(VerifyCommand, LocationFindsTheArticulationOffsets) {
    const std::string path =
        recording("location.csv", "location", {"--articulation-error", "0.05", "--seed", "2"});
    const double put = expected(path);
    // The expected value comes from the simulated ball centres and differs from the option's
    // number; it only has to exceed the 0.05 given for the articulation error.
    EXPECT_GT(put, 0.05);
    const json j = runJson({"verify", "location", path, "--probe", "0,0,150"}, 0);
    EXPECT_EQ(j["groups"], 5);
    const json& f = j["figures"][0];
    EXPECT_EQ(f["designation"], "L_Dia.5x25::Art:Sph");
    EXPECT_NEAR(f["value"].get<double>(), put, f["uncertainty"].get<double>());
    EXPECT_EQ(j["articulations"].size(), 5u);
    // A loose cross-check between two separately reported numbers: the widest distance between two
    // centres cannot be small while the figure's value is large.
    EXPECT_GE(j["largestSeparation"].get<double>(), f["value"].get<double>() / 2.0);
}

TEST_F(VerifyCommand, LengthFindsTheScaleError) {
    const std::string path = recording("bar.csv", "length", {"--scale-error", "1e-4"});
    // The scale error acts on the whole bar: 1e-4 x 500 = 0.05.
    EXPECT_NEAR(expected(path), 0.05, 1e-9);
    const std::vector<std::string> args = {"verify",  "length",   path,  "--probe",
                                           "0,0,150", "--length", "500", "--length-u",
                                           "0.001",   "--mpe",    "0.2"};
    const json j = runJson(args, 0);
    EXPECT_EQ(j["figures"][0]["designation"], "E_Uni:0:Art");
    EXPECT_EQ(j["figures"][0]["decision"], "conforms");
    ASSERT_EQ(j["positions"].size(), 7u);
    // Both spheres of the bar need their 25 readings at each position, and every position must
    // show the scale error within its own uncertainty.
    for (const json& p : j["positions"]) {
        EXPECT_EQ(p["points"], 25);
        EXPECT_EQ(p["points2"], 25);
        EXPECT_NEAR(p["error"].get<double>(), 0.05, p["uncertainty"].get<double>());
    }
    // The calibration of another bar: judged poor, never conforming.
    std::vector<std::string> other = args;
    // Index 6 is the value after --length. Inserting an argument earlier in the list would make
    // this line change something else.
    other[6] = "300";
    const json poor = runJson(other, 1);
    EXPECT_EQ(poor["verdict"], "poor");
    EXPECT_EQ(poor["reasons"], json::array({"artefact-contradicts"}));
    EXPECT_EQ(poor["figures"][0]["decision"], "undecided");
}

// The plot: one circle a reading, each position named, the figures on top.
TEST_F(VerifyCommand, PlotShowsEveryReadingByPosition) {
    const std::string path = recording("size.csv", "size", {"--lobing", "0.03"});
    const std::string svg = scratch.file("size.svg");
    const ChildResult r =
        run({"verify", "size", path, "--probe", probe, "--sphere-diameter", "25.4", "--plot", svg});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readBytes(svg);
    std::size_t circles = 0;
    // Counts each occurrence of the tag by searching on from one character past the last hit. The
    // total is 3 positions x 25 readings = 75, so a circle drawn for anything else would break the
    // count.
    for (std::size_t at = text.find("<circle"); at != std::string::npos;
         at = text.find("<circle", at + 1)) {
        ++circles;
    }
    EXPECT_EQ(circles, 75u);
    for (const char* label : {">position 1<", ">position 2<", ">position 3<",
                              "P_Size.Sph.1x25::Art", "P_Form.Sph.1x25::Art"}) {
        EXPECT_NE(text.find(label), std::string::npos) << label;
    }
    // The closing tag and its line end are 7 characters, so the last match has to sit at the very
    // end of the file. This catches a plot that was cut short.
    EXPECT_EQ(text.rfind("</svg>\n"), text.size() - 7);
}

// A name beyond ASCII: the reader and the position lines open the same file
// (through the wide functions on Windows).
TEST_F(VerifyCommand, ReadsAFileNamedBeyondAscii) {
    // The name is UTF-8 and its literal is split on purpose: a hex escape takes every hex digit
    // that follows, so "\x9f" joined to "e" would be read as one escape.
    const std::string path = recording(
        "gr\xc3\xb6\xc3\x9f"
        "e.csv",
        "length", {});
    const json j = runJson({"verify", "length", path, "--probe", "0,0,150", "--length", "500"}, 0);
    EXPECT_EQ(j["file"], path);
    EXPECT_EQ(j["positions"].size(), 7u);
}

// Exit code 1 with the exact list of reasons for each flaw. The JSON arrays are compared in order,
// so the order of reasons is fixed here as well.
TEST_F(VerifyCommand, PoorRecordingsSayWhy) {
    // One bar position.
    const std::string one = recording("one.csv", "length", {"--positions", "1"});
    json j = runJson({"verify", "length", one, "--probe", "0,0,150", "--length", "500"}, 1);
    EXPECT_EQ(j["reasons"], json::array({"too-few-positions"}));
    // One articulation, and nine points a sphere.
    const std::string few = recording("few.csv", "location", {"--positions", "1", "--points", "9"});
    // The limit of 1 is generous, yet the figure stays undecided: a poor recording is not judged
    // against its limit.
    j = runJson({"verify", "location", few, "--probe", "0,0,150", "--mpe", "1"}, 1);
    EXPECT_EQ(j["reasons"], json::array({"too-few-points", "too-few-positions"}));
    EXPECT_EQ(j["figures"][0]["decision"], "undecided");
    // A certificate that is not this sphere's.
    const std::string size = recording("size.csv", "size", {});
    j = runJson({"verify", "size", size, "--probe", probe, "--sphere-diameter", "20"}, 1);
    EXPECT_EQ(j["reasons"], json::array({"artefact-contradicts"}));
}

TEST_F(VerifyCommand, BadInputIsRefused) {
    const std::string size = recording("size.csv", "size", {});
    // One refused command line and a part of the message it must give. A part is enough, so the
    // wording around it can change.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string above = scratch.file("above.csv");
    write(above, "1,2,3,4,5,6\n# position 1\n1,2,3,4,5,6\n");
    const std::string badMarker = scratch.file("marker.csv");
    write(badMarker, "# position one\n1,2,3,4,5,6\n");
    const Case cases[] = {
        {{"verify", "size", size, "--probe", "0,0,150", "--sphere-diameter", "25.4"},
         "probe ball's radius"},
        {{"verify", "size", size, "--probe", probe}, "--sphere-diameter"},
        {{"verify", "width", size, "--probe", probe}, "size, location or length"},
        {{"verify", "length", size, "--probe", probe}, "--length"},
        {{"verify", "size", size, "--probe", probe, "--sphere-diameter", "25.4", "--mpe", "-1"},
         "--mpe"},
        {{"verify", "location", above, "--probe", probe}, "above.csv:1: a reading above"},
        {{"verify", "location", badMarker, "--probe", probe}, "marker.csv:1: a position line"},
    };
    // Refusal means exit code 2, a message on the error stream and nothing on standard output, so
    // a caller parsing the output never sees half a result.
    for (const Case& c : cases) {
        const ChildResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

}  // namespace
}  // namespace verrin_test
