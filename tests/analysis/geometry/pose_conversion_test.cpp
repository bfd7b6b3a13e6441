// Conversion of 4 x 4 matrices and quaternions into readings: the angles
// must rebuild numpy's rotation, and at gimbal lock follow the documented
// convention (c = 0, a the sum or difference). Through the analysis
// library's C API (VerrinConvertPoses, VerrinRotationToZxzAngles).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/geometry.h"
#include "reference.h"
#include "verrin/verrin_analysis.h"

namespace verrin_test {
namespace {

using nlohmann::json;

// The C API's conversion in the shapes these cases compare.
namespace tools {
using verrin::tools::EulerAngles;
using verrin::tools::Rotation;
using verrin::tools::rotationFromAngles;

// Feeds pose text through the C API and checks the resulting angles by rebuilding the rotation,
// because near the lock different angles can describe nearly the same matrix. The wrappers in
// tools turn C buffers into vectors and expect each call to succeed; the enumerators carry the
// API's own values, so a cast is enough to pass them on. Refused arguments and short buffers are
// tested by calling the API directly, since the wrappers always size their buffers to fit.
enum class PoseFormat { matrix = VERRIN_POSE_MATRIX, quaternion = VERRIN_POSE_QUATERNION };

struct ConvertError {
    int line = 0;
    std::string reason;
};

// readings and lineNumbers run in parallel: lineNumbers[i] is the line of the text that gave
// readings[i]. Rejected lines appear in errors only.
struct ConvertedPoses {
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;
    std::vector<ConvertError> errors;
};

// Counts first (capacities of 0), then converts into buffers of that size.
ConvertedPoses convertPoses(const std::string& text, PoseFormat format) {
    // Value initialisation leaves the pointers null and the capacities 0, which makes the first
    // call a pure count.
    VerrinPoseConversion out{};
    EXPECT_EQ(VerrinConvertPoses(text.data(), text.size(), static_cast<int>(format), &out), 1);
    ConvertedPoses poses;
    poses.readings.resize(static_cast<std::size_t>(out.readingCount));
    poses.lineNumbers.resize(poses.readings.size());
    std::vector<VerrinPoseError> errors(static_cast<std::size_t>(out.errorCount));
    // The struct only borrows these buffers, so the vectors must not be resized between here and
    // the second call.
    out.readings = poses.readings.data();
    // The line buffer is governed by readingCapacity too, so it must be as long as the readings.
    out.lines = poses.lineNumbers.data();
    out.readingCapacity = out.readingCount;
    out.errors = errors.data();
    out.errorCapacity = out.errorCount;
    EXPECT_EQ(VerrinConvertPoses(text.data(), text.size(), static_cast<int>(format), &out), 1);
    // The second call overwrites the counts; the same text must give the same number of readings.
    EXPECT_EQ(out.readingCount, static_cast<int>(poses.readings.size()));
    for (const VerrinPoseError& e : errors) poses.errors.push_back(ConvertError{e.line, e.reason});
    return poses;
}

EulerAngles zxzAngles(const Rotation& r) {
    // Passes the matrix as nine consecutive doubles, row by row.
    double angles[3] = {};
    EXPECT_EQ(VerrinRotationToZxzAngles(&r.m[0][0], angles), 1);
    return EulerAngles{angles[0], angles[1], angles[2]};
}
}  // namespace tools

// Seventeen significant digits bring a double back from text unchanged, which the exact position
// checks in expectRebuilds depend on.
std::string lineOf(const json& numbers) {
    std::string line;
    for (const json& v : numbers)
        line += fmt::format("{}{:.17g}", line.empty() ? "" : " ", v.get<double>());
    return line + "\n";
}

void expectRebuilds(const ReadingRecord& r, const json& c) {
    const tools::Rotation rot = tools::rotationFromAngles(r.angle1, r.angle2, r.angle3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // The reference rotation is a flat list of nine, row by row: entry (1, 2) is at index
            // 5.
            EXPECT_NEAR(rot.m[i][j], c["rotation"][3 * i + j].get<double>(), 1e-13) << i << j;
        }
    }
    // Positions must pass through without any arithmetic, hence exact equality. Matrix poses are
    // compared with the quaternion's first three numbers as well, so both forms must carry the
    // same position.
    EXPECT_EQ(r.x, c["quaternion"][0].get<double>());
    EXPECT_EQ(r.y, c["quaternion"][1].get<double>());
    EXPECT_EQ(r.z, c["quaternion"][2].get<double>());
    // The second angle lies in [0, 180], the other two in (-180, 180]: a half turn is reported as
    // 180, never -180.
    EXPECT_GE(r.angle2, 0.0);
    EXPECT_LE(r.angle2, 180.0);
    EXPECT_GT(r.angle1, -180.0);
    EXPECT_LE(r.angle1, 180.0);
    EXPECT_GT(r.angle3, -180.0);
    EXPECT_LE(r.angle3, 180.0);
    // Only some cases list expected angles; the others are judged by the rebuilt rotation alone.
    if (c.contains("angles")) {
        EXPECT_NEAR(r.angle1, c["angles"][0].get<double>(), 1e-9);
        EXPECT_NEAR(r.angle2, c["angles"][1].get<double>(), 1e-9);
        EXPECT_NEAR(r.angle3, c["angles"][2].get<double>(), 1e-9);
    }
}

TEST(PoseConversion, MatricesAndQuaternionsRebuildTheRotation) {
    const json& cases = coneSeatReference()["conversions"];
    ASSERT_GE(cases.size(), 20u);
    for (const auto& [format, key] : {std::pair{tools::PoseFormat::matrix, "matrix"},
                                      std::pair{tools::PoseFormat::quaternion, "quaternion"}}) {
        std::string text = "# poses\n";
        for (const json& c : cases) text += lineOf(c[key]);
        const tools::ConvertedPoses poses = tools::convertPoses(text, format);
        ASSERT_TRUE(poses.errors.empty()) << key << ": " << poses.errors[0].reason;
        ASSERT_EQ(poses.readings.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(fmt::format("{}: {}", key, cases[i]["name"].get<std::string>()));
            expectRebuilds(poses.readings[i], cases[i]);
            EXPECT_EQ(poses.lineNumbers[i], static_cast<int>(i) + 2);
        }
    }
}

// Files give a matrix to a fixed number of decimals: an absolute error in
// every entry. A hair from the lock the third column and row are then mostly
// rounding, and a + c taken from them alone would be off by the rounding over
// sin b; the angles must still rebuild the matrix to about its rounding.
TEST(PoseConversion, RoundedMatricesNearTheLockStillRebuild) {
    int nearLock = 0;
    for (const json& c : coneSeatReference()["conversions"]) {
        const std::string name = c["name"];
        // rfind from position 0 is a prefix test: only names starting with "near lock" go on.
        if (name.rfind("near lock", 0) != 0) continue;
        ++nearLock;
        SCOPED_TRACE(name);
        std::string line;
        double rounded[16];
        for (int k = 0; k < 16; ++k) {
            // Ten decimals put an error of up to 5e-11 on each entry. The rebuilt matrix is held
            // to these rounded values, which are what the converter saw, within 1e-9.
            const std::string field = fmt::format("{:.10f}", c["matrix"][k].get<double>());
            rounded[k] = std::stod(field);
            line += field + " ";
        }
        const tools::ConvertedPoses poses =
            tools::convertPoses(line + "\n", tools::PoseFormat::matrix);
        ASSERT_EQ(poses.readings.size(), 1u);
        const ReadingRecord& r = poses.readings[0];
        const tools::Rotation rot = tools::rotationFromAngles(r.angle1, r.angle2, r.angle3);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(rot.m[i][j], rounded[4 * i + j], 1e-9) << i << j;
        }
    }
    // Without this count, renamed cases would let the test pass with nothing checked.
    EXPECT_EQ(nearLock, 3);
}

