// The calibration check through its C functions of 1.0, in the analysis
// library that holds them now (libverrin_analysis.so, or VerrinAnalysis.dll
// under Wine), against reference.json, whose numbers numpy and scipy worked
// out (reference/make_reference.py), and on what a host may hand it by
// mistake.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "verrin/verrin_check.h"

namespace verrin_test {
namespace {

using nlohmann::json;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const json& reference() {
    static const json data = [] {
        std::ifstream in(REFERENCE_JSON, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }();
    return data;
}

std::vector<ReadingRecord> readingsOf(const json& set) {
    std::vector<ReadingRecord> readings;
    for (const json& r : set["readings"]) {
        readings.push_back(ReadingRecord{r[0], r[1], r[2], r[3], r[4], r[5]});
    }
    return readings;
}

VerrinCheckInput inputOf(const json& set, const std::vector<ReadingRecord>& readings) {
    VerrinCheckInput in{};
    in.readings = readings.data();
    in.count = static_cast<int>(readings.size());
    in.probeRadius = set["probeRadius"];
    in.sphereRadius = set["sphereRadius"];
    for (int k = 0; k < 3; ++k) {
        in.probe[k] = set["answer"]["probe"][k];
        in.sphere[k] = set["answer"]["sphere"][k];
    }
    in.probeTwoSigma = set["answer"]["twoSigma"];
    in.target = set["target"];
    return in;
}

std::unique_ptr<VerrinCheckResult> check(const VerrinCheckInput& in) {
    auto result = std::make_unique<VerrinCheckResult>();
    EXPECT_EQ(VerrinCheckCalibration(&in, result.get()), 1);
    return result;
}

void expectRelative(double actual, double expected, double fraction, const char* what) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * fraction) << what;
}

TEST(CheckReference, AgreesWithTheIndependentSolution) {
    ASSERT_GE(reference()["sets"].size(), 5u);
    for (const json& set : reference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const std::vector<ReadingRecord> readings = readingsOf(set);
        const auto r = check(inputOf(set, readings));
        const json& e = set["expected"];

        EXPECT_EQ(r->readings, static_cast<int>(readings.size()));
        EXPECT_EQ(r->degreesOfFreedom, e["degreesOfFreedom"].get<int>());
        ASSERT_EQ(r->optimumFound, 1);
        // Both solves converge to the same optimum to far below the noise.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r->optimumProbe[k], e["optimumProbe"][k].get<double>(), 1e-6);
            EXPECT_NEAR(r->optimumSphere[k], e["optimumSphere"][k].get<double>(), 1e-6);
        }
        expectRelative(r->rms, e["rms"], 1e-6, "rms");
        expectRelative(r->optimumRms, e["optimumRms"], 1e-6, "optimum rms");
        // The reference takes J by finite differences, the check analytically:
        // their uncertainties agree within a percent.
        for (int k = 0; k < 3; ++k) {
            expectRelative(r->probeStandardError[k], e["probeStandardError"][k], 0.01,
                           "probe standard error");
            expectRelative(r->sphereStandardError[k], e["sphereStandardError"][k], 0.01,
                           "sphere standard error");
        }
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 6; ++j) {
                // Off-diagonal terms relative to the diagonal scale.
                const double scale = std::sqrt(e["covariance"][i][i].get<double>() *
                                               e["covariance"][j][j].get<double>());
                EXPECT_NEAR(r->covariance[6 * i + j], e["covariance"][i][j].get<double>(),
                            0.02 * scale)
                    << i << "," << j;
            }
        }
        expectRelative(r->probeExpandedUncertainty, e["probeExpandedUncertainty"], 0.01,
                       "expanded uncertainty");
        expectRelative(r->conditionNumber, e["conditionNumber"], 0.01, "condition number");
        EXPECT_NEAR(r->distanceFromOptimum, e["distanceFromOptimum"].get<double>(), 1e-6);
        expectRelative(r->distanceStandardErrors, e["distanceStandardErrors"], 0.02,
                       "distance in standard errors");

        expectRelative(r->coverage.directionScatter, e["directionScatter"], 1e-6, "scatter");
        EXPECT_NEAR(r->coverage.orientationSpread, e["orientationSpread"].get<double>(), 1e-6);
        // The check's coarser lattice can only miss part of the widest cone.
        const double cone = e["largestEmptyCone"];
        EXPECT_LE(r->coverage.largestEmptyCone, cone + 0.05);
        EXPECT_GE(r->coverage.largestEmptyCone, cone - 3.0);

        EXPECT_NEAR(r->residualMedian, e["residualMedian"].get<double>(), 1e-7);
        EXPECT_GE(r->residualSpread, 1.4826 * e["residualMad"].get<double>() * (1 - 1e-9));
        std::set<int> outliers(r->outlierIndex, r->outlierIndex + r->outlierCount);
        std::set<int> expected;
        for (const json& i : e["outliers"]) expected.insert(i.get<int>());
        EXPECT_EQ(outliers, expected);
    }
}

