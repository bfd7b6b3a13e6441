// Fuzz target: the readings-file reader of the programs, on arbitrary bytes.
// Beyond not crashing, what it reads must hold together: every reading finite
// and tied to a line of the text, starting values with a positive radius,
// errors in line order, and a reading written back out with full precision
// reads back to the same bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "readings/readings_file.h"

namespace {

using namespace verrin::tools;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "readings_file_fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkBall(const std::optional<BallValues>& ball) {
    if (!ball) return;
    check(std::isfinite(ball->x) && std::isfinite(ball->y) && std::isfinite(ball->z),
          "starting values not finite");
    check(std::isfinite(ball->r) && ball->r > 0.0, "radius not positive and finite");
    check(std::fabs(ball->x) <= largestCoordinate && std::fabs(ball->y) <= largestCoordinate &&
              std::fabs(ball->z) <= largestCoordinate && ball->r <= largestCoordinate,
          "starting values outside the range");
}

// Lines end at LF, at CR LF and at a CR alone, as the reader takes them.
int countLines(std::string_view text) {
    int lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        ++lines;
        if (end == std::string_view::npos) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

std::string formatted(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ReadingsFile file = parseReadings(text);
    const int lines = countLines(text);

    check(file.readings.size() == file.lineNumbers.size(), "a reading without its line");
    int previous = 0;
    for (std::size_t i = 0; i < file.readings.size(); ++i) {
        const ReadingRecord& r = file.readings[i];
        check(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z) &&
                  std::isfinite(r.angle1) && std::isfinite(r.angle2) && std::isfinite(r.angle3),
              "a reading that is not finite");
        check(std::fabs(r.x) <= largestCoordinate && std::fabs(r.y) <= largestCoordinate &&
                  std::fabs(r.z) <= largestCoordinate && std::fabs(r.angle1) <= largestAngle &&
                  std::fabs(r.angle2) <= largestAngle && std::fabs(r.angle3) <= largestAngle,
              "a reading outside the range");
        check(file.lineNumbers[i] > previous && file.lineNumbers[i] <= lines,
              "reading line numbers out of order or beyond the text");
        previous = file.lineNumbers[i];
    }
    previous = 0;
    for (const ReadError& error : file.errors) {
        // Line 0: the whole file is refused (UTF-16, NUL bytes, too large),
        // and nothing else of it is reported or kept.
        if (error.line == 0) {
            check(file.errors.size() == 1 && file.readings.empty(),
                  "a refused file with readings or other errors");
            check(!error.reason.empty(), "an error without a reason");
            continue;
        }
        check(error.line >= previous && error.line <= lines,
              "error line numbers out of order or beyond the text");
        check(!error.reason.empty(), "an error without a reason");
        previous = error.line;
    }
    checkBall(file.probe);
    checkBall(file.sphere);
    checkBall(file.truthProbe);
    checkBall(file.truthSphere);

    // What was read, written back out, reads back the same.
    if (file.errors.empty() && !file.readings.empty()) {
        std::string again;
        for (const ReadingRecord& r : file.readings) {
            again += formatted(r.x) + "," + formatted(r.y) + "," + formatted(r.z) + "," +
                     formatted(r.angle1) + "," + formatted(r.angle2) + "," + formatted(r.angle3) +
                     "\n";
        }
        const ReadingsFile reread = parseReadings(again);
        check(reread.errors.empty(), "readings written back out are refused");
        check(reread.readings.size() == file.readings.size(), "readings written back out lost");
        for (std::size_t i = 0; i < file.readings.size(); ++i) {
            const ReadingRecord& a = file.readings[i];
            const ReadingRecord& b = reread.readings[i];
            check(sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) &&
                      sameBits(a.angle1, b.angle1) && sameBits(a.angle2, b.angle2) &&
                      sameBits(a.angle3, b.angle3),
                  "a reading written back out reads back different");
        }
    }

    // The pieces on their own: the whole text as one field and as ball values.
    double value = 0.0;
    const NumberStatus status = parseNumber(text, value);
    if (status == NumberStatus::ok) {
        check(std::isfinite(value), "parseNumber accepted a value that is not finite");
    }
    BallValues ball{};
    std::string reason;
    if (parseBallValues(text, "probe", ball, reason)) {
        checkBall(ball);
    } else {
        check(!reason.empty(), "parseBallValues refused without a reason");
    }
    return 0;
}