// Every angle triple away from the lock comes back as itself.
TEST(PoseConversion, AnglesRoundTrip) {
    for (double a : {-179.0, -90.0, 0.0, 45.0, 179.5}) {
        // 1e-3 and 179.999 sit a thousandth of a degree from the two locks, at 0 and 180.
        for (double b : {1e-3, 0.5, 30.0, 90.0, 150.0, 179.999}) {
            for (double c : {-135.0, 0.0, 10.0, 180.0}) {
                const tools::EulerAngles e = tools::zxzAngles(tools::rotationFromAngles(a, b, c));
                EXPECT_NEAR(e.second, b, 1e-9);
                // Looser than for the second angle: the first and third are recovered through sin
                // b, and at b = 1e-3 degrees its reciprocal magnifies rounding some 57 000 times.
                EXPECT_NEAR(e.first, a, 1e-6) << a << " " << b << " " << c;
                // Compared modulo a full turn, since rounding may bring 180 back as just above
                // -180, a difference of nearly -360 that remainder reduces to about 0.
                EXPECT_NEAR(std::remainder(e.third - c, 360.0), 0.0, 1e-6)
                    << a << " " << b << " " << c;
            }
        }
    }
}

TEST(PoseConversion, BadLinesAreReportedWithTheirLine) {
    struct Case {
        tools::PoseFormat format;
        const char* line;
        const char* reason;  // part of the reason
    };
    // Each line breaks one rule. The matrix with -1 has orthonormal rows but determinant -1, and a
    // quaternion of norm 2 is refused, not rescaled.
    const Case cases[] = {
        {tools::PoseFormat::matrix, "1 0 0 0  0 1 0 0  0 0 1 0", "expected 16 numbers"},
        {tools::PoseFormat::matrix, "2 0 0 0  0 1 0 0  0 0 1 0  0 0 0 1", "not a rotation"},
        {tools::PoseFormat::matrix, "1 0 0 0  0 1 0 0  0 0 -1 0  0 0 0 1", "reflection"},
        {tools::PoseFormat::matrix, "1 0 0 0  0 1 0 0  0 0 1 0  0 0 1 1", "last row"},
        {tools::PoseFormat::matrix, "1 0 0 nan  0 1 0 0  0 0 1 0  0 0 0 1", "not finite"},
        {tools::PoseFormat::quaternion, "1 2 3 0 0 0 0", "norm"},
        {tools::PoseFormat::quaternion, "1 2 3 0 0 0 2", "norm"},
        {tools::PoseFormat::quaternion, "1 2 3 0 0 x 1", "not a number"},
        {tools::PoseFormat::quaternion, "1 2 3 0 0 1", "expected 7 numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The header and the blank line both count, which puts the bad line at 3. It also keeps
        // the line holding "x" from being the first, where words may be column names.
        const std::string text = std::string("# header\n\n") + c.line + "\n";
        const tools::ConvertedPoses poses = tools::convertPoses(text, c.format);
        // One bad line gives one error and no reading, not even a partial one.
        ASSERT_EQ(poses.errors.size(), 1u);
        EXPECT_EQ(poses.errors[0].line, 3);
        EXPECT_NE(poses.errors[0].reason.find(c.reason), std::string::npos)
            << poses.errors[0].reason;
        EXPECT_TRUE(poses.readings.empty());
    }
}

// The skipped names must not be reported as an error. The scalar part comes last, so 0 0 0 1 is
// the identity and its second angle is 0.
TEST(PoseConversion, ColumnNamesOnTheFirstLineAreSkipped) {
    const tools::ConvertedPoses poses =
        tools::convertPoses("x y z qx qy qz qw\n1 2 3 0 0 0 1\n", tools::PoseFormat::quaternion);
    ASSERT_TRUE(poses.errors.empty());
    ASSERT_EQ(poses.readings.size(), 1u);
    EXPECT_EQ(poses.readings[0].x, 1.0);
    EXPECT_EQ(poses.readings[0].angle2, 0.0);
}

}  // namespace
}  // namespace verrin_test

