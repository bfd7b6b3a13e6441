/*
 * Checks the chain from readings to report: residuals and their flags, the plot drawn from them,
 * and the calibration report as text and JSON. The residual tests simulate touches, run the
 * library's check on values set to the simulated truth, and hand readings, balls and check result
 * to computeResiduals. The flags must follow the check's own outlier list and threshold. The plot
 * and report tests fill their structures by hand, so the numbers they look for are known
 * beforehand.
 */
#include "reports/residuals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "geometry/geometry.h"
#include "plots/residual_plot.h"
#include "reports/calibration_report.h"
#include "reports/check_report.h"
#include "simulation/simulator.h"

namespace verrin::tools {
namespace {

// Keeps the order of the touches, so index i names the same touch in the readings, the residuals
// and the check's outlier list.
std::vector<ReadingRecord> readingsOf(const Simulation& sim) {
    std::vector<ReadingRecord> readings;
    for (const SimulatedTouch& t : sim.touches) readings.push_back(t.reading);
    return readings;
}

// The seed is fixed, so each call gives the same touches and the thresholds below do not vary from
// run to run. The noise is left at its default.
Simulation noisySimulation() {
    SimulationSettings s;
    s.count = 58;
    s.seed = 21;
    return simulate(s);
}

// The check of readings calibrated exactly to the simulation's truth.
VerrinCheckResult checkAtTruth(const std::vector<ReadingRecord>& readings, const Simulation& sim) {
    // Builds by hand the report a perfect calibration would leave. The centres are copied into the
    // fitted values, while the radii travel in the start balls.
    CalibrationReport report;
    report.target = 0.05;
    report.startProbe = sim.truth.probe;
    report.startSphere = sim.truth.sphere;
    report.values.probe[0] = sim.truth.probe.x;
    report.values.probe[1] = sim.truth.probe.y;
    report.values.probe[2] = sim.truth.probe.z;
    report.values.sphere[0] = sim.truth.sphere.x;
    report.values.sphere[1] = sim.truth.sphere.y;
    report.values.sphere[2] = sim.truth.sphere.z;
    // Below the target of 0.05, so the report counts as one that met its target.
    report.values.probeFit.twoSigma = 0.02;
    return checkCalibration(report, readings);
}

TEST(Residuals, ExactTouchesHaveNoneAndFlagNothing) {
    SimulationSettings s;
    // Without noise the truth fits each touch exactly, and what remains is rounding, hence the
    // 1e-9 below.
    s.noise = SimulationNoise{0.0, 0.0};
    const Simulation sim = simulate(s);
    const std::vector<ReadingRecord> readings = readingsOf(sim);
    const VerrinCheckResult check = checkAtTruth(readings, sim);
    const ResidualReport r = computeResiduals(readings, sim.truth.probe, sim.truth.sphere, &check);
    ASSERT_EQ(r.residuals.size(), sim.touches.size());
    for (std::size_t i = 0; i < r.residuals.size(); ++i) {
        EXPECT_NEAR(r.residuals[i], 0.0, 1e-9);
        EXPECT_FALSE(r.flagged[i]);
    }
}

// A bad touch is flagged because the check lists it, with the check's
// threshold and median: no rule of the report's own.
TEST(Residuals, ABadTouchStandsOutAsTheCheckSays) {
    const Simulation sim = noisySimulation();
    std::vector<ReadingRecord> readings = readingsOf(sim);
    // Reading 17 was taken 0.1 further out along its normal than it touched.
    const std::size_t bad = 17;
    // The shift goes along the touch normal so that it shows fully in the residual. A sideways
    // shift would hardly change the distance to the sphere.
    const Vec3 n = sim.touches[bad].touch.normal;
    readings[bad].x += 0.1 * n.x;
    readings[bad].y += 0.1 * n.y;
    readings[bad].z += 0.1 * n.z;
    const VerrinCheckResult check = checkAtTruth(readings, sim);
    // The test needs the check to find this one reading first. If it did not, the comparisons of
    // flags below would prove nothing.
    ASSERT_EQ(check.outlierCount, 1);
    ASSERT_EQ(check.outlierIndex[0], static_cast<int>(bad));
    const ResidualReport r = computeResiduals(readings, sim.truth.probe, sim.truth.sphere, &check);
    // The reading keeps its own noise on top of the 0.1, hence the wide tolerance.
    EXPECT_NEAR(r.residuals[bad], 0.1, 0.05);
    EXPECT_TRUE(r.judged());
    EXPECT_EQ(r.limit, check.outlierThreshold);
    EXPECT_EQ(r.median, check.residualMedian);
    EXPECT_EQ(r.spread, check.residualSpread);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(r.flagged[i], i == bad) << "reading " << i;
    }