// The verdict's reasons on the reference sets: each set shows the fault it was made for.
TEST(CheckReference, ReasonsFollowTheFaultOfEachSet) {
    const struct {
        const char* name;
        unsigned reasons;
    } cases[] = {
        {"all round, 60", 0},
        {"all round, 29", 0},
        {"all round, 500, noise 0.02", 0},
        {"tangent, top cap", VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_POOR_COVERAGE |
                                 VERRIN_CHECK_AWAY_FROM_OPTIMUM},
        {"perpendicular only", VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_POOR_COVERAGE |
                                   VERRIN_CHECK_AWAY_FROM_OPTIMUM |
                                   VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET},
        {"answer 0.5 off", VERRIN_CHECK_AWAY_FROM_OPTIMUM | VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET},
        {"three bad touches", VERRIN_CHECK_OUTLIERS | VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json* found = nullptr;
        for (const json& set : reference()["sets"]) {
            if (set["name"] == c.name) found = &set;
        }
        ASSERT_NE(found, nullptr);
        const std::vector<ReadingRecord> readings = readingsOf(*found);
        const auto r = check(inputOf(*found, readings));
        EXPECT_EQ(r->reasons, c.reasons);
        EXPECT_EQ(r->good, c.reasons == 0 ? 1 : 0);
    }
}

// A run in which a solve ended at its time limit is judged poor, whatever the
// numbers say: another machine could have given another answer.
TEST(CheckReference, ARunThatReachedATimeLimitIsPoor) {
    const json* found = nullptr;
    for (const json& set : reference()["sets"]) {
        if (set["name"] == "all round, 60") found = &set;
    }
    ASSERT_NE(found, nullptr);
    const std::vector<ReadingRecord> readings = readingsOf(*found);
    VerrinCheckInput input = inputOf(*found, readings);
    input.timeLimitReached = 1;
    const auto r = check(input);
    EXPECT_EQ(r->reasons, static_cast<unsigned>(VERRIN_CHECK_TIME_LIMIT_REACHED));
    EXPECT_EQ(r->good, 0);
    EXPECT_STREQ(VerrinCheckReasonCode(VERRIN_CHECK_TIME_LIMIT_REACHED), "time-limit-reached");
}

// Without any starting values the joint solve from the coarse start finds the
// same optimum, also for a cap of touches where a start along the link's axis
// is all there is.
TEST(CheckReference, StartingValuesReachTheOptimum) {
    for (const json& set : reference()["sets"]) {
        SCOPED_TRACE(set["name"].get<std::string>());
        const std::vector<ReadingRecord> readings = readingsOf(set);
        double probe[3];
        double sphere[3];
        ASSERT_EQ(VerrinCheckStartingValues(readings.data(), static_cast<int>(readings.size()),
                                            set["probeRadius"], set["sphereRadius"], probe, sphere),
                  1);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(probe[k], set["expected"]["optimumProbe"][k].get<double>(), 1e-5);
            EXPECT_NEAR(sphere[k], set["expected"]["optimumSphere"][k].get<double>(), 1e-5);
        }
    }
}

// What a host can hand the check by mistake: it answers with reasons, never
// crashes, and says nothing it cannot know.
class CheckRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        const json& set = reference()["sets"][0];
        readings = readingsOf(set);
        input = inputOf(set, readings);
    }
    std::vector<ReadingRecord> readings;
    VerrinCheckInput input{};
};

