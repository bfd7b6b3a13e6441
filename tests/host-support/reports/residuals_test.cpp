#include "reports/residuals.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "reports/calibration_report.h"
#include "geometry/geometry.h"
#include "plots/residual_plot.h"
#include "simulation/simulator.h"

namespace verrin::tools {
namespace {

std::vector<ReadingRecord> readingsOf(const Simulation& sim) {
    std::vector<ReadingRecord> readings;
    for (const SimulatedTouch& t : sim.touches) readings.push_back(t.reading);
    return readings;
}

Simulation noisySimulation() {
    SimulationSettings s;
    s.count = 58;
    s.seed = 21;
    return simulate(s);
}

TEST(Residuals, ExactTouchesHaveNoneAndFlagNothing) {
    SimulationSettings s;
    s.noise = SimulationNoise{0.0, 0.0};
    const Simulation sim = simulate(s);
    const ResidualReport r = computeResiduals(readingsOf(sim), sim.truth.probe, sim.truth.sphere);
    ASSERT_EQ(r.residuals.size(), sim.touches.size());
    for (std::size_t i = 0; i < r.residuals.size(); ++i) {
        EXPECT_NEAR(r.residuals[i], 0.0, 1e-9);
        EXPECT_FALSE(r.flagged[i]);
    }
}

TEST(Residuals, ABadTouchStandsOut) {
    const Simulation sim = noisySimulation();
    std::vector<ReadingRecord> readings = readingsOf(sim);
    // Reading 17 was taken 0.1 further out along its normal than it touched.
    const std::size_t bad = 17;
    const Vec3 n = sim.touches[bad].touch.normal;
    readings[bad].x += 0.1 * n.x;
    readings[bad].y += 0.1 * n.y;
    readings[bad].z += 0.1 * n.z;
    const ResidualReport r = computeResiduals(readings, sim.truth.probe, sim.truth.sphere);
    EXPECT_NEAR(r.residuals[bad], 0.1, 0.05);
    EXPECT_GT(r.spread, 0.005);  // about the position noise of 0.01
    EXPECT_LT(r.spread, 0.02);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(r.flagged[i], i == bad) << "reading " << i;
    }
}

TEST(Residuals, SignIsOutsidePositive) {
    const Simulation sim = noisySimulation();
    BallValues smaller = sim.truth.sphere;
    smaller.r -= 0.5;  // a sphere half a unit smaller: every ball centre is 0.5 outside it
    const ResidualReport r = computeResiduals(readingsOf(sim), sim.truth.probe, smaller);
    EXPECT_NEAR(r.median, 0.5, 0.01);
}

TEST(Residuals, Median) {
    EXPECT_EQ(median({}), 0.0);
    EXPECT_EQ(median({3.0}), 3.0);
    EXPECT_EQ(median({5.0, -1.0, 2.0}), 2.0);
    EXPECT_EQ(median({4.0, 1.0, 3.0, 2.0}), 2.5);
}

TEST(ResidualPlot, MarksTheFlaggedReadingsByLine) {
    ResidualReport r;
    r.residuals = {0.001, -0.002, 0.09, 0.0};
    r.flagged = {false, false, true, false};
    r.spread = 0.002;
    r.limit = 0.006;
    const std::string svg = residualPlotSvg(r, {11, 12, 13, 14}, "Residuals of a&b.csv");
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("line 13"), std::string::npos);
    EXPECT_EQ(svg.find("line 12"), std::string::npos);
    EXPECT_NE(svg.find("a&amp;b.csv"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

CalibrationReport reportWithTwoSigma(double twoSigma) {
    CalibrationReport r;
    r.readingsFile = "r.csv";
    r.form = "array";
    r.target = 0.005;
    r.values.probeFit.twoSigma = twoSigma;
    return r;
}

TEST(CalibrationReport, TargetIsMetAtOrBelowItAndNeverByAFailedSolve) {
    EXPECT_TRUE(reportWithTwoSigma(0.004).targetMet());
    EXPECT_TRUE(reportWithTwoSigma(0.005).targetMet());
    EXPECT_TRUE(reportWithTwoSigma(0.0).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(0.0050001).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(-1.0).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(std::nan("")).targetMet());
}

TEST(CalibrationReport, TextSaysWhatHappened) {
    CalibrationReport r = reportWithTwoSigma(-1.0);
    EXPECT_NE(formatReportText(r).find("the probe solve failed"), std::string::npos);
    r = reportWithTwoSigma(0.003);
    r.aborted = true;
    const std::string text = formatReportText(r);
    EXPECT_EQ(text.rfind("ABORTED", 0), 0u);
    EXPECT_NE(text.find("Target 0.005 met"), std::string::npos);
}

TEST(CalibrationReport, JsonCarriesTheResult) {
    CalibrationReport r = reportWithTwoSigma(0.02);
    r.startProbe = BallValues{0.0, 0.0, 150.0, 1.5};
    r.startSphere = BallValues{300.0, 200.0, -100.0, 6.35};
    r.values.probe[2] = 150.25;
    r.values.sphere[0] = 299.5;
    r.values.probeFit.minError = -0.03;
    r.values.probeFit.maxError = 0.01;
    r.readingsUsed = 60;
    const nlohmann::json j = nlohmann::json::parse(formatReportJson(r));
    EXPECT_EQ(j["probe"]["z"], 150.25);
    EXPECT_EQ(j["probe"]["r"], 1.5);  // the radius given, the library does not fit it
    EXPECT_EQ(j["sphere"]["x"], 299.5);
    EXPECT_EQ(j["sphere"]["r"], 6.35);
    EXPECT_DOUBLE_EQ(j["probeFit"]["halfRange"].get<double>(), 0.02);
    EXPECT_EQ(j["targetMet"], false);
    EXPECT_EQ(j["readingsUsed"], 60);
    EXPECT_FALSE(j.contains("truth"));
    EXPECT_FALSE(j.contains("residuals"));
}

TEST(CalibrationReport, SaysWhenASolveRanToItsTimeLimit) {
    CalibrationReport r = reportWithTwoSigma(0.003);
    r.seconds = 0.004;
    EXPECT_FALSE(r.timeLimitReached());
    EXPECT_EQ(formatReportText(r).find("time limit"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["timeLimitReached"], false);
    r.seconds = shortestSolveTimeLimitSeconds;
    EXPECT_TRUE(r.timeLimitReached());
    EXPECT_NE(formatReportText(r).find("depends on the machine's speed"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["timeLimitReached"], true);
}

TEST(CalibrationReport, SaysWhenTheResultIsNotANumberAndKeepsColumnsApart) {
    CalibrationReport r = reportWithTwoSigma(0.003);
    EXPECT_TRUE(r.resultFinite());
    EXPECT_EQ(formatReportText(r).find("not a number"), std::string::npos);
    r.values.probe[1] = std::nan("");
    r.values.probeFit.minError = -1e30;
    r.values.probeFit.maxError = 1e30;
    EXPECT_FALSE(r.resultFinite());
    const std::string text = formatReportText(r);
    EXPECT_NE(text.find("The result is not a number"), std::string::npos) << text;
    // Wide numbers stay separate columns.
    const std::size_t line = text.find("Probe fit");
    ASSERT_NE(line, std::string::npos);
    const std::string fit = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(fit.find(" -1000000000000000019884624838656.000000 "), std::string::npos) << fit;
    EXPECT_NE(fit.find(" 1000000000000000019884624838656.000000"), std::string::npos) << fit;
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["resultFinite"], false);
}

}  // namespace
}  // namespace verrin::tools
