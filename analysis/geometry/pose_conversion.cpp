/*
 * Reads poses line by line, checks that each one holds a proper rotation, and turns it into a
 * position with three angles. convertPoses drives the work: it splits and parses a line, builds a
 * Rotation from the matrix block or the normalised quaternion, and hands it to readingOf, which
 * gets the angles from zxzAngles. A bad line adds one error and the loop goes on, so a single run
 * reports the faults of the whole text.
 */
#include "geometry/pose_conversion.h"

#include <charconv>
#include <cmath>
#include <string>

#include "text/number_fields.h"

namespace verrin::tools {

namespace {

constexpr double degreesPerRadian = 57.29577951308232;

// An angle in degrees brought into (-180, 180].
double wrapped(double degrees) {
    // remainder gives -180 to 180 with both ends possible: 190 becomes -170, and 540 becomes -180,
    // which the next line moves to 180.
    double a = std::remainder(degrees, 360.0);
    if (a <= -180.0) a += 360.0;
    return a;
}

// v as printf's %.<precision>g writes it, whatever the C library or locale.
std::string general(double v, int precision) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision);
    return std::string(text, result.ptr);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Why r is not a rotation, or empty.
std::string notARotation(const Rotation& r) {
    double worst = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += r.m[k][i] * r.m[k][j];
            worst = std::fmax(worst, std::fabs(dot - (i == j ? 1.0 : 0.0)));
        }
    }
    if (!(worst <= rotationTolerance)) {
        return "the top-left 3 x 3 block is not a rotation (R^T R is " + general(worst, 2) +
               " from I)";
    }
    const Vec3 x{r.m[0][0], r.m[1][0], r.m[2][0]};
    const Vec3 y{r.m[0][1], r.m[1][1], r.m[2][1]};
    const Vec3 z{r.m[0][2], r.m[1][2], r.m[2][2]};
    // Orthonormal columns alone do not make a rotation: diag(1, 1, -1) passes the test above, but
    // its triple product is -1.
    if (!(dot(cross(x, y), z) > 0.0)) return "the top-left 3 x 3 block is a reflection (det < 0)";
    return {};
}

ReadingRecord readingOf(Vec3 position, const Rotation& r) {
    const EulerAngles a = zxzAngles(r);
    return ReadingRecord{position.x, position.y, position.z, a.first, a.second, a.third};
}

}  // namespace

EulerAngles zxzAngles(const Rotation& r) {
    const auto& m = r.m;
    // R = Rz(a) Rx(b) Rz(c): third column (sa sb, -ca sb, cb), third row
    // (sb sc, sb cc, cb); the top-left block gives cos and sin of a + c scaled
    // by 1 + cb, and of a - c scaled by 1 - cb.
    const double sb = 0.5 * (std::hypot(m[0][2], m[1][2]) + std::hypot(m[2][0], m[2][1]));
    const double cb = m[2][2];
    const double sum = std::atan2(m[1][0] - m[0][1], m[0][0] + m[1][1]);
    const double difference = std::atan2(m[1][0] + m[0][1], m[0][0] - m[1][1]);
    EulerAngles angles;
    angles.second = std::atan2(sb, cb) * degreesPerRadian;
    if (sb <= gimbalLockSine) {
        // sum is well scaled at b = 0 and difference at b = 180, so the sign of cb picks the
        // usable one. atan2 can return -180 for a negative zero, which wrapped turns into 180.
        angles.first = wrapped((cb >= 0.0 ? sum : difference) * degreesPerRadian);
        angles.third = 0.0;
        return angles;
    }
    const double a = std::atan2(m[0][2], -m[1][2]);
    // Near the lock a is poorly determined, but c is taken relative to it, so the error cancels in
    // the rebuilt matrix: with a sum of 50, an a of 31 instead of 30 gives a c of 19 instead of
    // 20.
    const double c = cb >= 0.0 ? sum - a : a - difference;
    angles.first = wrapped(a * degreesPerRadian);
    // Subtracting two atan2 results can leave the range: a sum of 170 and an a of -170 give 340,
    // wrapped to -20.
    angles.third = wrapped(c * degreesPerRadian);
    return angles;
}