TEST_F(CheckRobustness, BadInputGivesAPoorVerdictWithReasons) {
    struct Case {
        const char* name;
        void (*spoil)(VerrinCheckInput&, std::vector<ReadingRecord>&);
        unsigned mustHave;
    };
    const Case cases[] = {
        {"NaN reading", [](VerrinCheckInput&, std::vector<ReadingRecord>& r) { r[5].y = nan; },
         VERRIN_CHECK_INVALID_INPUT},
        {"infinite angle",
         [](VerrinCheckInput&, std::vector<ReadingRecord>& r) { r[0].angle2 = -inf; },
         VERRIN_CHECK_INVALID_INPUT},
        {"zero probe radius",
         [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.probeRadius = 0; },
         VERRIN_CHECK_INVALID_INPUT},
        {"zero sphere radius",
         [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.sphereRadius = 0; },
         VERRIN_CHECK_INVALID_INPUT},
        {"NaN target", [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.target = nan; },
         VERRIN_CHECK_INVALID_INPUT},
        {"no readings", [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.count = 0; },
         VERRIN_CHECK_INVALID_INPUT | VERRIN_CHECK_TOO_FEW_READINGS},
        {"negative count", [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.count = -3; },
         VERRIN_CHECK_INVALID_INPUT | VERRIN_CHECK_TOO_FEW_READINGS},
        {"null readings",
         [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.readings = nullptr; },
         VERRIN_CHECK_INVALID_INPUT},
        {"five readings", [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.count = 5; },
         VERRIN_CHECK_TOO_FEW_READINGS},
        {"failed library solve",
         [](VerrinCheckInput& in, std::vector<ReadingRecord>&) { in.probeTwoSigma = -1.0; },
         VERRIN_CHECK_TWO_SIGMA_ABOVE_TARGET},
        {"identical readings",
         [](VerrinCheckInput&, std::vector<ReadingRecord>& r) {
             for (ReadingRecord& each : r) each = r[0];
         },
         VERRIN_CHECK_ILL_CONDITIONED | VERRIN_CHECK_POOR_COVERAGE},
        {"huge readings",
         [](VerrinCheckInput&, std::vector<ReadingRecord>& r) {
             for (ReadingRecord& each : r) each.x *= 1e300;
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.spoil(input, readings);
        input.readings = c.name == std::string("null readings") ? nullptr : readings.data();
        const auto r = check(input);
        EXPECT_EQ(r->good, 0);
        EXPECT_EQ(r->reasons & c.mustHave, c.mustHave) << std::hex << r->reasons;
        EXPECT_GE(r->outlierCount, 0);
        EXPECT_LE(std::min(r->outlierCount, VERRIN_CHECK_MAX_OUTLIERS), VERRIN_CHECK_MAX_OUTLIERS);
        // Nothing made up: where the optimum is unknown, so is its uncertainty.
        if (r->optimumFound == 0) {
            EXPECT_TRUE(std::isnan(r->probeExpandedUncertainty));
        }
    }
}

TEST_F(CheckRobustness, SixReadingsFitExactlyAndAreNotJudged) {
    input.count = 6;
    const auto r = check(input);
    EXPECT_EQ(r->degreesOfFreedom, 0);
    EXPECT_NE(r->reasons & VERRIN_CHECK_TOO_FEW_READINGS, 0u);
    // Six unknowns from six readings: no sigma, so no uncertainty at all.
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(r->probeStandardError[k]));
    EXPECT_TRUE(std::isnan(r->probeExpandedUncertainty));
    EXPECT_NE(r->reasons & VERRIN_CHECK_UNCERTAINTY_ABOVE_TARGET, 0u);
    EXPECT_EQ(r->minimumReadings, 19);
}

TEST_F(CheckRobustness, ANanAnswerIsReplacedByTheCoarseStart) {
    input.probe[1] = nan;
    input.sphere[0] = inf;
    const auto r = check(input);
    ASSERT_EQ(r->optimumFound, 1);
    EXPECT_NEAR(r->optimumProbe[2],
                reference()["sets"][0]["expected"]["optimumProbe"][2].get<double>(), 1e-6);
    EXPECT_TRUE(std::isnan(r->rms));
    EXPECT_NE(r->reasons & VERRIN_CHECK_AWAY_FROM_OPTIMUM, 0u);
    EXPECT_EQ(r->good, 0);
}

TEST_F(CheckRobustness, NullPointersAreRefused) {
    auto result = std::make_unique<VerrinCheckResult>();
    EXPECT_EQ(VerrinCheckCalibration(nullptr, result.get()), 0);
    EXPECT_EQ(result->good, 0);
    EXPECT_NE(result->reasons & VERRIN_CHECK_INVALID_INPUT, 0u);
    EXPECT_EQ(VerrinCheckCalibration(&input, nullptr), 0);
    double probe[3];
    double sphere[3];
    EXPECT_EQ(VerrinCheckStartingValues(nullptr, 60, 1.5, 6.35, probe, sphere), 0);
    EXPECT_EQ(VerrinCheckStartingValues(readings.data(), 60, 1.5, 6.35, nullptr, sphere), 0);
    EXPECT_EQ(VerrinCheckStartingValues(readings.data(), 5, 1.5, 6.35, probe, sphere), 0);
    EXPECT_EQ(VerrinCheckStartingValues(readings.data(), 60, nan, 6.35, probe, sphere), 0);
}

const json& referenceSet(const char* name) {
    for (const json& set : reference()["sets"]) {
        if (set["name"] == name) return set;
    }
    ADD_FAILURE() << "no reference set " << name;
    return reference()["sets"][0];
}

struct Judged {
    VerrinCheckResult result{};
    VerrinCheckFindings findings{};
};

std::unique_ptr<Judged> checkWith(const VerrinCheckInput& in, double armSigma) {
    auto j = std::make_unique<Judged>();
    const VerrinCheckOptions options{armSigma};
    EXPECT_EQ(VerrinCheckCalibrationWithOptions(&in, &options, &j->result, &j->findings), 1);
    return j;
}

std::set<int> outliersOf(const VerrinCheckResult& r) {
    return std::set<int>(r.outlierIndex, r.outlierIndex + r.outlierCount);
}

// Outliers are a property of the readings: the threshold is the same at any
// target, and a loose target hides no bad touch; a target far above the
// noise is a reason of its own.
TEST(CheckThreshold, IsTheReadingsOwnAtAnyTarget) {
    const struct {
        const char* set;
        std::set<int> outliers;
    } sets[] = {{"all round, 60", {}}, {"three bad touches", {7, 23, 41}}};
    for (const auto& s : sets) {
        const json& set = referenceSet(s.set);
        const std::vector<ReadingRecord> readings = readingsOf(set);
        VerrinCheckInput in = inputOf(set, readings);
        const auto atTarget = checkWith(in, 0.0);
        for (const double target : {0.05, 0.5, 50.0, 1e6}) {
            SCOPED_TRACE(std::string(s.set) + " at target " + std::to_string(target));
            in.target = target;
            in.probeTwoSigma = 0.02;  // met at every target here
            const auto j = checkWith(in, 0.0);
            EXPECT_EQ(j->result.outlierThreshold, atTarget->result.outlierThreshold);
            EXPECT_EQ(outliersOf(j->result), s.outliers);
            EXPECT_EQ((j->result.reasons & VERRIN_CHECK_OUTLIERS) != 0, !s.outliers.empty());
            EXPECT_DOUBLE_EQ(j->findings.targetToNoise, target / j->findings.noise);
            // About 0.01 of noise: 0.05 and 0.5 judge, 50 and 1e6 do not.
            EXPECT_EQ((j->result.reasons & VERRIN_CHECK_TARGET_TOO_LOOSE) != 0, target > 1.0);
            if (target > 1.0) {
                EXPECT_EQ(j->result.good, 0);
            }
        }
    }
    EXPECT_STREQ(VerrinCheckReasonCode(VERRIN_CHECK_TARGET_TOO_LOOSE), "target-too-loose");
}

// The arm's stated repeatability is a floor of the noise the threshold is
// taken from; anything but a positive number states none. Where the readings
// tell their own spread well, a stated figure counts only up to three times
// it, so that an arm stated far worse than its readings hides no gross error.
TEST(CheckThreshold, TheArmsStatedRepeatabilityIsAFloorThatHidesNoGrossError) {
    const json& set = referenceSet("all round, 60");
    std::vector<ReadingRecord> readings = readingsOf(set);
    VerrinCheckInput in = inputOf(set, readings);
    const auto none = checkWith(in, 0.0);
    const double spread = none->result.residualSpread;
    ASSERT_GT(spread, 0.005);
    EXPECT_EQ(none->findings.noise, spread);
    EXPECT_EQ(none->result.outlierThreshold, 5.0 * spread);
    for (const double notStated : {-1.0, nan, inf}) {
        const auto j = checkWith(in, notStated);
        EXPECT_EQ(j->result.outlierThreshold, none->result.outlierThreshold) << notStated;
    }
    const struct {
        const char* name;
        int count;
        double stated;
        double noiseOverSpread;  // 0: the stated figure itself
    } cases[] = {
        {"below the spread", 60, spread / 2, 1.0},
        {"twice the spread", 60, 2 * spread, 2.0},
        {"far above the spread", 60, 1.0, 3.0},
        {"far above, 29 readings", 29, 1.0, 3.0},
        // 9 degrees of freedom tell the spread poorly: the stated figure counts.
        {"far above, 15 readings", 15, 1.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        in.count = c.count;
        const auto own = checkWith(in, 0.0);
        const auto j = checkWith(in, c.stated);
        const double expected =
            c.noiseOverSpread == 0.0 ? c.stated : c.noiseOverSpread * own->result.residualSpread;
        EXPECT_DOUBLE_EQ(j->findings.noise, expected);
        EXPECT_EQ(j->result.outlierThreshold, 5.0 * j->findings.noise);
    }
    // One touch 5 off, with the arm stated at 2: still an outlier.
    in.count = 60;
    readings[17].z += 5.0;
    const auto gross = checkWith(in, 2.0);
    EXPECT_EQ(outliersOf(gross->result), std::set<int>{17});
    EXPECT_EQ(gross->result.good, 0);
    // The 1.0 function states none.
    EXPECT_EQ(check(in)->outlierThreshold, checkWith(in, 0.0)->result.outlierThreshold);
}

// Noise-free readings have a MAD of almost 0: the threshold's floor is a
// property of the coordinates' size, so that rounding is never an outlier and
// a touch a hundredth of a millimetre off is.
TEST(CheckThreshold, NoiseFreeReadingsHaveAFloorOfTheirOwnSize) {
    const json& set = referenceSet("all round, 60");
    std::vector<ReadingRecord> readings = readingsOf(set);
    VerrinCheckInput in = inputOf(set, readings);
    // Readings made exact for the optimum: each link moved along its touch
    // normal by its residual.
    const auto first = check(in);
    const double* probe = first->optimumProbe;
    const double* sphere = first->optimumSphere;
    const double radii = in.probeRadius + in.sphereRadius;
    auto exactFor = [&](ReadingRecord r) {
        const double d2r = 0.017453292519943295;
        const double a = r.angle1 * d2r, b = r.angle2 * d2r, c = r.angle3 * d2r;
        // R = Rz(a) Rx(b) Rz(c), as the library builds it.
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b),
                     cc = std::cos(c), sc = std::sin(c);
        const double m[3][3] = {{ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb},
                                {sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb},
                                {sb * sc, sb * cc, cb}};
        double ball[3];
        for (int i = 0; i < 3; ++i) {
            ball[i] = (i == 0   ? r.x
                       : i == 1 ? r.y
                                : r.z) +
                      m[i][0] * probe[0] + m[i][1] * probe[1] + m[i][2] * probe[2];
        }
        const double d[3] = {ball[0] - sphere[0], ball[1] - sphere[1], ball[2] - sphere[2]};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double move = radii - length;
        r.x += move * d[0] / length;
        r.y += move * d[1] / length;
        r.z += move * d[2] / length;
        return r;
    };
    for (ReadingRecord& r : readings) r = exactFor(r);
    for (int k = 0; k < 3; ++k) {
        in.probe[k] = probe[k];
        in.sphere[k] = sphere[k];
    }
    const auto exact = checkWith(in, 0.0);
    EXPECT_LT(exact->result.residualSpread, 1e-9);
    EXPECT_GT(exact->findings.noiseFloor, 1e-7);
    EXPECT_LT(exact->findings.noiseFloor, 1e-6);
    EXPECT_EQ(exact->findings.noise, exact->findings.noiseFloor);
    EXPECT_EQ(exact->result.outlierCount, 0);
    EXPECT_EQ(exact->result.outlierThreshold, 5.0 * exact->findings.noiseFloor);

    // One touch 0.01 off among exact ones stands out at any target.
    readings[17].z += 0.01;
    in.target = 1e6;
    const auto bad = checkWith(in, 0.0);
    EXPECT_EQ(outliersOf(bad->result), std::set<int>{17});
    EXPECT_EQ(bad->result.good, 0);
}

// An answer that fits none of the touches is a diverged solve, named as such.
TEST(CheckAnswer, ADivergedSolveIsNamed) {
    const json& set = referenceSet("all round, 60");
    const std::vector<ReadingRecord> readings = readingsOf(set);
    const VerrinCheckInput good = inputOf(set, readings);
    const auto agrees = checkWith(good, 0.0);
    EXPECT_EQ(agrees->findings.answer, VERRIN_CHECK_ANSWER_AGREES);
    EXPECT_EQ(agrees->result.reasons & VERRIN_CHECK_DIVERGED, 0u);

    const struct {
        const char* name;
        double probe[3];
        double sphere[3];
        int answer;
        bool offsetAway = true;  // away-from-optimum judges the offset alone
    } cases[] = {
        // Five readings have sent the library's offset this far.
        {"offset of 1e9",
         {1.254406e9, 1.665463e9, -1.296459e9},
         {235.6, 245.6, -78.2},
         VERRIN_CHECK_ANSWER_DIVERGED},
        {"not a number", {nan, 0.0, 150.0}, {300.0, 200.0, -100.0}, VERRIN_CHECK_ANSWER_DIVERGED},
        // A centre 2 m off: residuals larger than the region the touches span.
        {"centre 2 m off",
         {0.0, 0.0, 150.0},
         {2300.0, 200.0, -100.0},
         VERRIN_CHECK_ANSWER_DIVERGED,
         false},
        // Half a millimetre off is a wrong answer, not a diverged one.
        {"0.5 off", {0.0, 0.0, 150.5}, {300.0, 200.0, -100.0}, VERRIN_CHECK_ANSWER_AWAY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VerrinCheckInput in = good;
        for (int k = 0; k < 3; ++k) {
            in.probe[k] = c.probe[k];
            in.sphere[k] = c.sphere[k];
        }
        const auto j = checkWith(in, 0.0);
        EXPECT_EQ(j->findings.answer, c.answer);
        EXPECT_EQ((j->result.reasons & VERRIN_CHECK_DIVERGED) != 0,
                  c.answer == VERRIN_CHECK_ANSWER_DIVERGED);
        EXPECT_EQ((j->result.reasons & VERRIN_CHECK_AWAY_FROM_OPTIMUM) != 0, c.offsetAway);
        EXPECT_EQ(j->result.good, 0);
        // The optimum is the readings', whatever the answer.
        EXPECT_NEAR(j->result.optimumProbe[2], agrees->result.optimumProbe[2], 1e-6);
    }
    EXPECT_STREQ(VerrinCheckReasonCode(VERRIN_CHECK_DIVERGED), "diverged");
}

TEST(CheckAnswer, OptionsAndFindingsMayBeNull) {
    const json& set = referenceSet("all round, 60");
    const std::vector<ReadingRecord> readings = readingsOf(set);
    const VerrinCheckInput in = inputOf(set, readings);
    auto result = std::make_unique<VerrinCheckResult>();
    EXPECT_EQ(VerrinCheckCalibrationWithOptions(&in, nullptr, result.get(), nullptr), 1);
    EXPECT_EQ(result->good, 1);
    VerrinCheckFindings findings{};
    EXPECT_EQ(VerrinCheckCalibrationWithOptions(nullptr, nullptr, result.get(), &findings), 0);
    EXPECT_EQ(result->good, 0);
    EXPECT_EQ(findings.answer, VERRIN_CHECK_ANSWER_UNJUDGED);
    EXPECT_TRUE(std::isnan(findings.noise));
    EXPECT_EQ(VerrinCheckCalibrationWithOptions(&in, nullptr, nullptr, &findings), 0);
}

TEST(CheckReasonCodes, EveryBitHasItsOwnCode) {
    std::set<std::string> codes;
    for (int k = 0; k < VERRIN_CHECK_REASON_COUNT; ++k) {
        const std::string code = VerrinCheckReasonCode(1u << k);
        EXPECT_FALSE(code.empty()) << k;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), static_cast<std::size_t>(VERRIN_CHECK_REASON_COUNT));
    EXPECT_STREQ(VerrinCheckReasonCode(VERRIN_CHECK_TOO_FEW_READINGS), "too-few-readings");
    EXPECT_STREQ(VerrinCheckReasonCode(1u << VERRIN_CHECK_REASON_COUNT), "");
    EXPECT_STREQ(VerrinCheckReasonCode(VERRIN_CHECK_OUTLIERS | VERRIN_CHECK_POOR_COVERAGE), "");
    EXPECT_EQ(VerrinCheckVersion(), VERRIN_CHECK_VERSION);
}

}  // namespace
}  // namespace verrin_test