    // Whatever the check lists is flagged, and nothing else, however small
    // its residual: the report does not judge again.
    VerrinCheckResult other = check;
    // The count stays 1, so the list now names reading 3 alone. Reading 17 is still about 0.1 off
    // and must lose its flag.
    other.outlierIndex[0] = 3;
    const ResidualReport listed =
        computeResiduals(readings, sim.truth.probe, sim.truth.sphere, &other);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        EXPECT_EQ(listed.flagged[i], i == 3) << "reading " << i;
    }

    // Without a check, or a check that could not tell, nothing is flagged.
    VerrinCheckResult untold = check;
    // A NaN threshold is how a check says it could not tell. The copy still lists reading 17, so
    // the list must be ignored when there is no threshold.
    untold.outlierThreshold = std::nan("");
    // The casts give both entries one type, without which the braced list cannot be deduced.
    for (const VerrinCheckResult* c : {static_cast<const VerrinCheckResult*>(nullptr),
                                       static_cast<const VerrinCheckResult*>(&untold)}) {
        const ResidualReport none =
            computeResiduals(readings, sim.truth.probe, sim.truth.sphere, c);
        EXPECT_FALSE(none.judged());
        EXPECT_EQ(std::count(none.flagged.begin(), none.flagged.end(), true), 0);
        // The residuals come from the readings and the balls alone, so they stay the same without
        // a usable check.
        EXPECT_NEAR(none.residuals[bad], r.residuals[bad], 1e-12);
    }
}

TEST(Residuals, SignIsOutsidePositive) {
    const Simulation sim = noisySimulation();
    BallValues smaller = sim.truth.sphere;
    smaller.r -= 0.5;  // a sphere half a unit smaller: every ball centre is 0.5 outside it
    const ResidualReport r = computeResiduals(readingsOf(sim), sim.truth.probe, smaller, nullptr);
    // The median is used because the noise of single touches largely cancels in it, which allows
    // the narrow 0.01.
    EXPECT_NEAR(median(r.residuals), 0.5, 0.01);
}

// An empty list gives 0 and not NaN. An even count takes the mean of the middle two: 1, 2, 3, 4
// gives (2 + 3) / 2 = 2.5, whatever the order of the input.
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
    r.median = 0.0;
    r.spread = 0.002;
    r.limit = 0.006;
    // The flagged reading has index 2, so its label must come from the third line number, 13. The
    // title has an ampersand on purpose, as it must be escaped in SVG.
    const std::string svg = residualPlotSvg(r, {11, 12, 13, 14}, "Residuals of a&b.csv");
    // rfind with position 0 matches at the very start only, so nothing may come before the svg
    // element.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("line 13"), std::string::npos);
    EXPECT_EQ(svg.find("line 12"), std::string::npos);
    EXPECT_NE(svg.find("a&amp;b.csv"), std::string::npos);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    EXPECT_NE(svg.find("outlier threshold: median &#177; 0.006000"), std::string::npos);

    // Without the check's threshold there is no band to draw, and no rule of
    // the plot's own in its place.
    r.limit = std::nan("");
    // The unjudged state has to be consistent: the limit and the median are NaN and no reading is
    // flagged. None of those NaNs may be written into the drawing.
    r.median = std::nan("");
    r.flagged = {false, false, false, false};
    const std::string unjudged = residualPlotSvg(r, {11, 12, 13, 14}, "r.csv");
    EXPECT_EQ(unjudged.find("outlier threshold"), std::string::npos);
    EXPECT_EQ(unjudged.find("spread"), std::string::npos);
    EXPECT_EQ(unjudged.find("nan"), std::string::npos);
}