namespace verrin_test {
namespace {

// What the C API does with arguments it cannot use: no crash, 0, counts of 0.
TEST(PoseConversionApi, RefusesUnusableArguments) {
    const std::string text = "1 2 3 0 0 0 1\n";
    ReadingRecord reading{};
    struct Case {
        const char* name;
        const char* text;
        std::size_t length;
        int format;
        ReadingRecord* readings;
        int readingCapacity;
        int errorCapacity;
    };
    // Each row spoils one argument and leaves the rest usable. In the last, out.errors stays null
    // while errorCapacity claims room for 2.
    const Case cases[] = {
        {"null text with a length", nullptr, 5, VERRIN_POSE_QUATERNION, &reading, 1, 0},
        {"unknown format", text.c_str(), text.size(), 7, &reading, 1, 0},
        {"negative capacity", text.c_str(), text.size(), VERRIN_POSE_QUATERNION, &reading, -1, 0},
        {"no buffer for readings", text.c_str(), text.size(), VERRIN_POSE_QUATERNION, nullptr, 1,
         0},
        {"no buffer for errors", text.c_str(), text.size(), VERRIN_POSE_QUATERNION, &reading, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VerrinPoseConversion out{};
        out.readings = c.readings;
        out.readingCapacity = c.readingCapacity;
        out.errorCapacity = c.errorCapacity;
        // Starting from 99 shows that a refused call writes the zeros itself.
        out.readingCount = out.errorCount = 99;
        EXPECT_EQ(VerrinConvertPoses(c.text, c.length, c.format, &out), 0);
        EXPECT_EQ(out.readingCount, 0);
        EXPECT_EQ(out.errorCount, 0);
    }
    EXPECT_EQ(VerrinConvertPoses(text.c_str(), text.size(), VERRIN_POSE_QUATERNION, nullptr), 0);
    double angles[3] = {};
    // A single NaN in the last entry is enough for a refusal; the angles start at 0, so the NaN
    // found in them was written by the call.
    const double bad[9] = {1, 0, 0, 0, 1, 0, 0, 0, std::nan("")};
    EXPECT_EQ(VerrinRotationToZxzAngles(bad, angles), 0);
    EXPECT_TRUE(std::isnan(angles[0]) && std::isnan(angles[2]));
    EXPECT_EQ(VerrinRotationToZxzAngles(nullptr, angles), 0);
}

// Buffers smaller than what was found: the counts say how many there are,
// only the capacity is written, and nothing beyond it.
TEST(PoseConversionApi, CountsBeyondTheCapacity) {
    const std::string text = "1 2 3 0 0 0 1\n4 5 6 0 0 0 1\n1 2 3 0 0 0 5\n7 8 9 0 0 0 1\n";
    ReadingRecord readings[2] = {};
    int lines[2] = {};
    VerrinPoseError error{};
    VerrinPoseConversion out{};
    out.readings = readings;
    out.lines = lines;
    // The arrays hold two elements but only one is declared, which leaves the second as a guard
    // inside valid memory.
    out.readingCapacity = 1;
    out.errors = &error;
    out.errorCapacity = 1;
    // A marker that no pose in the text would produce; it must survive the call.
    readings[1].x = -1.0;
    ASSERT_EQ(VerrinConvertPoses(text.data(), text.size(), VERRIN_POSE_QUATERNION, &out), 1);
    // Counts all three good poses although one was stored, so a caller can tell that its buffer
    // was too small.
    EXPECT_EQ(out.readingCount, 3);
    EXPECT_EQ(out.errorCount, 1);
    EXPECT_EQ(readings[0].x, 1.0);
    EXPECT_EQ(lines[0], 1);
    EXPECT_EQ(readings[1].x, -1.0);
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(std::string(error.reason).find("norm"), std::string::npos) << error.reason;
}

}  // namespace
}  // namespace verrin_test
