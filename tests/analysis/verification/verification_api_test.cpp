// The verification tests as hosts call them: the C functions of
// verrin_analysis.h in the shared library (VerrinAnalysis.dll under Wine),
// against numpy's spheres and lengths of the reference recordings
// (reference/make_reference.py), and on recordings that must be judged poor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using nlohmann::json;

// As a limit, NaN means that none is set and the decision is VERRIN_NO_LIMIT. As a diameter or an
// angle it is bad input.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// numpy's Gauss-Newton polished to the rounding; the library's to 1e-14 of
// the radius. Both are the same minimum to far better than this.
constexpr double tolerance = 1e-9;

// Read and parsed on the first call and kept until the program ends, so the references the tests
// take into it stay valid. If the file cannot be read the text is empty, and json::parse throws in
// the first test that asks for it.
const json& reference() {
    static const json data = [] {
        std::ifstream in(VERIFICATION_REFERENCE_JSON, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return json::parse(text.str());
    }();
    return data;
}

// Three parallel arrays: element i of each belongs to the same reading. The library takes them as
// separate pointers with one count, so they must stay equally long; add() appends to all three
// together.
struct Recording {
    std::vector<ReadingRecord> readings;
    std::vector<int> groups;
    std::vector<int> ends;
    // The size and location tests have no ends, so end stays 0 for them. The length test marks the
    // two spheres of a bar with 1 and 2.
    void add(const json& group, int label, int end = 0) {
        for (const json& r : group["readings"]) {
            readings.push_back(ReadingRecord{r[0], r[1], r[2], r[3], r[4], r[5]});
            groups.push_back(label);
            ends.push_back(end);
        }
    }
    int count() const { return static_cast<int>(readings.size()); }
};

// Three positions of 25 readings, 75 in all, in the order of the reference file. The tests rely on
// that order when they cut the recording short or match results to numpy's.
Recording sizeRecording() {
    Recording r;
    for (const json& g : reference()["size"]["groups"]) r.add(g, g["label"]);
    return r;
}

Recording lengthRecording() {
    Recording r;
    for (const json& p : reference()["length"]["positions"]) {
        // Both ends carry the label of their position, and the end number alone tells them apart.
        // With 13 readings at each end, a position takes 26 consecutive entries.
        for (const json& e : p["ends"]) r.add(e, p["label"], e["end"]);
    }
    return r;
}

// A struct around the array, because C++ cannot return a bare array by value. The temporary from
// probe().values lives until the end of the full expression, which covers the library call it is
// passed to.
struct Probe {
    double values[4];
};

Probe probe() {
    const json& p = reference()["probe"];
    // The three coordinates of the offset come first and the ball's radius last, the layout the
    // library expects in one array of four.
    return Probe{{p[0], p[1], p[2], reference()["ballRadius"]}};
}

// Uses one limit for both size and form. groups is made larger than the three positions need, and
// result.groups tells how many entries were filled.
VerrinVerificationResult size(const Recording& r, double diameter, double limit,
                              std::vector<VerrinVerificationGroup>& groups) {
    VerrinVerificationResult result;
    groups.assign(8, VerrinVerificationGroup{});
    EXPECT_EQ(
        VerrinVerifyProbingSizeForm(r.readings.data(), r.groups.data(), r.count(), probe().values,
                                    diameter, 0.001, limit, limit, &result, groups.data(), 8),
        1);
    return result;
}

TEST(VerificationApi, SizeAndFormOfEachPositionAreNumpys) {
    const Recording r = sizeRecording();
    std::vector<VerrinVerificationGroup> groups;
    const VerrinVerificationResult result = size(r, 25.4, nan, groups);
    EXPECT_EQ(result.good, 1) << result.reasons;
    // Fatal, because the loop below indexes groups by the reference's positions.
    ASSERT_EQ(result.groups, 3);
    EXPECT_EQ(result.pointsPerGroup, 25);
    EXPECT_STREQ(result.designation, "P_Size.Sph.1x25::Art");
    EXPECT_STREQ(result.formDesignation, "P_Form.Sph.1x25::Art");
    const double ball = reference()["ballRadius"];
    double worstSize = 0.0;
    double worstForm = 0.0;
    int k = 0;
    for (const json& g : reference()["size"]["groups"]) {
        const VerrinVerificationGroup& got = groups[static_cast<std::size_t>(k)];
        EXPECT_EQ(got.label, g["label"].get<int>());
        EXPECT_EQ(got.points, 25);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.centre[i], g["centre"][i], tolerance);
        // Touched from outside: the surface lies a ball radius inside the
        // ball centres.
        const double diameter = 2.0 * (g["radius"].get<double>() - ball);
        // The fit gives the radius on which the ball's centres lie. A radius of 14.2 with a ball
        // of 1.5 gives 2 x (14.2 - 1.5) = 25.4. Doubling the radius doubles its error, hence twice
        // the tolerance.
        EXPECT_NEAR(got.value, diameter, 2 * tolerance);
        EXPECT_NEAR(got.error, diameter - 25.4, 2 * tolerance);
        EXPECT_NEAR(got.form, g["form"].get<double>(), 2 * tolerance);
        EXPECT_GT(got.uncertainty, 0.002);  // at least the certificate's
        EXPECT_GT(got.formUncertainty, 0.0);
        // Chosen by magnitude but kept with its sign: of the errors +0.003 and -0.005 the result
        // is -0.005. The library's figure has to carry the sign as well.
        if (std::fabs(diameter - 25.4) > std::fabs(worstSize)) worstSize = diameter - 25.4;
        worstForm = std::max(worstForm, g["form"].get<double>());
        ++k;
    }
    EXPECT_NEAR(result.figure, worstSize, 2 * tolerance);
    EXPECT_NEAR(result.form, worstForm, 2 * tolerance);
    // worst is an index into groups, and the overall uncertainty is that of the same position. The
    // tolerance of 0.0 shows that it is passed on and not worked out again.
    EXPECT_NEAR(result.uncertainty, groups[static_cast<std::size_t>(result.worst)].uncertainty,
                0.0);
    EXPECT_EQ(result.decision, VERRIN_NO_LIMIT);
    EXPECT_EQ(result.formDecision, VERRIN_NO_LIMIT);
}

