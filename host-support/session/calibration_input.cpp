/*
 * Merges the starting balls of a readings file with those given as options, then checks the whole
 * request and turns it into the input of a calibration. requestFromReadingsFile comes first and
 * resets the request, so target, form, log names and memo have to be set after it and before
 * prepareCalibration. The latter stops at the first problem, cuts the readings to the library's
 * maximum and solves for starting values that were not given. Its input is written only when
 * everything has passed.
 */
#include "session/calibration_input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "session/library_rules.h"
#include "verrin/verrin_check.h"

namespace verrin::tools {

namespace {

// The finite test is for infinity, which would pass the comparison; NaN fails both.
bool positive(double value) { return std::isfinite(value) && value > 0.0; }

// A radius given as a number that is none (only a caller that bypassed the
// parsers can pass one).
std::string radiusProblem(const StartingBall& ball, const char* ballName, const char* option,
                          const char* header, const std::string& source) {
    if (!ball.radius) {
        return fmt::format(
            "no {0} radius: give --{1} R (or X,Y,Z,R with a starting {2}) or a line "
            "'# {1} X Y Z R' in {3}",
            ballName, option, header, source);
    }
    if (!positive(*ball.radius)) {
        return fmt::format("the {} radius must be a positive number, not {}", ballName,
                           *ball.radius);
    }
    return {};
}

// The single-precision list cannot carry every double: one line per reading
// that has a field beyond a float's range.
std::vector<ReadError> beyondSinglePrecision(const CalibrationInput& input) {
    std::vector<ReadError> tooLarge;
    for (std::size_t i = 0; i < input.readings.size(); ++i) {
        const ReadingRecord& r = input.readings[i];
        const double fields[6] = {r.x, r.y, r.z, r.angle1, r.angle2, r.angle3};
        for (const double v : fields) {
            // Written as "fits, go on" so that NaN, for which the comparison is false, is reported
            // along with infinity and values such as 1e39, above the float maximum of about
            // 3.4e38. Values too small for a float pass.
            if (std::fabs(v) <= std::numeric_limits<float>::max()) continue;
            tooLarge.push_back(
                ReadError{input.lineNumbers[i],
                          fmt::format("{} does not fit the list form's single precision", v)});
            // One error per reading, for its first field that does not fit.
            break;
        }
    }
    return tooLarge;
}

}  // namespace

const char* formName(ReadingsForm form) { return form == ReadingsForm::list ? "list" : "array"; }

bool requestFromReadingsFile(std::string source, ReadingsFile file, std::string_view probeOption,
                             std::string_view sphereOption, CalibrationRequest& request,
                             std::string& error) {
    // Clears what an earlier use left behind, also when parsing the balls then fails.
    request = CalibrationRequest{};
    if (!parseStartingBall(probeOption, "probe", file.probe, request.probe, error) ||
        !parseStartingBall(sphereOption, "sphere", file.sphere, request.sphere, error)) {
        return false;
    }
    request.source = std::move(source);
    request.readings = std::move(file.readings);
    request.lineNumbers = std::move(file.lineNumbers);
    request.truthProbe = file.truthProbe;
    request.truthSphere = file.truthSphere;
    return true;
}

// The option wins over the file, as a whole ball or for the radius alone: a file ball 1,2,3,10
// with option "12" becomes 1,2,3,12. Without a file ball, "12" sets the radius and leaves the
// values empty, so the centre has to be solved for later.
bool parseStartingBall(std::string_view option, std::string_view name,
                       const std::optional<BallValues>& fromFile, StartingBall& ball,
                       std::string& error) {
    ball = StartingBall{};
    if (fromFile) {
        ball.values = fromFile;
        ball.radius = fromFile->r;
    }
    if (option.empty()) return true;
    const std::string what = fmt::format("--{}", name);
    if (splitFields(option).size() == 1) {
        double radius = 0.0;
        if (parseNumber(option, radius) != NumberStatus::ok || !(radius > 0.0)) {
            error = fmt::format("{}: the radius R must be a positive number, found \"{}\"", what,
                                option);
            return false;
        }
        ball.radius = radius;
        // Keeps the two copies of the radius equal; prepareCalibration checks ball.radius but
        // passes on ball.values whole, so a stale r here would reach the calibration unnoticed.
        if (ball.values) ball.values->r = radius;
        return true;
    }
    BallValues values{};
    if (!parseBallValues(option, what, values, error)) return false;
    ball.values = values;
    ball.radius = values.r;
    return true;
}

// The request is taken by value because its readings, lines and names are moved out. On failure
// input keeps its former content, and problem holds the message, plus the lines at fault for the
// single-precision refusal.
bool prepareCalibration(CalibrationRequest request, CalibrationInput& input,
                        InputProblem& problem) {
    problem = InputProblem{};
    const std::string& source = request.source;
    // Too few readings first: without them the radii do not matter.
    const int inSource = static_cast<int>(request.readings.size());
    if (inSource < minReadings) {
        problem.message = fmt::format(
            "{} has {} reading{}; a calibration needs at least {}: every probe solve starts "
            "from a closed-form sphere fit, which needs five",
            source, inSource, inSource == 1 ? "" : "s", minReadings);
        return false;
    }
    // The sphere is looked at only when the probe has no problem, so one message is given at a
    // time. Past these checks both radii are set and positive, which the dereferences further down
    // depend on.
    problem.message = radiusProblem(request.probe, "probe-ball", "probe", "offset", source);
    if (problem.message.empty()) {
        problem.message = radiusProblem(request.sphere, "sphere", "sphere", "centre", source);
    }
    if (!problem.message.empty()) return false;
    if (!positive(request.target)) {
        problem.message = fmt::format("--target must be a positive number, not {}", request.target);
        return false;
    }

    CalibrationInput ready;
    // A memo handed in with the request is kept, otherwise a new one is made; the starting solve
    // below uses it and it stays with the input.
    ready.checkMemo =
        request.checkMemo ? std::move(request.checkMemo) : std::make_shared<check::ReadingsMemo>();
    ready.source = source;
    ready.readingsInSource = inSource;
    ready.readings = std::move(request.readings);
    ready.lineNumbers = std::move(request.lineNumbers);
    // Keeps the lines parallel to the readings, as both are indexed together from here on; 0 marks
    // a reading without a known line, and the warning then leaves the line out.
    ready.lineNumbers.resize(ready.readings.size(), 0);
    if (inSource > maxReadings) {
        const int lastLine = ready.lineNumbers[maxReadings - 1];
        ready.warnings.push_back(fmt::format(
            "{} has {} readings; the library uses at most {}, so the calibration runs on the "
            "first {}{}",
            source, inSource, maxReadings, maxReadings,
            lastLine > 0 ? fmt::format(" (up to line {})", lastLine) : std::string()));
        // Cut before the starting solve and the single-precision check, so readings beyond the
        // maximum neither shape the start nor cause a refusal.
        ready.readings.resize(maxReadings);
        ready.lineNumbers.resize(maxReadings);
    }

    // Without starting values, the check's joint solve from a coarse start
    // along the last link's axis provides both; given ones are kept.
    const StartingBall& probe = request.probe;
    const StartingBall& sphere = request.sphere;
    // One given ball is not enough to skip the solve: with only the probe given, both are solved
    // for, but just the sphere's centre is taken from the result. The radii always come from the
    // request.
    if (probe.values && sphere.values) {
        ready.probe = *probe.values;
        ready.sphere = *sphere.values;
    } else {
        double offset[3];
        double centre[3];
        if (!check::checkStartingValues(ready.readings.data(),
                                        static_cast<int>(ready.readings.size()), *probe.radius,
                                        *sphere.radius, offset, centre, ready.checkMemo.get())) {
            problem.message = fmt::format(
                "no starting values given and none found from the readings of {}: give --probe "
                "X,Y,Z,R and --sphere X,Y,Z,R",
                source);
            return false;
        }
        ready.probe = probe.values ? *probe.values
                                   : BallValues{offset[0], offset[1], offset[2], *probe.radius};
        ready.sphere = sphere.values ? *sphere.values
                                     : BallValues{centre[0], centre[1], centre[2], *sphere.radius};
        // Set even when only one of the two balls came from the solve.
        ready.startFromCheck = true;
    }

    if (request.form == ReadingsForm::list) {
        problem.lines = beyondSinglePrecision(ready);
        const std::size_t bad = problem.lines.size();
        if (bad > 0) {
            problem.message = fmt::format(
                "{} reading{} of {} cannot be passed as single precision; use --form array", bad,
                bad == 1 ? "" : "s", source);
            return false;
        }
    }

    ready.truthProbe = request.truthProbe;
    ready.truthSphere = request.truthSphere;
    ready.target = request.target;
    ready.form = request.form;
    // The pairs point into the request, so the names are moved out only after the loop. Lengths
    // are counted in bytes, so a non-ASCII letter in UTF-8 counts more than once.
    for (const auto& [option, name] : {std::pair{"--probe-log", &request.probeLog},
                                       std::pair{"--sphere-log", &request.sphereLog}}) {
        if (name->size() > longestLogFileName) {
            problem.message = fmt::format(
                "{}: the name is {} bytes long; the library takes at most {} and would cut it",
                option, name->size(), longestLogFileName);
            return false;
        }
        // A std::string can carry a NUL, but a C string ends there, and the name would lose its
        // tail.
        if (name->find('\0') != std::string::npos) {
            problem.message = fmt::format("{}: the name holds a NUL byte", option);
            return false;
        }
    }
    ready.probeLog = std::move(request.probeLog);
    ready.sphereLog = std::move(request.sphereLog);
    input = std::move(ready);
    return true;
}

}  // namespace verrin::tools