// The plot names the answer its points are at, draws the library's answer
// beside them where it is far off (never flagged), and the readings a second
// run left out where they stood, hollow and labelled.
TEST(ResidualPlot, ShowsTheAnswerTheLibrarysResidualsAndTheDroppedReadings) {
    ResidualReport r;
    r.answer = ResidualAnswer::optimum;
    r.residuals = {0.001, -0.002, 0.31, 0.0, 0.002};
    // The flag is on index 4 and the drop on index 2, so the two marks cannot be mistaken for each
    // other. The dropped reading has the largest residual, 0.31, and still may not be drawn as an
    // outlier.
    r.flagged = {false, false, false, false, true};
    r.dropped = {false, false, true, false, false};
    r.readingNumbers = {1, 2, 3, 4, 5};
    r.lines = {11, 12, 13, 14, 15};
    r.median = 0.0;
    r.spread = 0.0004;
    r.limit = 0.0015;
    // No line numbers are passed here, so the labels have to come from r.lines.
    std::string svg = residualPlotSvg(r, {}, "r.csv");
    EXPECT_NE(svg.find("residuals at the least-squares optimum"), std::string::npos);
    EXPECT_NE(svg.find("line 13 dropped"), std::string::npos);
    EXPECT_NE(svg.find("line 15</text>"), std::string::npos);
    // With no library residuals set, neither their marks nor their legend may appear.
    EXPECT_EQ(svg.find("class=\"library\""), std::string::npos);
    EXPECT_EQ(svg.find("at the library's answer"), std::string::npos);
    // One filled red dot: the flagged reading, not the dropped one.
    std::size_t red = 0;
    // Counts by searching again from one past the last hit until nothing is found.
    for (std::size_t at = svg.find("fill=\"#d01010\"/>"); at != std::string::npos;
         at = svg.find("fill=\"#d01010\"/>", at + 1)) {
        ++red;
    }
    EXPECT_EQ(red, 1u);

    r.libraryResiduals = {0.4, -0.3, 0.2, 0.5, -0.6};
    svg = residualPlotSvg(r, {}, "r.csv");
    std::size_t crosses = 0;
    for (std::size_t at = svg.find("class=\"library\""); at != std::string::npos;
         at = svg.find("class=\"library\"", at + 1)) {
        ++crosses;
    }
    // One mark for each of the five readings, the dropped one included.
    EXPECT_EQ(crosses, 5u);
    EXPECT_NE(svg.find("at the library's answer, far from the optimum (not judged)"),
              std::string::npos);
    // The range holds the library's points too: -0.6 is on the axis.
    EXPECT_NE(svg.find(">-0.6"), std::string::npos) << svg;
}

// The value passes through twoSigmaFromLibrary as a real result does, so -1 arrives in the report
// as an empty two sigma.
CalibrationReport reportWithTwoSigma(double twoSigma) {
    CalibrationReport r;
    r.readingsFile = "r.csv";
    r.form = "array";
    r.target = 0.005;
    r.values.probeFit.twoSigma = twoSigmaFromLibrary(twoSigma);
    return r;
}

TEST(CalibrationReport, TargetIsMetAtOrBelowItAndNeverByAFailedSolve) {
    // The target is 0.005 and counts as met at exactly that value. Compared as a plain number -1
    // would also lie below it, so a failed solve has to be ruled out separately, and NaN must not
    // pass either.
    EXPECT_TRUE(reportWithTwoSigma(0.004).targetMet());
    EXPECT_TRUE(reportWithTwoSigma(0.005).targetMet());
    EXPECT_TRUE(reportWithTwoSigma(0.0).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(0.0050001).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(-1.0).targetMet());
    EXPECT_FALSE(reportWithTwoSigma(std::nan("")).targetMet());
}

// The getters' -1 is read once into an empty two sigma; every other value,
// NaN included, is kept. The reports still show the library's -1.
TEST(CalibrationReport, AFailedFitHasNoTwoSigmaAndShowsTheLibrarysMinusOne) {
    const struct {
        double fromLibrary;
        bool present;
    } cases[] = {{-1.0, false}, {-0.5, false}, {0.0, true}, {0.02, true}, {std::nan(""), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromLibrary);
        const std::optional<double> t = twoSigmaFromLibrary(c.fromLibrary);
        ASSERT_EQ(t.has_value(), c.present);
        if (c.present) {
            // Compares the bytes because NaN is not equal to itself, so == would fail on the last
            // case.
            EXPECT_EQ(std::memcmp(&*t, &c.fromLibrary, sizeof(double)), 0);
        }
    }

    CalibrationReport r = reportWithTwoSigma(-1.0);
    r.values.sphereFit.twoSigma = twoSigmaFromLibrary(-1.0);
    EXPECT_FALSE(r.targetMet());
    // A failed solve is not the same as a result that is not a number: the coordinates here are
    // still finite.
    EXPECT_TRUE(r.resultFinite());
    const nlohmann::json j = nlohmann::json::parse(formatReportJson(r));
    // The empty two sigma is written as -1 again, so readers of the JSON see a number and not a
    // missing key or null.
    EXPECT_EQ(j["probeFit"]["twoSigma"], -1.0);
    EXPECT_EQ(j["sphereFit"]["twoSigma"], -1.0);
    const std::string text = formatReportText(r);
    EXPECT_NE(text.find("the probe solve failed (two sigma -1)"), std::string::npos) << text;
    EXPECT_NE(text.find("Probe fit      -1.000000"), std::string::npos) << text;
}

