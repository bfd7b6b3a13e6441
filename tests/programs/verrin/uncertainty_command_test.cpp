// verrin calibrate with the uncertainty, run as a child process (verrin.exe
// under Wine): its text section, its JSON object, the decision against a
// tolerance in the exit code, the certificate's radius and bad options.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "geometry/geometry.h"
#include "readings/readings_file.h"
#include "support/child_process.h"
#include "support/xml_document.h"
#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;
namespace tools = verrin::tools;

class UncertaintyCommand : public VerrinCommandTest {
protected:
    std::string readings() { return simulated("u.csv", {"--seed", "7", "--count", "60"}); }
};

TEST_F(UncertaintyCommand, JsonHoldsTheWholeUncertainty) {
    const json j = runJson({"calibrate", readings(), "--target", "0.05", "--sphere-diameter",
                            "12.7", "--sphere-diameter-u", "0.002", "--probe-diameter-u", "0.003",
                            "--arm-sigma", "0.005", "--trials", "20000", "--seed", "3"},
                           0);
    ASSERT_TRUE(j.contains("uncertainty"));
    const json& u = j["uncertainty"];
    EXPECT_EQ(u["method"], "linearised+monte-carlo");
    EXPECT_EQ(u["monteCarlo"]["trials"], 20000);
    EXPECT_EQ(u["inputs"]["seed"], 3);
    EXPECT_EQ(u["inputs"]["sphereDiameter"], 12.7);
    EXPECT_EQ(u["readings"], 60);
    ASSERT_EQ(u["budget"].size(), 4u);
    for (std::size_t k = 1; k < u["budget"].size(); ++k) {
        EXPECT_GE(u["budget"][k - 1]["probe"].get<double>(), u["budget"][k]["probe"].get<double>());
    }
    for (const char* region : {"probe", "sphere"}) {
        for (const char* method : {"linearised", "monteCarlo"}) {
            const json& g = u[method][region];
            EXPECT_GT(g["expandedUncertainty"].get<double>(), 0.0) << method << region;
            EXPECT_EQ(g["semiAxes"].size(), 3u);
            EXPECT_EQ(g["axes"].size(), 3u);
            EXPECT_LT(g["intervals"]["z"][0].get<double>(), g["intervals"]["z"][1].get<double>());
        }
    }
    EXPECT_EQ(u["leaveOneOut"]["readings"].size(), 60u);
    EXPECT_GT(u["leaveOneOut"]["rms"].get<double>(), u["rms"].get<double>());
    EXPECT_TRUE(u["leaveOneOut"]["maxLine"].is_number_integer());
    EXPECT_TRUE(u["validation"]["linearValid"].is_boolean());
    EXPECT_TRUE(u["decision"]["fitForPurpose"].is_null());
    // The same seed, the same figures.
    const json again =
        runJson({"calibrate", readings(), "--target", "0.05", "--sphere-diameter", "12.7",
                 "--sphere-diameter-u", "0.002", "--probe-diameter-u", "0.003", "--arm-sigma",
                 "0.005", "--trials", "20000", "--seed", "3", "--threads", "1"},
                0);
    EXPECT_EQ(again["uncertainty"]["monteCarlo"]["probe"], u["monteCarlo"]["probe"]);
}

