// The angle convention verrin.h states, held against both libraries from the
// outside: readings made with R = Rz(angle1) Rx(angle2) Rz(angle3) (angles in
// degrees) and ball centre R p + t, written out here from the statement alone,
// calibrate to exactly the offset and centre they were made with; and the
// analysis library's rotation-to-angles conversion gives back angles of that
// same product. A library that took another order of the axes, the inverse
// rotation or radians would leave residuals of millimetres.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "support/calibration_runner.h"
#include "verrin/verrin.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

constexpr double degree = 3.14159265358979323846 / 180.0;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    return m;
}

Matrix aboutZ(double angle) {
    const double c = std::cos(angle * degree), s = std::sin(angle * degree);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

Matrix aboutX(double angle) {
    const double c = std::cos(angle * degree), s = std::sin(angle * degree);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// The header's statement, R = Rz(a) Rx(b) Rz(c).
Matrix rotation(double a, double b, double c) {
    return multiply(multiply(aboutZ(a), aboutX(b)), aboutZ(c));
}

struct ConventionCase {
    const char* name;
    double probe[3];   // p, in the last link's frame
    double sphere[3];  // the sphere centre
};

const ConventionCase conventionCases[] = {
    {"straight", {0.0, 0.0, 150.0}, {300.0, 200.0, -100.0}},
    {"bent", {25.0, -40.0, 120.0}, {-50.0, 10.0, 80.0}},
};

class Convention : public ::testing::TestWithParam<ConventionCase> {};

// Readings whose ball centres R p + t lie on the sphere of radius
// sphereR + ballR about the centre, touching it from many directions.
TEST_P(Convention, ReadingsOfTheStatedConventionCalibrateExactly) {
    const ConventionCase& c = GetParam();
    const double ballR = 1.5, sphereR = 6.35, reach = ballR + sphereR;
    std::vector<ReadingRecord> readings;
    for (int i = 0; i < 48; ++i) {
        // Angles spread over their ranges; touch directions over a hemisphere
        // and a band below it.
        const double a = -170.0 + 7.3 * i, b = 15.0 + 3.1 * (i % 50), g = 100.0 - 9.7 * i;
        const double azimuth = 37.0 * i * degree, elevation = (70.0 - 2.5 * i) * degree;
        const double touch[3] = {std::cos(elevation) * std::cos(azimuth),
                                 std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
        const Matrix r = rotation(a, b, g);
        ReadingRecord reading{};
        double t[3];
        for (int k = 0; k < 3; ++k) {
            const double rp = r[k][0] * c.probe[0] + r[k][1] * c.probe[1] + r[k][2] * c.probe[2];
            t[k] = c.sphere[k] + reach * touch[k] - rp;  // ball centre = R p + t
        }
        reading.x = t[0];
        reading.y = t[1];
        reading.z = t[2];
        reading.angle1 = a;
        reading.angle2 = b;
        reading.angle3 = g;
        readings.push_back(reading);
    }
    KovaSetTargetAccuracy(1e-9);
    const BallValues probe{c.probe[0] + 2.0, c.probe[1] - 1.5, c.probe[2] + 1.0, ballR};
    const BallValues sphere{c.sphere[0] - 1.0, c.sphere[1] + 2.0, c.sphere[2] + 1.5, sphereR};
    ASSERT_TRUE(calibrateArray(readings, probe, sphere));
    const Results results = readResults();
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(results.probe[k], c.probe[k], 1e-6) << k;
        EXPECT_NEAR(results.sphere[k], c.sphere[k], 1e-6) << k;
    }
    EXPECT_GE(results.probeTwoSigma, 0.0);
    EXPECT_LT(results.probeTwoSigma, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Offsets, Convention, ::testing::ValuesIn(conventionCases),
                         [](const ::testing::TestParamInfo<ConventionCase>& param) {
                             return std::string(param.param.name);
                         });

// The analysis library's angles of a rotation rebuild it by the same product.
TEST(ConventionAngles, TheAnalysisLibrarysAnglesRebuildTheRotation) {
    const double cases[][3] = {{30, 45, 60}, {-120, 10, 170}, {179, 179, -33}, {5, 90, -90}};
    for (const auto& angles : cases) {
        const Matrix r = rotation(angles[0], angles[1], angles[2]);
        double rowByRow[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) rowByRow[3 * i + j] = r[i][j];
        double back[3];
        ASSERT_EQ(VerrinRotationToZxzAngles(rowByRow, back), 1);
        const Matrix again = rotation(back[0], back[1], back[2]);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(again[i][j], r[i][j], 1e-12)
                    << angles[0] << " " << angles[1] << " " << angles[2] << " [" << i << "][" << j
                    << "]";
        EXPECT_NEAR(back[1], angles[1], 1e-9);  // b in [0, 180] is unique
    }
}

}  // namespace
}  // namespace verrin_test