// The decision is the guard-band rule on the magnitude of the worst error.
TEST(VerificationApi, SizeDecisionFollowsTheGuardBand) {
    const Recording r = sizeRecording();
    std::vector<VerrinVerificationGroup> groups;
    const VerrinVerificationResult free = size(r, 25.4, nan, groups);
    // The worst error may be negative, but a limit applies to its magnitude.
    const double e = std::fabs(free.figure);
    const double u = free.uncertainty;
    const double f = free.form;
    const double uf = free.formUncertainty;
    struct Case {
        double limit;
        int size;
    };
    // With e = 0.005 and u = 0.002 the limits are 0.007001, 0.002999 and 0.005. The extra 1e-6
    // keeps the first two clear of the edge of the band.
    for (const Case c : {Case{e + u + 1e-6, VERRIN_CONFORMS},
                         Case{e - u - 1e-6, VERRIN_DOES_NOT_CONFORM}, Case{e, VERRIN_UNDECIDED}}) {
        // When u is larger than e, the limit e - u is negative and no valid limit could be failed
        // for certain, so that case is left out.
        if (!(c.limit > 0.0)) continue;
        VerrinVerificationResult result;
        // Null groups with a capacity of 0 asks for the summary alone. The form has its own limit,
        // just wide enough to conform, so its decision must stay the same while that of the size
        // changes.
        ASSERT_EQ(VerrinVerifyProbingSizeForm(r.readings.data(), r.groups.data(), r.count(),
                                              probe().values, 25.4, 0.001, c.limit, f + uf + 1e-6,
                                              &result, nullptr, 0),
                  1);
        EXPECT_EQ(result.decision, c.size) << c.limit;
        EXPECT_EQ(result.formDecision, VERRIN_CONFORMS);
    }
}

TEST(VerificationApi, LengthsAreNumpys) {
    const Recording r = lengthRecording();
    const double length = 500.0;
    // One entry more than the three positions, so a position too many would show in result.groups.
    std::vector<VerrinVerificationGroup> groups(4);
    VerrinVerificationResult result;
    ASSERT_EQ(VerrinVerifyLength(r.readings.data(), r.groups.data(), r.ends.data(), r.count(),
                                 probe().values, length, 0.002, nan, &result, groups.data(), 4),
              1);
    EXPECT_EQ(result.good, 1) << result.reasons;
    ASSERT_EQ(result.groups, 3);
    EXPECT_EQ(result.pointsPerGroup, 13);
    EXPECT_STREQ(result.designation, "E_Uni:0:Art");
    double worst = 0.0;
    int k = 0;
    for (const json& p : reference()["length"]["positions"]) {
        const VerrinVerificationGroup& got = groups[static_cast<std::size_t>(k++)];
        EXPECT_EQ(got.points, 13);
        EXPECT_EQ(got.points2, 13);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(got.centre[i], p["ends"][0]["centre"][i], tolerance);
            EXPECT_NEAR(got.centre2[i], p["ends"][1]["centre"][i], tolerance);
        }
        // The value is the distance between the two fitted centres. The ball's radius does not
        // enter, so the plain tolerance applies, not twice it.
        EXPECT_NEAR(got.value, p["length"].get<double>(), tolerance);
        EXPECT_NEAR(got.error, p["length"].get<double>() - length, tolerance);
        EXPECT_GT(got.uncertainty, 0.002);
        // Safe to take from the library's own error, since the line above has just held it against
        // numpy's.
        if (std::fabs(got.error) > std::fabs(worst)) worst = got.error;
    }
    EXPECT_NEAR(result.figure, worst, tolerance);
}