TEST_F(UncertaintyCommand, TheToleranceDecidesTheExitCode) {
    const std::string path = readings();
    const json fit = runJson({"calibrate", path, "--target", "0.05", "--tolerance", "0.5"}, 0);
    EXPECT_EQ(fit["uncertainty"]["decision"]["fitForPurpose"], true);
    EXPECT_EQ(fit["uncertainty"]["decision"]["calibrationRejected"], false);
    EXPECT_EQ(fit["uncertainty"]["method"], "linearised+adaptive-monte-carlo");
    EXPECT_EQ(fit["accepted"], true);
    const json unfit = runJson({"calibrate", path, "--target", "0.05", "--tolerance", "0.001"}, 3);
    EXPECT_EQ(unfit["uncertainty"]["decision"]["fitForPurpose"], false);
    EXPECT_EQ(unfit["accepted"], false);
    const ChildResult text =
        run({"calibrate", path, "--target", "0.05", "--tolerance", "0.001", "--no-monte-carlo"});
    EXPECT_EQ(text.exitCode, 3);
    EXPECT_NE(text.out.find("not fit for purpose (does not conform)"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Budget"), std::string::npos);
    EXPECT_NE(text.out.find("Leave-one-out prediction error"), std::string::npos);
    EXPECT_NE(text.out.find("not validated (no Monte Carlo)"), std::string::npos);
}

// Figures that cannot be worked out are never fit for purpose: with a
// tolerance, however loose, the decision is undecided and the calibration
// not accepted.
TEST_F(UncertaintyCommand, TooFewReadingsAreNeverFitForPurpose) {
    const std::string path = simulated("few.csv", {"--seed", "7", "--count", "6"});
    const ChildResult r =
        run({"calibrate", path, "--target", "0.1", "--tolerance", "10", "--json"});
    EXPECT_NE(r.exitCode, 0) << r.err;
    const json j = json::parse(r.out);
    const json& u = j["uncertainty"];
    EXPECT_EQ(u["computed"], false);
    EXPECT_EQ(u["decision"]["fitForPurpose"], false);
    EXPECT_EQ(u["decision"]["conformity"], "undecided");
    EXPECT_EQ(j["accepted"], false);
    const ChildResult text = run({"calibrate", path, "--target", "0.1", "--tolerance", "10"});
    EXPECT_EQ(text.out.find("fit for purpose (conforms)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Tolerance 10.000000: not shown fit for purpose"), std::string::npos)
        << text.out;
}

// Touches from the top only: the optimum's own uncertainty is small enough for
// a loose tolerance, but the check rejects the calibration (the library's
// answer is far from that optimum), so nothing may call it fit for purpose.
TEST_F(UncertaintyCommand, ARejectedCalibrationIsNeverFitForPurpose) {
    const std::string path = std::string(BAD_DATA_DIR) + "/top-only.csv";
    const std::vector<std::string> args{"calibrate",   path,   "--target",        "0.05",
                                        "--tolerance", "0.05", "--no-monte-carlo"};
    std::vector<std::string> withJson = args;
    withJson.push_back("--json");
    const ChildResult r = run(withJson);
    EXPECT_NE(r.exitCode, 0) << r.err;
    const json j = json::parse(r.out);
    const json& d = j["uncertainty"]["decision"];
    EXPECT_EQ(d["conformity"], "conforms") << d;  // the optimum's figure alone
    EXPECT_EQ(d["calibrationRejected"], true);
    EXPECT_EQ(d["fitForPurpose"], false);
    EXPECT_EQ(j["accepted"], false);
    const ChildResult text = run(args);
    EXPECT_NE(text.out.find("Tolerance 0.050000: not fit for purpose: the calibration itself is "
                            "rejected"),
              std::string::npos)
        << text.out;
    EXPECT_EQ(text.out.find("fit for purpose (conforms)"), std::string::npos) << text.out;
}

TEST_F(UncertaintyCommand, WithoutItsOptionsTheReportIsAsBefore) {
    const json j = runJson({"calibrate", readings(), "--target", "0.05"}, 0);
    EXPECT_FALSE(j.contains("uncertainty"));
}

TEST_F(UncertaintyCommand, TheCertificatesRadiusIsCalibratedWith) {
    const std::string path = readings();
    // 12.72 at 20 C, steel at 30 C.
    const ChildResult r =
        run({"calibrate", path, "--target", "0.05", "--sphere-diameter", "12.72",
             "--sphere-diameter-u", "0.002", "--temperature", "30", "--no-monte-carlo", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("differs from the certificate's"), std::string::npos) << r.err;
    const json j = json::parse(r.out);
    const double radius = 6.36 * (1.0 + 11.5e-6 * 10.0);
    EXPECT_NEAR(j["sphere"]["r"].get<double>(), radius, 1e-12);
    EXPECT_NEAR(j["uncertainty"]["sphereRadius"].get<double>(), radius, 1e-12);
    bool temperature = false;
    for (const json& s : j["uncertainty"]["budget"]) temperature |= s["source"] == "temperature";
    EXPECT_TRUE(temperature);
    // The simulated sphere is 12.7: the readings contradict 12.72 +- 0.002.
    EXPECT_EQ(j["uncertainty"]["radiusSum"]["contradicted"], true);
}

TEST_F(UncertaintyCommand, BadOptionsAreRefused) {
    const std::string path = readings();
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--arm-sigma", "0"},
                                                {"--arm-sigma", "-0.01"},
                                                {"--sphere-diameter-u", "nan"},
                                                {"--probe-diameter-u", "0"},
                                                {"--tolerance", "-1"},
                                                {"--temperature-u", "0"},
                                                {"--trials", "0"},
                                                {"--sphere-diameter", "12.7"}}) {
        std::vector<std::string> args = {"calibrate", path, "--target", "0.05"};
        args.insert(args.end(), bad.begin(), bad.end());
        const ChildResult r = run(args);
        EXPECT_EQ(r.exitCode, 2) << bad[0] << " " << bad[1] << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
}

// --plot with the uncertainty draws the offset's worst direction on the
// touch directions: the longest axis of the ellipsoid the decision is taken
// on (Monte Carlo's where it ran), turned by the readings' poses into the
// arm's frame; without the uncertainty nothing of it.
TEST_F(UncertaintyCommand, PlotDrawsTheOffsetsWorstDirection) {
    const std::string path = readings();
    tools::ReadingsFile file = tools::readReadingsFile(path);
    ASSERT_TRUE(file.errors.empty());
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* region;  // where its axis comes from, null: not drawn
    };
    const Case cases[] = {
        {"no uncertainty", {}, nullptr},
        {"linearised", {"--uncertainty", "--no-monte-carlo"}, "linearised"},
        {"Monte Carlo", {"--trials", "20000", "--seed", "5"}, "monteCarlo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plot = scratch.file(std::string(c.name) + ".svg");
        std::vector<std::string> args = {"calibrate", path, "--target", "0.05", "--plot", plot};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const json j = runJson(args, 0);
        std::ifstream in(plot, std::ios::binary);
        const std::string svg{std::istreambuf_iterator<char>(in), {}};
        verrin_test::XmlElement root;
        std::string error;
        ASSERT_TRUE(verrin_test::parseXml(svg, root, error)) << error;
        const auto marks = root.findAll(
            [](const verrin_test::XmlElement& e) { return e.hasClass("worst-direction"); });
        if (c.region == nullptr) {
            EXPECT_TRUE(marks.empty());
            EXPECT_EQ(svg.find("known worst"), std::string::npos);
            continue;
        }
        ASSERT_EQ(marks.size(), 2u);
        const json& region = j["uncertainty"][c.region]["probe"];
        const double a[3] = {region["axes"][0][0].get<double>(), region["axes"][0][1].get<double>(),
                             region["axes"][0][2].get<double>()};
        // The readings' turned axes, with the geometry's own rotation.
        std::vector<tools::Vec3> turned;
        for (const ReadingRecord& r : file.readings) {
            turned.push_back(tools::rotationFromAngles(r.angle1, r.angle2, r.angle3) *
                             tools::Vec3{a[0], a[1], a[2]});
        }
        auto along = [&turned](const tools::Vec3& d) {
            double sum = 0.0;
            for (const tools::Vec3& t : turned) sum += tools::dot(d, t) * tools::dot(d, t);
            return sum;
        };
        tools::Vec3 ends[2];
        for (int k = 0; k < 2; ++k) {
            ends[k] = tools::Vec3{std::atof(marks[k]->attribute("data-x").c_str()),
                                  std::atof(marks[k]->attribute("data-y").c_str()),
                                  std::atof(marks[k]->attribute("data-z").c_str())};
            EXPECT_NEAR(tools::length(ends[k]), 1.0, 1e-5);
        }
        // Opposite ends of one axis, one in each half.
        EXPECT_NEAR(tools::dot(ends[0], ends[1]), -1.0, 1e-5);
        EXPECT_GE(ends[0].z * ends[1].z, -1.0);
        EXPECT_LE(ends[0].z * ends[1].z, 0.0);
        // The direction the turned axes lie along most: no direction of a
        // grid over the sphere does better.
        const double best = along(ends[0]);
        for (int i = 0; i <= 90; ++i) {
            for (int k = 0; k < 180; ++k) {
                const double e = (i * 2.0 - 90.0) / 57.29577951308232;
                const double z = k * 2.0 / 57.29577951308232;
                const tools::Vec3 d{std::cos(e) * std::cos(z), std::cos(e) * std::sin(z),
                                    std::sin(e)};
                ASSERT_LE(along(d), best * (1.0 + 1e-5)) << i << " " << k;
            }
        }
        // U along it (k = 2), and the 95 % ellipsoid's reach along it.
        EXPECT_NE(svg.find(fmt::format("U = {:.4f} (k = 2) along it",
                                       region["expandedUncertainty"].get<double>())),
                  std::string::npos);
        EXPECT_NE(
            svg.find(fmt::format("95 % semi-axis {:.4f}", region["semiAxes"][0].get<double>())),
            std::string::npos);
        EXPECT_NE(
            svg.find(std::strcmp(c.region, "linearised") == 0 ? "of the linearised ellipsoid"
                                                              : "of the Monte Carlo ellipsoid"),
            std::string::npos);
    }
}

#if !defined(_WIN32)
// Ctrl-C from another process while the Monte Carlo runs: ten million trials
// would take many minutes, so the run is stopped once the command says on
// standard error that the trials have started. Whatever it then prints is
// labelled partial, nothing is decided on it, and the plot is whole or not
// there at all.
TEST_F(UncertaintyCommand, CtrlCDuringMonteCarloDecidesNothing) {
    const std::string path = readings();
    for (const bool asJson : {true, false}) {
        const std::string plot = scratch.file(asJson ? "json.svg" : "text.svg");
        std::vector<std::string> args = {VERRIN_EXE, "calibrate",   path,  "--target",
                                         "0.05",     "--tolerance", "0.5", "--trials",
                                         "10000000", "--plot",      plot};
        if (asJson) args.push_back("--json");
        ChildProcess child(args, scratch.path());
        ASSERT_TRUE(child.started());
        while (child.running() &&
               child.errSoFar().find("Monte Carlo running") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(child.running())
            << "the run ended before it could be interrupted: " << child.errSoFar();
        child.interrupt();
        // A guard against a hang, not a measure.
        const ChildResult r = child.wait(300000);
        ASSERT_FALSE(r.timedOut) << "Ctrl-C did not end the Monte Carlo";
        EXPECT_EQ(r.exitCode, 130) << r.err;
        if (asJson) {
            const nlohmann::json j = nlohmann::json::parse(r.out);
            const nlohmann::json& u = j["uncertainty"];
            EXPECT_EQ(u["interrupted"], true);
            EXPECT_EQ(u["monteCarlo"]["partial"], true);
            EXPECT_LT(u["monteCarlo"]["trials"].get<int>(), 10000000);
            EXPECT_NE(std::find(u["reasons"].begin(), u["reasons"].end(), "monte-carlo-partial"),
                      u["reasons"].end())
                << u["reasons"];
            // At a tolerance of 0.5 the whole run is fit for purpose
            // (TheToleranceDecidesTheExitCode): stopped, it is not decided.
            EXPECT_TRUE(u["decision"]["fitForPurpose"].is_null()) << u["decision"];
            EXPECT_EQ(u["decision"]["final"], false);
            EXPECT_EQ(u["decision"]["conformity"], "not decided: interrupted");
            EXPECT_TRUE(u["validation"]["linearValid"].is_null());
            EXPECT_EQ(j["accepted"], false);
        } else {
            EXPECT_EQ(r.out.rfind("INTERRUPTED", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("PARTIAL, not final"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Tolerance 0.500000: not decided"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("fit for purpose (conforms)"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Verdict: good"), std::string::npos) << r.out;
        }
        // The plot is whole (its touches are final, its worst direction
        // labelled partial) and nothing half-written is left beside it.
        std::ifstream in(plot, std::ios::binary);
        ASSERT_TRUE(in.good()) << plot;
        const std::string svg{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(svg.size() >= 7 ? svg.substr(svg.size() - 7) : svg, "</svg>\n");
        EXPECT_NE(svg.find("PARTIAL Monte Carlo"), std::string::npos);
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
                << entry.path();
        }
    }
}
#endif

}  // namespace
}  // namespace verrin_test
