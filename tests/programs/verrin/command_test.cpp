// End-to-end tests of the verrin command, run as a separate process the way
// an operator or a script runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geometry/geometry.h"
#include "programs/calibration_outcomes.h"
#include "readings/readings_file.h"
#include "support/child_process.h"
#include "support/report_compare.h"
#include "support/scratch_folder.h"
#include "support/xml_document.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;

const std::string verrin = VERRIN_EXE;
const std::string sample = SAMPLE_READINGS;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Splits "a|b|c" as CMake hands over the sample's simulate arguments.
std::vector<std::string> splitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

class Command : public VerrinCommandTest {
protected:
    // Readings that keep a calibration busy for minutes: the sample with one
    // reading 50 off, and a target loose enough (100 x target is the adjust
    // limit) that its main solves neither converge nor diverge and run to
    // their time limits.
    std::string slowReadings() {
        std::string text = verrin_test::readBytes(sample);
        const std::string good = ",50.451248,";
        const auto at = text.find(good);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos) text.replace(at, good.size(), ",0,");
        return scratch.write("slow.csv", text);
    }
    static constexpr const char* slowTarget = "0.5";
};

TEST_F(Command, SampleRecoversTheSimulatedTruth) {
    const json j = runJson({"calibrate", sample, "--target", "0.05"}, 0);
    EXPECT_EQ(j["readingsUsed"], 60);
    EXPECT_EQ(j["aborted"], false);
    EXPECT_EQ(j["targetMet"], true);
    const double twoSigma = j["probeFit"]["twoSigma"];
    // 0.01 of noise on each coordinate and 0.002 degrees on each angle of a
    // 150 mm probe put two sigma of the residuals near 0.02.
    EXPECT_GT(twoSigma, 0.015);
    EXPECT_LT(twoSigma, 0.03);
    // Sixty readings pin the offset and the centre far closer than the
    // scatter of one reading.
    const double allowed = twoSigma / 2.0;
    for (const char* axis : {"x", "y", "z"}) {
        EXPECT_NEAR(j["probe"][axis].get<double>(), j["truth"]["probe"][axis].get<double>(),
                    allowed)
            << axis;
        EXPECT_NEAR(j["sphere"][axis].get<double>(), j["truth"]["sphere"][axis].get<double>(),
                    allowed)
            << axis;
    }
    EXPECT_EQ(j["probe"]["r"], 1.5);
    EXPECT_EQ(j["sphere"]["r"], 6.35);
}

