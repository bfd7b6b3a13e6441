// The check's verdict on whole procedures: readings from the simulator,
// calibrated by the library as a host does, then judged. Each case names the
// fault it was made with; the verdict must name it, and raise no reason the
// data do not have.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "reports/calibration_report.h"
#include "reports/check_report.h"
#include "simulation/simulator.h"
#include "support/calibration_runner.h"

namespace verrin_test {
namespace {

using namespace verrin::tools;

constexpr unsigned allReasons = (1u << VERRIN_CHECK_REASON_COUNT) - 1;

struct VerdictCase {
    const char* name;
    int count;
    std::vector<int> groups;
    int outliers;
    double target;
    unsigned mustHave;     // 0 with mustNotHave = allReasons: a good verdict
    unsigned mustNotHave;  // false alarms
    std::uint64_t seed = 21;
    double outlierSize = 0.2;
};

struct Judged {
    Simulation simulation;
    CalibrationReport report;
    VerrinCheckResult check{};
};

Judged calibrateAndJudge(const VerdictCase& c) {
    SimulationSettings settings;
    settings.count = c.count;
    settings.seed = c.seed;
    settings.groups = c.groups;
    settings.outliers = c.outliers;
    settings.outlierSize = c.outlierSize;
    Judged j;
    j.simulation = simulate(settings);
    std::vector<ReadingRecord> readings;
    for (const SimulatedTouch& t : j.simulation.touches) readings.push_back(t.reading);
    KovaSetTargetAccuracy(c.target);
    EXPECT_TRUE(calibrateArray(readings, j.simulation.startProbe, j.simulation.startSphere));
    const Results results = readResults();
    j.report.target = c.target;
    j.report.startProbe = j.simulation.startProbe;
    j.report.startSphere = j.simulation.startSphere;
    for (int k = 0; k < 3; ++k) {
        j.report.values.probe[k] = results.probe[k];
        j.report.values.sphere[k] = results.sphere[k];
    }
    j.report.values.probeFit.twoSigma = results.probeTwoSigma;
    j.check = checkCalibration(j.report, readings);
    return j;
}

std::string names(unsigned reasons) {
    std::string text;
    for (unsigned bit : reasonBits(reasons)) text += std::string(VerrinCheckReasonCode(bit)) + " ";
    return text;
}

TEST(CheckVerdict, NamesTheFaultOfEachProcedure) {
    const unsigned noisy = VERRIN_CHECK_OUTLIERS;
    const unsigned geometry = VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_POOR_COVERAGE;
    const VerdictCase cases[] = {
        {"good data, 60", 60, {}, 0, 0.05, 0, allReasons},
        {"good data, 60, another seed", 60, {}, 0, 0.05, 0, allReasons, 22},
        {"one guided procedure, 29", 29, {}, 0, 0.05, 0, allReasons},
        // 6 readings fit 6 unknowns exactly: a two sigma of 0 and no uncertainty.
        {"6 readings",
         6,
         {},
         0,
         0.05,
         VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET,
         noisy},
        {"7 readings", 7, {}, 0, 0.05, VERRIN_CHECK_TOO_FEW_READINGS, noisy},
        {"12 readings", 12, {}, 0, 0.05, VERRIN_CHECK_TOO_FEW_READINGS, noisy},
        // Pointing at the centre only: the probe's length and the radii are confounded.
        {"perpendicular group only",
         60,
         {5},
         0,
         0.05,
         VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET,
         noisy | VERRIN_CHECK_TOO_FEW_READINGS},
        // From the top only the library stops millimetres from the best fit.
        {"top group only",
         60,
         {1},
         0,
         0.05,
         VERRIN_CHECK_POOR_COVERAGE | VERRIN_CHECK_AWAY_FROM_OPTIMUM,
         noisy | VERRIN_CHECK_TOO_FEW_READINGS},
        {"one bad touch",
         60,
         {},
         1,
         0.1,
         VERRIN_CHECK_OUTLIERS,
         geometry | VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_AWAY_FROM_OPTIMUM},
        {"three bad touches",
         60,
         {},
         3,
         0.1,
         VERRIN_CHECK_OUTLIERS,
         geometry | VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_AWAY_FROM_OPTIMUM},
        // A loose target hides no gross error, and says it judges nothing.
        {"one touch 10 off, target 50",
         60,
         {},
         1,
         50.0,
         VERRIN_CHECK_OUTLIERS | VERRIN_CHECK_TARGET_TOO_LOOSE,
         geometry | VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_DIVERGED,
         21,
         10.0},
        {"one touch 10 off, target 1e6",
         60,
         {},
         1,
         1e6,
         VERRIN_CHECK_OUTLIERS | VERRIN_CHECK_TARGET_TOO_LOOSE,
         geometry | VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_DIVERGED,
         21,
         10.0},
        {"one touch 3 in, target 50",
         60,
         {},
         1,
         50.0,
         VERRIN_CHECK_OUTLIERS | VERRIN_CHECK_TARGET_TOO_LOOSE,
         geometry | VERRIN_CHECK_TOO_FEW_READINGS | VERRIN_CHECK_DIVERGED,
         5,
         -3.0},
        {"good data, target 50", 60, {}, 0, 50.0, VERRIN_CHECK_TARGET_TOO_LOOSE, noisy},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Judged j = calibrateAndJudge(c);
        const unsigned reasons = j.check.reasons;
        EXPECT_EQ(reasons & c.mustHave, c.mustHave) << "reasons: " << names(reasons);
        EXPECT_EQ(reasons & c.mustNotHave, 0u) << "reasons: " << names(reasons);
        EXPECT_EQ(j.check.good, reasons == 0 ? 1 : 0);
        // The bad touches found are the ones the simulator made, and no others.
        const std::set<int> flagged(j.check.outlierIndex,
                                    j.check.outlierIndex + j.check.outlierCount);
        const std::set<int> made(j.simulation.outlierIndices.begin(),
                                 j.simulation.outlierIndices.end());
        EXPECT_EQ(flagged, made);
    }
}

// The words for the operator carry the numbers that matter.
TEST(CheckVerdict, PlainWordsSayWhatToDo) {
    const Judged six = calibrateAndJudge({"6", 6, {}, 0, 0.05, 0, 0});
    const std::string tooFew =
        describeReason(VERRIN_CHECK_TOO_FEW_READINGS, six.check, six.report.target);
    EXPECT_NE(tooFew.find("6 readings leave no degrees of freedom"), std::string::npos) << tooFew;
    EXPECT_NE(tooFew.find("take at least 19"), std::string::npos) << tooFew;

    const Judged top = calibrateAndJudge({"top", 60, {1}, 0, 0.05, 0, 0});
    const std::string coverage =
        describeReason(VERRIN_CHECK_POOR_COVERAGE, top.check, top.report.target);
    EXPECT_NE(coverage.find("all touches come from one side of the sphere"), std::string::npos)
        << coverage;
}

}  // namespace
}  // namespace verrin_test