// The size recording's positions taken as articulations of one sphere are far
// apart: the figure is twice the largest distance from their mean.
TEST(VerificationApi, LocationIsTwiceTheLargestDistanceFromTheMean) {
    const Recording r = sizeRecording();
    // Flattened as x, y, z for each position, so coordinate i of position k is at 3k + i.
    std::vector<double> c;
    for (const json& g : reference()["size"]["groups"]) {
        for (int i = 0; i < 3; ++i) c.push_back(g["centre"][i]);
    }
    double mean[3] = {};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) mean[i] += c[static_cast<std::size_t>(3 * k + i)] / 3.0;
    }
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double d = c[static_cast<std::size_t>(3 * k + i)] - mean[i];
            s += d * d;
        }
        largest = std::max(largest, std::sqrt(s));
    }
    VerrinVerificationResult result;
    ASSERT_EQ(VerrinVerifyLocation(r.readings.data(), r.groups.data(), r.count(), probe().values,
                                   nan, &result, nullptr, 0),
              1);
    EXPECT_EQ(result.good, 1) << result.reasons;
    // The diameter of the sphere about the mean that holds all the centres: a largest distance of
    // 0.01 gives a figure of 0.02. The tolerance is looser than for a centre, as the mean and
    // three centres all enter.
    EXPECT_NEAR(result.figure, 2.0 * largest, 1e-8);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(result.mean[i], mean[i], tolerance);
    EXPECT_STREQ(result.designation, "L_Dia.3x25::Art:Sph");
}

// Recordings that cannot support a test: poor with the reason, and with a
// limit never "conforms".
TEST(VerificationApi, BadSizeRecordingsArePoorWithTheirReason) {
    const Recording full = sizeRecording();
    struct Case {
        const char* what;
        // 59 readings are two full positions of 25 and nine of the third.
        int keep;          // readings kept from the start
        bool onePosition;  // every reading in one group
        double diameter;
        unsigned reason;
    };
    const Case cases[] = {
        {"one position", 75, true, 25.4, VERRIN_VERIFY_TOO_FEW_GROUPS},
        {"nine points in the last position", 59, false, 25.4, VERRIN_VERIFY_TOO_FEW_POINTS},
        {"the certificate of another sphere", 75, false, 30.0, VERRIN_VERIFY_ARTEFACT_CONTRADICTS},
        {"a diameter that is not finite", 75, false, nan, VERRIN_VERIFY_INVALID_INPUT},
    };
    for (const Case& c : cases) {
        Recording r = full;
        // The ends are not cut, because the size test is not given them. Readings and groups must
        // be cut alike.
        r.readings.resize(static_cast<std::size_t>(c.keep));
        r.groups.resize(static_cast<std::size_t>(c.keep));
        if (c.onePosition) r.groups.assign(r.groups.size(), 1);
        VerrinVerificationResult result;
        // A limit of 10 is far above any error here, even the 4.6 or so from the 30.0 certificate.
        // Judged by the numbers alone these recordings would conform, so it is the poor recording
        // that has to prevent it.
        ASSERT_EQ(VerrinVerifyProbingSizeForm(r.readings.data(), r.groups.data(), r.count(),
                                              probe().values, c.diameter, 0.001, 10.0, 10.0,
                                              &result, nullptr, 0),
                  1)
            << c.what;
        EXPECT_EQ(result.good, 0) << c.what;
        // Masked, because a poor recording may have further reasons beside the one expected.
        EXPECT_NE(result.reasons & c.reason, 0u) << c.what << ": " << result.reasons;
        EXPECT_NE(result.decision, VERRIN_CONFORMS) << c.what;
        EXPECT_NE(result.formDecision, VERRIN_CONFORMS) << c.what;
    }
    // A reading that is not finite.
    Recording r = full;
    r.readings[7].angle2 = nan;
    VerrinVerificationResult result;
    ASSERT_EQ(
        VerrinVerifyProbingSizeForm(r.readings.data(), r.groups.data(), r.count(), probe().values,
                                    25.4, 0.001, 10.0, 10.0, &result, nullptr, 0),
        1);
    // Compared whole: with a reading that is not finite nothing is worked out, so no other reason
    // can join. The decision is undecided, since nothing was shown to exceed the limit.
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_INVALID_INPUT);
    EXPECT_EQ(result.decision, VERRIN_UNDECIDED);
}

