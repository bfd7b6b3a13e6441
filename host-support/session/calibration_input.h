// What a host asks of a calibration, and the same checked and made ready for
// the library: the readings cut to the library's 500, starting values for both
// balls (from the check's joint solve where only radii were given), and the
// warnings the operator should see. The verrin command and the Windows host
// both check their input here, so they refuse and warn alike.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/calibration_check.h"
#include "readings/readings_file.h"
#include "verrin/verrin.h"

namespace verrin::tools {

// How the readings reach the library: an array of doubles (KovaVerrinCalibrate)
// or a linked list of floats (KovaSphereCalibrate).
enum class ReadingsForm { array, list };

// "array" or "list", as the reports name the form.
const char* formName(ReadingsForm form);

// What is known of one ball before a run: its radius, and maybe a starting
// centre (the probe's offset, the sphere's centre) with it.
struct StartingBall {
    std::optional<double> radius;
    std::optional<BallValues> values;

    static StartingBall known(const BallValues& values) { return {values.r, values}; }
};

// The option when given (X,Y,Z,R, or R alone for the radius only), else the
// file's header line; a radius alone keeps the file's starting centre. name is
// the ball's option without its dashes ("probe", "sphere"). False with the
// reason in error for an option that is neither form.
bool parseStartingBall(std::string_view option, std::string_view name,
                       const std::optional<BallValues>& fromFile, StartingBall& ball,
                       std::string& error);

struct CalibrationRequest {
    std::string source;  // the readings file as the operator named it, or "digitized"
    std::vector<ReadingRecord> readings;
    std::vector<int> lineNumbers;  // the file line of each reading; empty when there is no file
    StartingBall probe;
    StartingBall sphere;
    std::optional<BallValues> truthProbe;  // known for simulated readings
    std::optional<BallValues> truthSphere;
    double target = 0.005;
    ReadingsForm form = ReadingsForm::array;
    std::string probeLog;  // the library's log files; empty: none set
    std::string sphereLog;
    // What the check worked out from these readings so far (starting values
    // from their optimum); passed on to the input. Null: a new one.
    std::shared_ptr<check::ReadingsMemo> checkMemo;
};

// The request of a readings file: its readings with their lines, its truth,
// and starting values from probeOption / sphereOption over the file's header
// (parseStartingBall; empty options keep the header's). Target, form and log
// names stay at their defaults for the caller. False with the reason in error
// for an option that is neither form. Every program builds its request from a
// file here, so that a file means the same calibration to each.
bool requestFromReadingsFile(std::string source, ReadingsFile file, std::string_view probeOption,
                             std::string_view sphereOption, CalibrationRequest& request,
                             std::string& error);

// A request that passed the checks.
struct CalibrationInput {
    std::string source;
    std::vector<ReadingRecord> readings;  // at most maxReadings
    std::vector<int> lineNumbers;         // one per reading, 0 where there is no file
    int readingsInSource = 0;             // before the cut
    BallValues probe{};                   // the starting values
    BallValues sphere{};
    bool startFromCheck = false;  // some of them came from the check's joint solve
    double armSigma = 0.0;        // the arm's stated repeatability for the check; 0: none
    std::optional<BallValues> truthProbe;
    std::optional<BallValues> truthSphere;
    double target = 0.005;
    ReadingsForm form = ReadingsForm::array;
    std::string probeLog;
    std::string sphereLog;
    std::vector<std::string> warnings;  // the cut to maxReadings
    // Shared by every check of these readings (the starting values, the
    // screening, the report of each run): what depends on the readings and
    // radii alone is worked out once. Never null after prepareCalibration.
    std::shared_ptr<check::ReadingsMemo> checkMemo;
};

// Why a request cannot be calibrated: one message, and for faults of single
// readings their lines (as a readings file's bad lines are given).
struct InputProblem {
    std::string message;
    std::vector<ReadError> lines;
};

// Checks request and fills input from it; false with the problem when it
// cannot be calibrated: too few readings, a ball without a radius, a target
// that is not a positive number, no starting values found for radii alone,
// readings the list form cannot carry.
bool prepareCalibration(CalibrationRequest request, CalibrationInput& input, InputProblem& problem);

}  // namespace verrin::tools