// Needs a unit quaternion; with another norm the result is not a rotation. q and -q give the same
// matrix, since every term is a product of two components. For z = w = sqrt(0.5) the first column
// is (0, 1, 0), a quarter turn taking X to Y.
Rotation rotationFromQuaternion(double x, double y, double z, double w) {
    Rotation r;
    r.m[0][0] = 1.0 - 2.0 * (y * y + z * z);
    r.m[0][1] = 2.0 * (x * y - z * w);
    r.m[0][2] = 2.0 * (x * z + y * w);
    r.m[1][0] = 2.0 * (x * y + z * w);
    r.m[1][1] = 1.0 - 2.0 * (x * x + z * z);
    r.m[1][2] = 2.0 * (y * z - x * w);
    r.m[2][0] = 2.0 * (x * z - y * w);
    r.m[2][1] = 2.0 * (y * z + x * w);
    r.m[2][2] = 1.0 - 2.0 * (x * x + y * y);
    return r;
}

ConvertedPoses convertPoses(std::string_view text, PoseFormat format) {
    ConvertedPoses out;
    const std::size_t expected = format == PoseFormat::matrix ? 16 : 7;
    int number = 0;
    bool seenData = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Counted before the skips below, so reported numbers match the lines of the text, blank
        // and comment lines included.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        const std::vector<std::string_view> fields = splitFields(line);
        std::vector<double> values(fields.size(), 0.0);
        std::string reason;
        bool names = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const NumberStatus status = parseNumber(fields[i], values[i]);
            // One numeric, non-finite or empty field is enough to make the line data: "x,y,5" is
            // reported as an error, not skipped as column names.
            if (status != NumberStatus::notANumber || fields[i].empty()) names = false;
            if (reason.empty() && status == NumberStatus::notANumber) {
                reason = "field " + std::to_string(i + 1) + " is not a number";
            } else if (reason.empty() && status == NumberStatus::notFinite) {
                reason = "field " + std::to_string(i + 1) + " is not finite";
            }
        }
        const bool first = !seenData;
        seenData = true;
        // Tested before the field count, so a heading may have any number of columns. Only the
        // first line that is neither blank nor a comment qualifies; a later line of names is an
        // error.
        if (first && names) continue;
        // This must come before the values are used: the fixed indices below, up to 15 for a
        // matrix and 6 for a quaternion, rely on it.
        if (fields.size() != expected) {
            out.errors.push_back(
                ConvertError{number, "expected " + std::to_string(expected) + " numbers (" +
                                         (format == PoseFormat::matrix ? "a 4 x 4 matrix row by row"
                                                                       : "x y z qx qy qz qw") +
                                         "), found " + std::to_string(fields.size())});
            continue;
        }
        if (!reason.empty()) {
            out.errors.push_back(ConvertError{number, reason});
            continue;
        }
        Rotation r;
        Vec3 position;
        if (format == PoseFormat::matrix) {
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) r.m[i][j] = values[static_cast<std::size_t>(4 * i + j)];
            }
            position = Vec3{values[3], values[7], values[11]};
            const double bottom =
                std::fmax(std::fmax(std::fabs(values[12]), std::fabs(values[13])),
                          std::fmax(std::fabs(values[14]), std::fabs(values[15] - 1.0)));
            // A matrix written column by column has its translation in values 12 to 14 and is
            // refused here once a component exceeds the tolerance.
            if (!(bottom <= rotationTolerance)) {
                out.errors.push_back(ConvertError{number, "the last row is not 0 0 0 1"});
                continue;
            }
            reason = notARotation(r);
        } else {
            position = Vec3{values[0], values[1], values[2]};
            const double norm = std::sqrt(values[3] * values[3] + values[4] * values[4] +
                                          values[5] * values[5] + values[6] * values[6]);
            // A norm of 1.0004 is accepted and divided out below; 1.002 is refused.
            if (!(std::fabs(norm - 1.0) <= quaternionNormTolerance)) {
                reason = "the quaternion's norm is " + general(norm, 6) + ", not 1";
            } else {
                r = rotationFromQuaternion(values[3] / norm, values[4] / norm, values[5] / norm,
                                           values[6] / norm);
            }
        }
        if (!reason.empty()) {
            out.errors.push_back(ConvertError{number, reason});
            continue;
        }
        // Both lists grow together, so lineNumbers[i] is the source line of readings[i].
        out.readings.push_back(readingOf(position, r));
        out.lineNumbers.push_back(number);
    }
    return out;
}

}  // namespace verrin::tools