TEST(VerificationApi, BadLengthAndLocationRecordingsArePoor) {
    const Recording full = lengthRecording();
    VerrinVerificationResult result;
    // One bar position: the first 26 readings.
    ASSERT_EQ(VerrinVerifyLength(full.readings.data(), full.groups.data(), full.ends.data(), 26,
                                 probe().values, 500.0, 0.002, 10.0, &result, nullptr, 0),
              1);
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_TOO_FEW_GROUPS);
    EXPECT_EQ(result.decision, VERRIN_UNDECIDED);
    // A position with one end only.
    Recording r = full;
    // These are the 13 readings at the first end of the first position. Marked 2, they leave that
    // position with 26 readings and no end 1.
    for (std::size_t i = 0; i < 13; ++i) r.ends[i] = 2;
    ASSERT_EQ(VerrinVerifyLength(r.readings.data(), r.groups.data(), r.ends.data(), r.count(),
                                 probe().values, 500.0, 0.002, 10.0, &result, nullptr, 0),
              1);
    EXPECT_NE(result.reasons & VERRIN_VERIFY_MISSING_END, 0u);
    // The calibration of another bar.
    ASSERT_EQ(
        VerrinVerifyLength(full.readings.data(), full.groups.data(), full.ends.data(), full.count(),
                           probe().values, 300.0, 0.002, 10.0, &result, nullptr, 0),
        1);
    // The bar measures about 500, so a calibrated length of 300 must belong to another bar. An
    // error of 200 also exceeds the limit of 10, so the test asks just that the decision is not
    // "conforms".
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_ARTEFACT_CONTRADICTS);
    EXPECT_NE(result.decision, VERRIN_CONFORMS);
    // An end that is neither 1 nor 2.
    r = full;
    // One wrong end number refuses the whole recording. Dropping that reading silently would hide
    // a mistake in the host's labels.
    r.ends[3] = 3;
    ASSERT_EQ(VerrinVerifyLength(r.readings.data(), r.groups.data(), r.ends.data(), r.count(),
                                 probe().values, 500.0, 0.002, 10.0, &result, nullptr, 0),
              1);
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_INVALID_INPUT);

    // Location with two articulations.
    const Recording s = sizeRecording();
    // The arrays hold 75 readings, but the count of 50 ends after the second position, which is
    // too few articulations for the location test.
    ASSERT_EQ(VerrinVerifyLocation(s.readings.data(), s.groups.data(), 50, probe().values, 10.0,
                                   &result, nullptr, 0),
              1);
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_TOO_FEW_GROUPS);
    EXPECT_EQ(result.decision, VERRIN_UNDECIDED);
}

TEST(VerificationApi, NullPointersAndBadCountsReturnZero) {
    const Recording r = sizeRecording();
    VerrinVerificationResult result;
    EXPECT_EQ(VerrinVerifyProbingSizeForm(r.readings.data(), nullptr, r.count(), probe().values,
                                          25.4, 0.001, nan, nan, &result, nullptr, 0),
              0);
    // Even when the call returns 0, the result holds the reason, provided the result pointer
    // itself is not null.
    EXPECT_EQ(result.reasons, VERRIN_VERIFY_INVALID_INPUT);
    EXPECT_EQ(VerrinVerifyProbingSizeForm(r.readings.data(), r.groups.data(), -1, probe().values,
                                          25.4, 0.001, nan, nan, &result, nullptr, 0),
              0);
    EXPECT_EQ(VerrinVerifyLocation(r.readings.data(), r.groups.data(), r.count(), nullptr, nan,
                                   &result, nullptr, 0),
              0);
    EXPECT_EQ(VerrinVerifyLength(r.readings.data(), r.groups.data(), nullptr, r.count(),
                                 probe().values, 500.0, 0.0, nan, nullptr, nullptr, 0),
              0);
    // A capacity of 3 with no array to write to is a contradiction and is refused, whereas null
    // with 0 is the normal way to ask for no groups.
    EXPECT_EQ(VerrinVerifyLocation(r.readings.data(), r.groups.data(), r.count(), probe().values,
                                   nan, &result, nullptr, 3),
              0);
    EXPECT_STREQ(VerrinVerificationReasonCode(VERRIN_VERIFY_MISSING_END), "missing-end");
    // A bit without a meaning gives an empty string, as for the reasons of the uncertainty.
    EXPECT_STREQ(VerrinVerificationReasonCode(0x4000u), "");
}

}  // namespace
}  // namespace verrin_test