TEST(CalibrationReport, TextSaysWhatHappened) {
    CalibrationReport r = reportWithTwoSigma(-1.0);
    EXPECT_NE(formatReportText(r).find("the probe solve failed"), std::string::npos);
    r = reportWithTwoSigma(0.003);
    r.aborted = true;
    const std::string text = formatReportText(r);
    // The abort must open the text, yet it does not hide the verdict on the target, which is still
    // reported.
    EXPECT_EQ(text.rfind("ABORTED", 0), 0u);
    EXPECT_NE(text.find("Target 0.005 met"), std::string::npos);
}

TEST(CalibrationReport, JsonCarriesTheResult) {
    CalibrationReport r = reportWithTwoSigma(0.02);
    r.startProbe = BallValues{0.0, 0.0, 150.0, 1.5};
    r.startSphere = BallValues{300.0, 200.0, -100.0, 6.35};
    // Fitted and start coordinates differ here, so the checks below show that the JSON takes the
    // centre from the fit and the radius from the start ball.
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
    // Half the distance between the extremes: (0.01 - (-0.03)) / 2 = 0.02.
    EXPECT_DOUBLE_EQ(j["probeFit"]["halfRange"].get<double>(), 0.02);
    EXPECT_EQ(j["targetMet"], false);
    EXPECT_EQ(j["readingsUsed"], 60);
    // Parts that were not filled in are left out altogether, so a reader can test for the key.
    EXPECT_FALSE(j.contains("truth"));
    EXPECT_FALSE(j.contains("residuals"));
}

TEST(CalibrationReport, SaysWhenASolveRanToItsTimeLimit) {
    CalibrationReport r = reportWithTwoSigma(0.003);
    r.seconds = 0.004;
    EXPECT_FALSE(r.timeLimitReached());
    EXPECT_EQ(formatReportText(r).find("time limit"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["timeLimitReached"], false);
    // Exactly at the limit already counts as reached, while 0.004 seconds above does not.
    r.seconds = shortestSolveTimeLimitSeconds;
    EXPECT_TRUE(r.timeLimitReached());
    EXPECT_NE(formatReportText(r).find("depends on the machine's speed"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["timeLimitReached"], true);
}

TEST(CalibrationReport, SaysWhenTheResultIsNotANumberAndKeepsColumnsApart) {
    CalibrationReport r = reportWithTwoSigma(0.003);
    EXPECT_TRUE(r.resultFinite());
    EXPECT_EQ(formatReportText(r).find("not a number"), std::string::npos);
    // One coordinate that is NaN is enough to make the whole result not finite, even with a two
    // sigma that meets the target.
    r.values.probe[1] = std::nan("");
    r.values.probeFit.minError = -1e30;
    r.values.probeFit.maxError = 1e30;
    EXPECT_FALSE(r.resultFinite());
    const std::string text = formatReportText(r);
    EXPECT_NE(text.find("The result is not a number"), std::string::npos) << text;
    // Wide numbers stay separate columns.
    const std::size_t line = text.find("Probe fit");
    ASSERT_NE(line, std::string::npos);
    // Cuts out the row of the probe fit, so the numbers are looked for in that row and not
    // elsewhere in the text.
    const std::string fit = text.substr(line, text.find('\n', line) - line);
    // These are the exact digits of the double nearest to 1e30, written with six decimals. The
    // blanks in the pattern matter: numbers wider than their column must not run together.
    EXPECT_NE(fit.find(" -1000000000000000019884624838656.000000 "), std::string::npos) << fit;
    EXPECT_NE(fit.find(" 1000000000000000019884624838656.000000"), std::string::npos) << fit;
    // parse throws on a bare nan, so this also shows that the JSON stays valid when a coordinate
    // is not a number.
    EXPECT_EQ(nlohmann::json::parse(formatReportJson(r))["resultFinite"], false);
}

}  // namespace
}  // namespace verrin::tools
