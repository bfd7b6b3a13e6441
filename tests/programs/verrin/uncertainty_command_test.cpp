// verrin calibrate with the uncertainty, run as a child process (verrin.exe
// under Wine): its text section, its JSON object, the decision against a
// tolerance in the exit code, the certificate's radius and bad options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "verrin_command_fixture.h"

namespace verrin_test {
namespace {

using nlohmann::json;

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

}  // namespace
}  // namespace verrin_test
