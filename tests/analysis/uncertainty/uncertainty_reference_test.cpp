// The uncertainty through its C functions against reference.json, whose
// numbers numpy and scipy worked out with a simulation and a Monte Carlo of
// their own (reference/make_reference.py).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using nlohmann::json;

// Parsed on the first call and kept for the whole run, so references into it stay valid. If the
// file cannot be opened the text is empty and json::parse throws.
const json& reference() {
    static const json data = [] {
        std::ifstream in(REFERENCE_JSON, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }();
    return data;
}

struct Evaluated {
    std::vector<ReadingRecord> readings;
    std::vector<VerrinLeaveOneOut> perReading;
    VerrinUncertaintyResult result{};
};

// Runs one reference set through the C function with both diameters given. The return value is
// checked with EXPECT because ASSERT cannot be used in a function that returns a value.
Evaluated evaluate(const json& set) {
    Evaluated e;
    for (const json& r : set["readings"]) {
        e.readings.push_back(ReadingRecord{r[0], r[1], r[2], r[3], r[4], r[5]});
    }
    VerrinUncertaintyInput in{};
    // Taken only after the last push_back, since a growing vector moves its data.
    in.readings = e.readings.data();
    in.count = static_cast<int>(e.readings.size());
    in.probeRadius = set["probeRadius"];
    in.sphereRadius = set["sphereDiameter"].get<double>() / 2.0;
    // The probe's offset in the first three, the sphere's centre in the last three. It is only the
    // input position; the results are compared with the reference's optimum.
    const double truth[6] = {0.0, 0.0, 150.0, 300.0, 200.0, -100.0};
    for (int k = 0; k < 3; ++k) {
        in.probe[k] = truth[k];
        in.sphere[k] = truth[k + 3];
    }
    VerrinUncertaintyOptions o;
    VerrinUncertaintyDefaultOptions(&o);
    o.given = VERRIN_GIVEN_SPHERE_DIAMETER | VERRIN_GIVEN_PROBE_DIAMETER;
    o.sphereDiameter = set["sphereDiameter"];
    o.sphereDiameterU = set["sphereDiameterU"];
    o.probeDiameterU = set["probeDiameterU"];
    e.perReading.resize(e.readings.size());
    EXPECT_EQ(VerrinUncertaintyEvaluate(&in, &o, &e.result, e.perReading.data(), nullptr, nullptr),
              1);
    return e;
}

class UncertaintyReference : public ::testing::TestWithParam<std::string> {
protected:
    // An unknown name marks the test as failed but still returns the first set, so that the
    // reference is valid. This needs at least one set in the file.
    const json& set() const {
        for (const json& s : reference()["sets"]) {
            if (s["name"] == GetParam()) return s;
        }
        ADD_FAILURE() << "no set " << GetParam();
        return reference()["sets"][0];
    }
};

TEST_P(UncertaintyReference, LinearisedBudgetAsNumpy) {
    const json& s = set();
    const json& x = s["expected"];
    const Evaluated e = evaluate(s);
    const VerrinUncertaintyResult& r = e.result;
    ASSERT_EQ(r.computed, 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(r.probe[k], x["optimum"][k].get<double>(), 1e-8) << k;
        EXPECT_NEAR(r.sphere[k], x["optimum"][k + 3].get<double>(), 1e-8) << k;
    }
    const double scatter = x["scatter"];
    // Relative tolerances from here on, scaled by the expected value, unlike the absolute 1e-8 for
    // the positions above.
    EXPECT_NEAR(r.scatter, scatter, 1e-7 * scatter);
    const double probeU = x["linearisedProbeU"];
    const double sphereU = x["linearisedSphereU"];
    EXPECT_NEAR(r.linearisedProbe.expandedUncertainty, probeU, 1e-6 * probeU);
    EXPECT_NEAR(r.linearisedSphere.expandedUncertainty, sphereU, 1e-6 * sphereU);
    const std::map<int, std::string> names = {{VERRIN_SOURCE_SCATTER, "scatter"},
                                              {VERRIN_SOURCE_SPHERE_DIAMETER, "sphere"},
                                              {VERRIN_SOURCE_PROBE_DIAMETER, "probe"}};
    ASSERT_EQ(r.sourceCount, 3);
    for (int k = 0; k < r.sourceCount; ++k) {
        // Looked up by the source's identifier, so the order of the sources does not matter; at()
        // throws for one that is not in the map.
        const json& expected = x["sources"][names.at(r.sources[k].source)];
        const double probe = expected["probe"];
        const double sphere = expected["sphere"];
        EXPECT_NEAR(r.sources[k].probe, probe, 1e-6 * probe) << k;
        EXPECT_NEAR(r.sources[k].sphere, sphere, 1e-6 * sphere) << k;
    }
}

// Both sides are random simulations with draws of their own, so they agree only roughly: an
// expected 0.020 accepts 0.019 to 0.021.
TEST_P(UncertaintyReference, MonteCarloWithinFivePerCentOfNumpys) {
    const json& s = set();
    const json& x = s["expected"];
    const Evaluated e = evaluate(s);
    const VerrinUncertaintyResult& r = e.result;
    ASSERT_EQ(r.monteCarloRun, 1);
    EXPECT_EQ(r.stabilised, 1);
    const double probeU = x["monteCarloProbeU"];
    const double sphereU = x["monteCarloSphereU"];
    const double semi = x["monteCarloProbeSemiAxis"];
    EXPECT_NEAR(r.monteCarloProbe.expandedUncertainty, probeU, 0.05 * probeU);
    EXPECT_NEAR(r.monteCarloSphere.expandedUncertainty, sphereU, 0.05 * sphereU);
    EXPECT_NEAR(r.monteCarloProbe.semiAxes[0], semi, 0.05 * semi);
}

TEST_P(UncertaintyReference, LeaveOneOutAsFullRefits) {
    const json& s = set();
    const json& loo = s["expected"]["leaveOneOut"];
    const Evaluated e = evaluate(s);
    // Must hold before the loop, which reads one entry of perReading for each expected value.
    ASSERT_EQ(e.result.leaveOneOutCount, static_cast<int>(loo.size()));
    double squares = 0.0;
    for (std::size_t i = 0; i < loo.size(); ++i) {
        const double expected = loo[i];
        EXPECT_NEAR(e.perReading[i].predicted, expected, 1e-9) << i;
        squares += expected * expected;
    }
    // The root mean square is worked out again from the reference's values: 0.03 and 0.04 would
    // give the root of 0.0025 / 2, about 0.035.
    EXPECT_NEAR(e.result.leaveOneOutRms, std::sqrt(squares / static_cast<double>(loo.size())),
                1e-9);
}

INSTANTIATE_TEST_SUITE_P(Sets, UncertaintyReference,
                         ::testing::Values("clean", "noisy", "few-readings", "one-group",
                                           "top-only"),
                         [](const auto& test) {
                             // Hyphens are not allowed in GoogleTest names, so "one-group" is
                             // shown as "one_group". GetParam keeps the hyphen, which the lookup
                             // in set() needs.
                             std::string name = test.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace verrin_test