TEST_F(Command, TextReportAndExitCodeFollowTheTarget) {
    ChildResult r = run({"calibrate", sample, "--target", "0.05"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Target 0.05 met: probe two sigma 0.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Probe offset"), std::string::npos);
    EXPECT_NE(r.out.find("Sphere centre"), std::string::npos);
    EXPECT_NE(r.out.find("(max-min)/2"), std::string::npos);
    EXPECT_NE(r.out.find("Time taken: "), std::string::npos);
    EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
    // The default target of 0.005 is below what the sample's noise allows.
    r = run({"calibrate", sample});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("Target 0.005 not met"), std::string::npos) << r.out;
}

TEST_F(Command, JsonHasEveryField) {
    const json j = runJson({"calibrate", sample, "--target", "0.05"}, 0);
    for (const char* key :
         {"file", "form", "readingsInFile", "readingsUsed", "target", "aborted", "targetMet",
          "seconds", "probe", "sphere", "probeFit", "sphereFit", "start", "warnings"}) {
        EXPECT_TRUE(j.contains(key)) << key;
    }
    for (const char* ball : {"probe", "sphere"}) {
        for (const char* key : {"x", "y", "z", "r"}) {
            EXPECT_TRUE(j[ball][key].is_number()) << ball << "." << key;
            EXPECT_TRUE(j["start"][ball][key].is_number()) << ball << "." << key;
        }
    }
    for (const char* fit : {"probeFit", "sphereFit"}) {
        for (const char* key : {"twoSigma", "minError", "maxError", "halfRange", "maxAdjust"}) {
            EXPECT_TRUE(j[fit][key].is_number()) << fit << "." << key;
        }
        EXPECT_DOUBLE_EQ(j[fit]["halfRange"].get<double>(),
                         (j[fit]["maxError"].get<double>() - j[fit]["minError"].get<double>()) / 2);
    }
    EXPECT_EQ(j["form"], "array");
    EXPECT_EQ(j["target"], 0.05);
    EXPECT_GE(j["seconds"].get<double>(), 0.0);
    EXPECT_TRUE(j["warnings"].empty());
}

TEST_F(Command, ListFormAgreesWithArrayForm) {
    const json array = runJson({"calibrate", sample, "--target", "0.05"}, 0);
    const json list = runJson({"calibrate", sample, "--target", "0.05", "--form", "list"}, 0);
    EXPECT_EQ(list["form"], "list");
    // The list carries single-precision readings: about 1e-5 of rounding at 300.
    for (const char* ball : {"probe", "sphere"}) {
        for (const char* axis : {"x", "y", "z"}) {
            EXPECT_NEAR(list[ball][axis].get<double>(), array[ball][axis].get<double>(), 1e-3);
        }
    }
    EXPECT_NEAR(list["probeFit"]["twoSigma"].get<double>(),
                array["probeFit"]["twoSigma"].get<double>(), 1e-3);
}

TEST_F(Command, OptionsOverrideTheFilesStartingValues) {
    std::vector<std::string> text = lines(slurp(sample));
    const std::string path = scratch.write("sample.csv", joined(text));
    const json j = runJson({"calibrate", path, "--target", "0.05", "--probe", "1,-1,151,1.5",
                            "--sphere", "301,199,-99,6.35"},
                           0);
    EXPECT_EQ(j["start"]["probe"]["x"], 1.0);
    EXPECT_EQ(j["start"]["probe"]["z"], 151.0);
    EXPECT_EQ(j["start"]["sphere"]["y"], 199.0);
    EXPECT_NEAR(j["probe"]["z"].get<double>(), 150.0, 0.01);
}

TEST_F(Command, BadLinesAreRefusedWithTheirLineNumbers) {
    std::vector<std::string> text = {
        "# probe 0 0 150 1.5",        "# sphere 300 200 -100 6.35",
        "x,y,z,angle1,angle2,angle3", "150,190,-90,90,90,50",
        "150,190,-90,90,90",          "150,190,-90,90,90,50",
        "150,190,abc,90,90,50",       "",
        "150 190 -90 inf 90 50",      "# probe 0 0 150 0",
        "150,190,-90,90,90,50",       "150,190,-90,90,90,50",
        "150,190,-90,90,90,50",       "150,190,-90,90,90,50",
    };
    const std::string path = scratch.write("bad.csv", joined(text));
    const ChildResult r = run({"calibrate", path});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    const std::string expected[] = {
        path + ":5: expected 6 fields (X, Y, Z and three angles), found 5",
        path + ":7: field 3 (Z) is not a number: \"abc\"",
        path + ":9: field 4 (angle 1) is not finite: \"inf\"",
        path + ":10: probe: the radius R must be positive, found \"0\"",
        "nothing was calibrated",
    };
    for (const std::string& e : expected) {
        EXPECT_NE(r.err.find(e), std::string::npos) << "missing: " << e << "\nin:\n" << r.err;
    }
    EXPECT_EQ(lines(r.err).size(), 5u) << r.err;
}

struct Refusal {
    const char* name;
    std::vector<std::string> fileLines;  // empty: no file
    std::vector<std::string> options;
    const char* message;
};

TEST_F(Command, RefusesToRunWithoutWhatItNeeds) {
    const std::vector<std::string> fiveReadings = {"150,190,-90,90,90,50", "150,190,-90,90,90,51",
                                                   "150,190,-90,90,90,52", "150,190,-90,90,90,53",
                                                   "150,190,-90,90,90,54"};
    auto with = [&](std::vector<std::string> head, std::size_t readings) {
        head.insert(head.end(), fiveReadings.begin(),
                    fiveReadings.begin() + static_cast<std::ptrdiff_t>(readings));
        return head;
    };
    const std::string probe = "# probe 0 0 150 1.5";
    const std::string sphere = "# sphere 300 200 -100 6.35";
    const Refusal cases[] = {
        {"no probe", with({sphere}, 5), {}, "no probe-ball radius: give --probe R"},
        {"no sphere", with({probe}, 5), {}, "no sphere radius: give --sphere R"},
        {"radius alone not positive",
         with({sphere}, 5),
         {"--probe", "0"},
         "--probe: the radius R must be a positive number, found \"0\""},
        {"radius alone not a number",
         with({probe}, 5),
         {"--sphere", "big"},
         "--sphere: the radius R"},
        {"four readings",
         with({probe, sphere}, 4),
         {},
         "has 4 readings; a calibration needs at least 5"},
        {"no readings", {probe, sphere}, {}, "has 0 readings"},
        {"bad option radius",
         with({sphere}, 5),
         {"--probe", "0,0,150,-1"},
         "--probe: the radius R must be positive"},
        {"short option",
         with({probe}, 5),
         {"--sphere", "300,200"},
         "--sphere: expected X, Y, Z and R, found 2 values"},
        {"zero target",
         with({probe, sphere}, 5),
         {"--target", "0"},
         "--target must be a positive number"},
        {"unknown form", with({probe, sphere}, 5), {"--form", "tree"}, "tree"},
        {"arm sigma zero",
         with({probe, sphere}, 5),
         {"--arm-sigma", "0"},
         "--arm-sigma: must be a positive number"},
        {"arm sigma not a number",
         with({probe, sphere}, 5),
         {"--arm-sigma", "nan"},
         "--arm-sigma: must be a positive number"},
        {"start from the optimum without a radius",
         with({sphere}, 5),
         {"--start-from-optimum"},
         "--start-from-optimum needs both radii"},
        {"start from the optimum of five readings",
         with({probe, sphere}, 5),
         {"--start-from-optimum"},
         "--start-from-optimum: the check's joint solve found no optimum"},
        {"missing file", {}, {}, "cannot open the file"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.fileLines.empty() ? scratch.file("missing.csv")
                                                     : scratch.write("r.csv", joined(c.fileLines));
        std::vector<std::string> args = {"calibrate", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(Command, MoreThan500ReadingsRunOnTheFirst500) {
    const std::string path = simulated("510.csv", {"--count", "510", "--seed", "3"});
    const ChildResult r = run({"calibrate", path, "--json", "--target", "0.05"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("has 510 readings; the library uses at most 500, so the calibration "
                         "runs on the first 500"),
              std::string::npos)
        << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["readingsInFile"], 510);
    EXPECT_EQ(j["readingsUsed"], 500);
    EXPECT_EQ(j["warnings"].size(), 1u);
}

TEST_F(Command, ResidualsFindABadTouch) {
    // Move the reading on line 37 outward from the sphere by 0.2, along its normal.
    std::vector<std::string> text = lines(slurp(sample));
    const verrin::tools::ReadingsFile file = verrin::tools::parseReadings(slurp(sample));
    ASSERT_TRUE(file.truthProbe && file.truthSphere);
    const int badLine = 37;
    std::size_t index = 0;
    while (file.lineNumbers[index] != badLine) ++index;
    const ReadingRecord& r = file.readings[index];
    using verrin::tools::Vec3;
    const Vec3 ball = verrin::tools::ballCentre(r, verrin::tools::centre(*file.truthProbe));
    const Vec3 n = verrin::tools::normalized(ball - verrin::tools::centre(*file.truthSphere));
    char moved[200];
    std::snprintf(moved, sizeof moved, "%.6f,%.6f,%.6f,%.6f,%.6f,%.6f", r.x + 0.2 * n.x,
                  r.y + 0.2 * n.y, r.z + 0.2 * n.z, r.angle1, r.angle2, r.angle3);
    text[badLine - 1] = moved;
    const std::string path = scratch.write("bad-touch.csv", joined(text));
    const std::string plot = scratch.file("residuals.svg");

    // The target is met, but the check rejects a calibration with a bad touch: exit 3.
    const json j =
        runJson({"calibrate", path, "--target", "0.1", "--residuals", "--plot", plot}, 3);
    EXPECT_EQ(j["check"]["reasons"], json::array({"outliers"}));
    ASSERT_EQ(j["check"]["outliers"].size(), 1u);
    EXPECT_EQ(j["check"]["outliers"][0]["line"], badLine);
    const json& list = j["residuals"]["readings"];
    ASSERT_EQ(list.size(), 60u);
    bool found = false;
    for (const json& reading : list) {
        if (reading["line"] == badLine) {
            found = true;
            EXPECT_EQ(reading["flagged"], true);
            EXPECT_GT(reading["residual"].get<double>(), 0.1);
        } else {
            EXPECT_LT(std::fabs(reading["residual"].get<double>()), 0.1);
        }
    }
    EXPECT_TRUE(found);
    const std::string svg = slurp(plot);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("line 37"), std::string::npos);

    EXPECT_NE(svg.find("verdict: poor: outliers"), std::string::npos);
    EXPECT_NE(svg.find("outlier threshold: median"), std::string::npos);
    // Under the residuals, the touch directions: all 60, the bad one ringed.
    verrin_test::XmlElement root;
    std::string error;
    ASSERT_TRUE(verrin_test::parseXml(svg, root, error)) << error;
    auto touches = [&](const char* word) {
        return root.findAll([&](const verrin_test::XmlElement& e) { return e.hasClass(word); });
    };
    EXPECT_EQ(touches("touch").size(), 60u);
    const auto outliers = touches("outlier");
    ASSERT_EQ(outliers.size(), 1u);
    EXPECT_EQ(outliers[0]->attribute("data-reading"), "27");
    EXPECT_EQ(touches("outlier-mark").size(), 1u);
    EXPECT_FALSE(touches("empty-cone").empty());
    EXPECT_NE(root.allText().find("Touch directions of " + path), std::string::npos);

    const ChildResult text37 = run({"calibrate", path, "--target", "0.1", "--residuals"});
    EXPECT_EQ(text37.exitCode, 3);
    EXPECT_NE(text37.out.find("line    37 (reading  27)"), std::string::npos) << text37.out;
    EXPECT_NE(text37.out.find("check those touches"), std::string::npos) << text37.out;
    EXPECT_NE(text37.out.find("    37 "), std::string::npos);
}

// Exit 0 only for a met target and a good verdict; 1 for a missed target
// whatever the check says; 3 when the target is met but the check rejects.
TEST_F(Command, ExitCodeFollowsTargetAndVerdict) {
    const struct {
        const char* name;
        std::vector<std::string> simulate;  // empty: the sample
        const char* target;
        int exitCode;
        const char* verdict;
        const char* reason;  // one reason the verdict must give, or ""
    } cases[] = {
        {"good sample", {}, "0.05", 0, "good", ""},
        {"target missed", {}, "0.005", 1, "poor", "two-sigma-above-target"},
        {"perpendicular touches only",
         {"--count", "60", "--groups", "5", "--seed", "3"},
         "0.05",
         3,
         "poor",
         "ill-conditioned"},
        {"twelve readings",
         {"--count", "12", "--seed", "3"},
         "0.05",
         3,
         "poor",
         "too-few-readings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.simulate.empty() ? sample : simulated("c.csv", c.simulate);
        const json j = runJson({"calibrate", path, "--target", c.target}, c.exitCode);
        EXPECT_EQ(j["check"]["verdict"], c.verdict);
        EXPECT_EQ(j["accepted"], c.exitCode == 0);
        if (*c.reason != '\0') {
            const json& reasons = j["check"]["reasons"];
            EXPECT_NE(std::find(reasons.begin(), reasons.end(), c.reason), reasons.end())
                << reasons.dump();
        }
    }
}

TEST_F(Command, JsonCheckHasEveryField) {
    const json j = runJson({"calibrate", sample, "--target", "0.05"}, 0);
    const json& c = j["check"];
    EXPECT_EQ(c["verdict"], "good");
    EXPECT_TRUE(c["reasons"].is_array() && c["reasons"].empty());
    EXPECT_EQ(c["degreesOfFreedom"], 54);
    for (const char* group : {"probeStandardError", "sphereStandardError"}) {
        for (const char* axis : {"x", "y", "z"}) {
            // Sixty readings with 0.01 of noise: a few micrometres.
            EXPECT_GT(c[group][axis].get<double>(), 0.0005) << group << axis;
            EXPECT_LT(c[group][axis].get<double>(), 0.01) << group << axis;
        }
    }
    const double expanded = c["probeExpandedUncertainty"];
    EXPECT_GE(expanded, 2.0 * c["probeStandardError"]["z"].get<double>());
    EXPECT_GT(c["conditionNumber"].get<double>(), 1.0);
    for (const char* ball : {"probe", "sphere"}) {
        for (const char* axis : {"x", "y", "z"}) {
            // The library's answer is the optimum to within its stopping rule.
            EXPECT_NEAR(c["optimum"][ball][axis].get<double>(), j[ball][axis].get<double>(), 1e-3);
        }
    }
    EXPECT_NEAR(c["optimum"]["rms"].get<double>(), c["rms"].get<double>(), 1e-6);
    EXPECT_LT(c["distanceFromOptimum"]["mm"].get<double>(), 1e-3);
    EXPECT_LT(c["distanceFromOptimum"]["standardErrors"].get<double>(), 1.0);
    for (const char* key :
         {"directionScatter", "largestEmptyConeDegrees", "orientationSpreadDegrees"}) {
        EXPECT_TRUE(c["coverage"][key].is_number()) << key;
    }
    EXPECT_TRUE(c["outliers"].is_array() && c["outliers"].empty());
}

TEST_F(Command, DropOutliersCalibratesAgainWithoutThem) {
    const std::string path = simulated(
        "bad.csv", {"--count", "60", "--seed", "4", "--outliers", "2", "--outlier-size", "0.3"});
    const ChildResult kept = run({"calibrate", path, "--target", "0.05"});
    EXPECT_NE(kept.exitCode, 0);

    const json j = runJson({"calibrate", path, "--target", "0.05", "--drop-outliers"}, 0);
    const json& first = j["firstRun"];
    EXPECT_EQ(first["readingsUsed"], 60);
    const json& flagged = first["check"]["outliers"];
    ASSERT_EQ(flagged.size(), 2u);
    EXPECT_EQ(j["droppedOutliers"], flagged);
    EXPECT_EQ(j["readingsUsed"], 58);
    EXPECT_EQ(j["check"]["verdict"], "good");
    EXPECT_TRUE(j["check"]["outliers"].empty());
    EXPECT_LT(j["probeFit"]["twoSigma"].get<double>(), first["probeFit"]["twoSigma"].get<double>());
    // The readings flagged are the bad touches the simulator wrote down.
    std::string header;
    for (const std::string& l : lines(slurp(path))) {
        if (l.rfind("# Bad touches", 0) == 0) header = l;
    }
    std::istringstream list(header.substr(header.find("readings ") + 9));
    std::vector<int> bad;
    for (std::string number; std::getline(list, number, ',');) bad.push_back(std::stoi(number));
    ASSERT_EQ(bad.size(), 2u) << header;
    for (const json& o : flagged) {
        const int reading = o["reading"].get<int>();
        EXPECT_NE(std::find(bad.begin(), bad.end(), reading), bad.end()) << reading << header;
    }

    const ChildResult text = run({"calibrate", path, "--target", "0.05", "--drop-outliers"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("Calibrating again without the 2 outliers (lines "), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("take point "), std::string::npos);
    EXPECT_NE(text.out.find("Verdict: good"), std::string::npos);
}

// The radii alone suffice: the check's joint solve gives the starting values.
TEST_F(Command, StartingValuesAreOptional) {
    std::vector<std::string> text;
    for (const std::string& l : lines(slurp(sample))) {
        if (l.rfind("# probe", 0) != 0 && l.rfind("# sphere", 0) != 0) text.push_back(l);
    }
    const std::string path = scratch.write("bare.csv", joined(text));
    const json j =
        runJson({"calibrate", path, "--target", "0.05", "--probe", "1.5", "--sphere", "6.35"}, 0);
    EXPECT_EQ(j["start"]["fromCheck"], true);
    EXPECT_EQ(j["probe"]["r"], 1.5);
    EXPECT_EQ(j["sphere"]["r"], 6.35);
    for (const char* axis : {"x", "y", "z"}) {
        EXPECT_NEAR(j["probe"][axis].get<double>(), j["truth"]["probe"][axis].get<double>(), 0.01);
        EXPECT_NEAR(j["sphere"][axis].get<double>(), j["truth"]["sphere"][axis].get<double>(),
                    0.01);
    }
    const ChildResult printed =
        run({"calibrate", path, "--target", "0.05", "--probe", "1.5", "--sphere", "6.35"});
    EXPECT_NE(printed.out.find("Starting values from the check's joint solve"), std::string::npos);
}

TEST_F(Command, TextReportExplainsTheCheckAndAnUnrefinedSphere) {
    // Noise of 0.3 keeps the probe two sigma far above ten times the target.
    const std::string path = simulated("noisy.csv", {"--count", "60", "--noise", "0.3"});
    const ChildResult r = run({"calibrate", path, "--target", "0.005"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("The sphere centre was not refined because the probe two sigma was above "
                         "10 x the target"),
              std::string::npos)
        << r.out;
    const ChildResult six =
        run({"calibrate", simulated("six.csv", {"--count", "6"}), "--target", "0.05"});
    EXPECT_NE(six.out.find("6 readings leave no degrees of freedom: the offset cannot be judged; "
                           "take at least 19"),
              std::string::npos)
        << six.out;
    const ChildResult top =
        run({"calibrate", simulated("top.csv", {"--groups", "1"}), "--target", "0.05"});
    EXPECT_NE(top.out.find("all touches come from one side of the sphere"), std::string::npos)
        << top.out;
}

TEST_F(Command, SimulateReproducesTheCommittedSample) {
    // The arguments the regenerate_sample_readings target uses.
    const ChildResult r = run(splitBars(SAMPLE_SIMULATE_ARGS));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == slurp(sample)) << "verrin simulate no longer writes "
                                           "examples/sample-readings.csv; regenerate it with "
                                           "the regenerate_sample_readings target";
    std::vector<std::string> toFile = splitBars(SAMPLE_SIMULATE_ARGS);
    toFile.push_back("-o");
    toFile.push_back(scratch.file("again.csv"));
    EXPECT_EQ(run(toFile).exitCode, 0);
    EXPECT_TRUE(slurp(scratch.file("again.csv")) == r.out);
}

TEST_F(Command, SimulateRefusesBadOptions) {
    const std::vector<std::string> cases[] = {
        {"--noise", "-0.1"},   {"--count", "0"},         {"--probe", "0,0,1,1.5"},
        {"--sphere", "1,2,3"}, {"--angle-noise", "nan"}, {"--groups", "1,7"},
        {"--groups", "0"},     {"--outliers", "61"},     {"--outlier-size", "inf"}};
    for (const auto& options : cases) {
        std::vector<std::string> args = {"simulate"};
        args.insert(args.end(), options.begin(), options.end());
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << options[0] << " " << options[1];
        EXPECT_EQ(r.out, "") << options[0];
    }
}

// The same calibration natively and on Windows: the committed result is the
// native one, and the host's test compares its own run with it too.
TEST_F(Command, SampleMatchesTheCommittedNativeResult) {
    const json expected = json::parse(slurp(EXPECTED_SAMPLE_JSON));
    const json actual = runJson({"calibrate", sample, "--target", "0.05"}, 0);
    for (const std::string& d : compareReports(actual, expected)) {
        ADD_FAILURE() << d << " (regenerate the committed result with: cmake --build "
                      << "<native build> --target regenerate_sample_calibration)";
    }
}

#if !defined(_WIN32)
// Ctrl-C from another process: the run stops at the end of its current pass
// and reports what it reached.
TEST_F(Command, InterruptAbortsAndReportsTheValuesReached) {
    const std::string path = slowReadings();
    const std::string log = scratch.file("probe.log");
    ChildProcess child(
        {verrin, "calibrate", path, "--target", slowTarget, "--json", "--probe-log", log},
        scratch.path());
    ASSERT_TRUE(child.started());
    // The log appears with the first solver pass: the calibration is running
    // and Ctrl-C is caught.
    while (child.running() && !std::filesystem::exists(log)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(child.running()) << "the calibration ended before it could be interrupted";
    child.interrupt();
    const ChildResult r = child.wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["aborted"], true);
    EXPECT_EQ(j["targetMet"], false);
    for (const char* axis : {"x", "y", "z"}) {
        EXPECT_TRUE(std::isfinite(j["probe"][axis].get<double>())) << axis;
    }
    EXPECT_NE(j["probeFit"]["twoSigma"].get<double>(), -1.0);

    // The text report says so at the top.
    ChildProcess again({verrin, "calibrate", path, "--target", slowTarget, "--probe-log",
                        scratch.file("again.log")},
                       scratch.path());
    while (again.running() && !std::filesystem::exists(scratch.file("again.log"))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(again.running());
    again.interrupt();
    const ChildResult text = again.wait();
    EXPECT_EQ(text.exitCode, 130);
    EXPECT_EQ(text.out.rfind("ABORTED", 0), 0u) << text.out;
}
#endif

#if !defined(_WIN32)
TEST_F(Command, ShowsProgressOnATerminalOnly) {
    // Interrupted once a progress line has shown: the run would take minutes.
    const std::string path = slowReadings();
    const ChildResult r = runChildWithTerminalStderr(
        {verrin, "calibrate", path, "--target", slowTarget}, scratch.path(), "last adjustment ");
    EXPECT_EQ(r.exitCode, 130);
    // The screening's warnings about the far reading come first, whole lines.
    std::size_t start = 0;
    const std::string warning = "verrin calibrate: warning: ";
    while (r.err.compare(start, warning.size(), warning) == 0) {
        start = r.err.find('\n', start) + 1;
    }
    EXPECT_GT(start, 0u) << r.err;
    const std::string progress = r.err.substr(start);
    // Rewritten in place: a carriage return before each line, none after the last.
    EXPECT_NE(progress.find("\r"), std::string::npos);
    EXPECT_NE(progress.find(" s   probe two sigma "), std::string::npos) << r.err;
    EXPECT_NE(progress.find("   last adjustment "), std::string::npos) << r.err;
    // Not the offset, which the library's derivative steps move while it runs.
    EXPECT_EQ(progress.find("offset"), std::string::npos) << r.err;
    EXPECT_EQ(progress.find('\n'), std::string::npos) << r.err;
    // Nor the lines for a log: a terminal has the line in place.
    EXPECT_EQ(progress.find("still running"), std::string::npos) << r.err;
    // The result itself goes to stdout.
    EXPECT_NE(r.out.find("Calibration of "), std::string::npos) << r.out;
}
#endif

// Readings beyond what a float carries, or far beyond, are bad lines of the
// file in either form: they never reach the library (the list form's check of
// single precision and a result that is not a number are the session's and
// the report's own tests).
TEST_F(Command, ReadingsBeyondAFloatOrAnyArmAreBadLines) {
    for (const char* value : {"1e39", "1e300"}) {
        for (const char* form : {"list", "array"}) {
            SCOPED_TRACE(std::string(value) + ", " + form);
            std::string text = verrin_test::readBytes(sample);
            const std::string good = ",50.451248,";
            const auto at = text.find(good);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, good.size(), "," + std::string(value) + ",");
            const std::string path = scratch.write("large.csv", text);
            const ChildResult r = run({"calibrate", path, "--form", form, "--target", "0.05"});
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("large.csv:13: field 2 (Y) is outside -100000 to 100000: \"" +
                                 std::string(value) + "\""),
                      std::string::npos)
                << r.err;
        }
    }
}

// Each outcome of the table both programs run gives its code (the host's
// test runs the same table through verrin-host.exe --auto).
TEST_F(Command, OutcomesGiveTheCodesTheHostGives) {
    for (const CalibrationOutcome& o : calibrationOutcomes()) {
        SCOPED_TRACE(o.name);
        const std::string readings =
            o.readings == OutcomeReadings::sample
                ? sample
                : scratch.write("outcome.csv", outcomeReadingsText(o.readings));
        std::vector<std::string> args = {"calibrate", readings, "--target", o.target};
        if (o.twist == OutcomeTwist::badProbeOption) {
            args.insert(args.end(), {"--probe", "0,0,150,0"});
        } else if (o.twist == OutcomeTwist::resultUnwritable) {
            const std::string folder = scratch.file("taken-by-a-folder.svg");
            std::filesystem::create_directories(folder);
            args.insert(args.end(), {"--plot", folder});
        }
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, o.exitCode) << r.err;
    }
}

// The plot appears whole or not at all; one that cannot be written fails.
TEST_F(Command, PlotIsWrittenWholeUnderItsNameOrTheRunFails) {
    const std::string plot = scratch.file("residuals.svg");
    ChildResult r = run({"calibrate", sample, "--target", "0.05", "--plot", plot});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(verrin_test::readBytes(plot).rfind("<svg", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(plot + ".part"));

    // A folder of that name cannot be replaced by the finished plot.
    const std::string folder = scratch.file("taken.svg");
    std::filesystem::create_directory(folder);
    r = run({"calibrate", sample, "--target", "0.05", "--plot", folder});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("taken.svg"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder + ".part"));
}

// An output named after the file it is made from would replace it: the
// readings (or poses) must come out of every such call byte for byte, under
// any spelling of their name.
TEST_F(Command, OutputsNeverReplaceTheirInput) {
    const std::string readings = verrin_test::readBytes(sample);
    const std::string poses = "1 0 0 10 0 1 0 20 0 0 1 30 0 0 0 1\n";
    struct Case {
        const char* name;
        bool posesInput;
        std::vector<std::string> before;  // the command and options before the input
        std::vector<std::string> after;   // options after it; "@" is the input's other name
    };
    const Case cases[] = {
        {"calibrate --plot", false, {"calibrate"}, {"--target", "0.05", "--plot", "@"}},
        {"calibrate --probe-log", false, {"calibrate"}, {"--target", "0.05", "--probe-log", "@"}},
        {"calibrate --sphere-log", false, {"calibrate"}, {"--target", "0.05", "--sphere-log", "@"}},
        {"pivot --plot", false, {"pivot"}, {"--plot", "@"}},
        {"convert -o", true, {"convert", "--from", "matrix"}, {"-o", "@"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string text = c.posesInput ? poses : readings;
        const std::string input = scratch.write("input" + std::to_string(n) + ".csv", text);
        const std::filesystem::path in(input);
        std::vector<std::string> names = {input, (in.parent_path() / "." / in.filename()).string()};
#if !defined(_WIN32)
        // Wine has no symbolic links to make; a link is a Linux user's case.
        const std::string link = scratch.file("link" + std::to_string(n) + ".csv");
        std::filesystem::create_symlink(input, link);
        names.push_back(link);
#endif
        ++n;
        for (const std::string& other : names) {
            std::vector<std::string> args = c.before;
            args.push_back(input);
            for (const std::string& a : c.after) args.push_back(a == "@" ? other : a);
            const ChildResult r = run(args);
            EXPECT_EQ(r.exitCode, 2) << c.name << " " << other << ": " << r.err;
            EXPECT_NE(r.err.find("it would be replaced"), std::string::npos)
                << c.name << ": " << r.err;
            EXPECT_EQ(verrin_test::readBytes(input), text) << c.name << " " << other;
        }
    }
}

// A target missed only because of the readings' noise: the report suggests
// one the readings allow, and that one is met.
TEST_F(Command, SuggestsATargetTheNoiseAllows) {
    ChildResult r = run({"calibrate", sample});
    EXPECT_EQ(r.exitCode, 1);
    const std::string marker = "try --target ";
    const std::size_t at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string suggested =
        r.out.substr(at + marker.size(), r.out.find(',', at) - at - marker.size());
    r = run({"calibrate", sample, "--target", suggested});
    EXPECT_EQ(r.exitCode, 0) << suggested << "\n" << r.out;
    EXPECT_EQ(r.out.find(marker), std::string::npos);
    // Nothing to suggest when something else is wrong than the noise.
    const std::string oneSide = simulated("top.csv", {"--groups", "1", "--count", "60"});
    r = run({"calibrate", oneSide});
    EXPECT_EQ(r.out.find(marker), std::string::npos) << r.out;
}

// A readings file in a shape other than UTF-8 text with LF line ends: read
// when the shape is only its line ends, else named in one message.
struct ShapedFile {
    const char* name;
    std::string (*make)(const std::string& sample);
    int exitCode;
    const char* message;  // within standard error, or "" when it calibrates
};

std::string utf16Of(const std::string& text, bool bigEndian, bool mark) {
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

std::string withEnds(const std::string& text, const std::string& end) {
    std::string out;
    for (const std::string& line : lines(text)) out += line + end;
    return out;
}

TEST_F(Command, ReadingsFilesInOtherShapes) {
    const char* utf16 = "the file is UTF-16; save it as UTF-8";
    const ShapedFile cases[] = {
        {"cr only", [](const std::string& t) { return withEnds(t, "\r"); }, 0, ""},
        {"cr lf", [](const std::string& t) { return withEnds(t, "\r\n"); }, 0, ""},
        {"utf-16 le with mark", [](const std::string& t) { return utf16Of(t, false, true); }, 2,
         utf16},
        {"utf-16 be with mark", [](const std::string& t) { return utf16Of(t, true, true); }, 2,
         utf16},
        {"utf-16 le", [](const std::string& t) { return utf16Of(t, false, false); }, 2, utf16},
        {"utf-16 be", [](const std::string& t) { return utf16Of(t, true, false); }, 2, utf16},
        {"nul bytes",
         [](const std::string& t) {
             return t.substr(0, 300) + std::string(64, '\0') + t.substr(300);
         },
         2, "the file has NUL bytes (the first on line "},
    };
    const std::string text = slurp(sample);
    for (const ShapedFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.write("shaped.csv", c.make(text));
        const ChildResult r = run({"calibrate", path, "--json", "--target", "0.05"});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(json::parse(r.out)["readingsUsed"], 60);
            continue;
        }
        // One message for the whole file, without the file's bytes in it.
        EXPECT_NE(r.err.find(path + ": " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\0'), std::string::npos);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        const ChildResult pivot = run({"pivot", path});
        EXPECT_EQ(pivot.exitCode, 2);
        EXPECT_NE(pivot.err.find(c.message), std::string::npos) << pivot.err;
    }
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The readers hold to a size bound and keep only the first bad lines, so a
// bad file of any size is refused within a small address space, whether it
// is a file, a pipe or a device with no end. (The sanitizers reserve far more
// address space than any limit that would tell.)
TEST_F(Command, BadFilesOfAnySizeAreRefusedInLittleMemory) {
    // The bound docs/command.md gives.
    constexpr std::size_t documentedBound = 8 * 1024 * 1024;
    // Just under the bound: four million lines of one field.
    std::string bad;
    bad.reserve(documentedBound);
    while (bad.size() + 2 <= documentedBound) bad += "1\n";
    const std::string badPath = scratch.write("bad.csv", bad);
    bad = {};
    const std::string sparse = scratch.file("sparse.csv");
    {
        std::ofstream out(sparse, std::ios::binary);
        out << "1,2,3,4,5,6\n";
    }
    std::filesystem::resize_file(sparse, std::uintmax_t{1} << 30);  // 1 GiB, nothing written

    struct Case {
        const char* name;
        std::string commandLine;  // for sh, after the address-space limit
        const char* message;
    };
    const std::string exe = VERRIN_EXE;
    const Case cases[] = {
        {"bad lines", exe + " calibrate '" + badPath + "'", ": ... and 4194284 more bad lines\n"},
        {"bad lines, pivot", exe + " pivot '" + badPath + "'",
         ": ... and 4194284 more bad lines\n"},
        {"bad lines from a pipe", "cat '" + badPath + "' | " + exe + " calibrate /dev/stdin",
         ": ... and 4194284 more bad lines\n"},
        {"a sparse 1 GiB file", exe + " calibrate '" + sparse + "'",
         ": the file is 1073741824 bytes; a readings file may be at most 8 MiB"},
        {"1 GiB from a pipe", "yes 1,2,3,4,5,6 | head -c 1073741824 | " + exe + " pivot /dev/stdin",
         ": the file is larger than 8388608 bytes; a readings file may be at most 8 MiB"},
        {"/dev/zero", exe + " calibrate /dev/zero", "/dev/zero: the file has NUL bytes"},
        {"poses", exe + " convert --from matrix '" + sparse + "'",
         "is 1073741824 bytes; a poses file may be at most 8 MiB"},
        {"poses from a pipe",
         "head -c 1073741824 '" + sparse + "' | " + exe + " convert --from quaternion",
         "<stdin> is larger than 8 MiB (8388608 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 MiB of address space, the libraries and stacks included.
        const ChildResult r = runChild(
            {"/bin/sh", "-c", "ulimit -v 102400; exec 2>&1; " + c.commandLine + "; echo exit $?"},
            scratch.path(), 60000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find("exit 2\n"), std::string::npos)
            << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    }
}
#endif

TEST_F(Command, VersionNamesTheCommandAndTheLibrary) {
    const ChildResult r = run({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("verrin 1.0.0 (library interface version 100)", 0), 0u) << r.out;
}

// The version line is the whole of standard output whether --version comes
// alone or before other arguments (CLI11 answers it first); near misses and
// --version after a command are no request for it.
TEST_F(Command, VersionLineAloneOrFirstAndNothingElse) {
#if defined(_WIN32)
    const std::string newline = "\r\n";  // standard output in text mode
#else
    const std::string newline = "\n";
#endif
    const std::string line = "verrin 1.0.0 (library interface version 100)" + newline;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string errStart;
    };
    const Case cases[] = {
        {{"--version"}, 0, line, ""},
        {{"--version", "--version"}, 0, line, ""},
        {{"--version", "calibrate"}, 0, line, ""},
        {{"--version", "simulate", "--count", "5"}, 0, line, ""},
        {{"--versio"}, 2, "", "A subcommand is required"},
        {{"-version"}, 2, "", "A subcommand is required"},
        {{"-V"}, 2, "", "A subcommand is required"},
        {{"calibrate", "--version"}, 2, "", "READINGS is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ChildResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, c.out);
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
        }
    }
}

#if !defined(_WIN32)
// Output that does not arrive is a failure, not a success.
TEST_F(Command, LostStandardOutputFails) {
    const std::string seat = simulated("seat.csv", {"--seat", "100,50,20", "--count", "30"});
    const std::string lines[] = {
        verrin + " calibrate " + sample + " --target 0.05",
        verrin + " simulate --count 60",
        verrin + " pivot " + seat,
        verrin + " articulation " + seat + " --probe 0,0,150",
    };
    for (const std::string& line : lines) {
        const ChildResult r = runChild({"/bin/sh", "-c", line + " > /dev/full"}, scratch.path());
        EXPECT_EQ(r.exitCode, 4) << line << ": " << r.err;
        EXPECT_NE(r.err.find("could not write the result"), std::string::npos) << r.err;
    }
}
#endif

}  // namespace
}  // namespace verrin_test
