// The calibration session of both hosts without a terminal or a window: the
// checks of its input, runs of the library through the export table, abort
// from the poll callback, a second run without outliers, restart.
#include "session/calibration_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "linked_library.h"
#include "readings/reading_nodes.h"
#include "readings/readings_file.h"
#include "session/calibration_input.h"
#include "simulation/simulator.h"
#include "support/host_events.h"
#include "support/scratch_folder.h"

namespace {

using namespace verrin::tools;

// Takes readings from request to report: prepareCalibration() turns a CalibrationRequest into a
// checked CalibrationInput or an InputProblem, and CalibrationSession runs that input through the
// export table library() returns. A run goes through start, wait and report; restart and the
// second run without outliers need a finished run before them. The readings come from the
// simulator, whose truth is known, or from the sample file, altered so that the run is long enough
// to be stopped. Results are held against that truth, against a direct call of the library, or
// exactly against an earlier run.
const LibraryExports& library() { return verrin::cli::linkedLibraryExports(); }

Simulation simulated(int count, std::uint64_t seed, int outliers = 0) {
    SimulationSettings settings;
    settings.count = count;
    settings.seed = seed;
    settings.outliers = outliers;
    // Set even when no outliers are asked for. With one outlier, 0.3 is three times the target of
    // 0.1 used by the second-run test.
    settings.outlierSize = 0.3;
    return simulate(settings);
}

// The simulation as a file of it would give it: readings from line 11 on.
constexpr int firstLine = 11;
CalibrationRequest requestFor(const Simulation& simulation, double target = 0.05) {
    CalibrationRequest request;
    request.source = "simulated.csv";
    for (const SimulatedTouch& touch : simulation.touches) {
        request.lineNumbers.push_back(firstLine + static_cast<int>(request.readings.size()));
        request.readings.push_back(touch.reading);
    }
    // Both balls start with full values. Tests of a radius alone reset only the values afterwards,
    // which leaves the radius in place.
    request.probe = StartingBall::known(simulation.startProbe);
    request.sphere = StartingBall::known(simulation.startSphere);
    request.truthProbe = simulation.truth.probe;
    request.truthSphere = simulation.truth.sphere;
    request.target = target;
    return request;
}

CalibrationInput prepared(CalibrationRequest request) {
    CalibrationInput input;
    InputProblem problem;
    // A refusal is recorded as a failure with its message but does not stop the test, so the
    // caller then goes on with whatever the input holds.
    EXPECT_TRUE(prepareCalibration(std::move(request), input, problem)) << problem.message;
    return input;
}

// The sample with one reading 50 off and a target loose enough that the main
// solves run to their time limits: a run of minutes, unless it is stopped.
CalibrationInput slowInput() {
    ReadingsFile file = readReadingsFile(SAMPLE_READINGS);
    EXPECT_TRUE(file.errors.empty());
    for (ReadingRecord& r : file.readings) {
        // The reading is picked by its exact y value. If the sample no longer held that number,
        // nothing would be spoiled and the run could end before a test gets to stop it.
        if (r.y == 50.451248) r.y = 0.0;
    }
    CalibrationRequest request;
    request.source = "slow.csv";
    request.readings = file.readings;
    request.lineNumbers = file.lineNumbers;
    request.probe = StartingBall::known(*file.probe);
    request.sphere = StartingBall::known(*file.sphere);
    request.target = 0.5;
    return prepared(std::move(request));
}

// Compares exactly, with no tolerance: a NaN coordinate makes two runs differ, even a run and its
// own copy. Of the fit figures only two for each ball are compared. Two missing twoSigma values
// count as equal.
bool sameBits(const CalibrationValues& a, const CalibrationValues& b) {
    for (int k = 0; k < 3; ++k) {
        if (a.probe[k] != b.probe[k] || a.sphere[k] != b.sphere[k]) return false;
    }
    return a.probeFit.twoSigma == b.probeFit.twoSigma &&
           a.probeFit.maxAdjust == b.probeFit.maxAdjust &&
           a.sphereFit.twoSigma == b.sphereFit.twoSigma &&
           a.sphereFit.minError == b.sphereFit.minError;
}

// ---------------------------------------------------------------------------
// The input's checks
// ---------------------------------------------------------------------------

TEST(CalibrationInput, RefusesWhatCannotBeCalibrated) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        // Each change is applied to a new request that is otherwise accepted, so the refusal can
        // only come from what the row altered.
        std::function<void(CalibrationRequest&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"four readings", [](CalibrationRequest& r) { r.readings.resize(4); },
         "simulated.csv has 4 readings; a calibration needs at least 5"},
        {"no readings", [](CalibrationRequest& r) { r.readings.clear(); }, "has 0 readings"},
        {"no probe radius", [](CalibrationRequest& r) { r.probe = {}; },
         "no probe-ball radius: give --probe R (or X,Y,Z,R with a starting offset) or a line "
         "'# probe X Y Z R' in simulated.csv"},
        {"no sphere radius", [](CalibrationRequest& r) { r.sphere = {}; },
         "no sphere radius: give --sphere R (or X,Y,Z,R with a starting centre)"},
        {"probe radius zero", [](CalibrationRequest& r) { r.probe.radius = 0.0; },
         "the probe-ball radius must be a positive number, not 0"},
        {"sphere radius not a number", [nan](CalibrationRequest& r) { r.sphere.radius = nan; },
         "the sphere radius must be a positive number"},
        {"target zero", [](CalibrationRequest& r) { r.target = 0.0; },
         "--target must be a positive number, not 0"},
        {"target negative", [](CalibrationRequest& r) { r.target = -0.01; },
         "--target must be a positive number"},
        {"target infinite", [inf](CalibrationRequest& r) { r.target = inf; },
         "--target must be a positive number"},
        {"target not a number", [nan](CalibrationRequest& r) { r.target = nan; },
         "--target must be a positive number"},
        // The joint solve for starting values needs six readings.
        {"radii alone and five readings",
         [](CalibrationRequest& r) {
             // Five readings pass the minimum count, so the refusal comes from the search for
             // starting values instead. Only the probe loses its values; the sphere keeps its own.
             r.readings.resize(5);
             r.probe.values.reset();
         },
         "no starting values given and none found from the readings of simulated.csv"},
        {"list form, a value beyond a float",
         [](CalibrationRequest& r) {
             r.form = ReadingsForm::list;
             // The largest float is about 3.4e38, so 1e39 has no single-precision value although
             // it is an ordinary double.
             r.readings[7].y = 1e39;
         },
         "1 reading of simulated.csv cannot be passed as single precision; use --form array"},
    };
    const Simulation simulation = simulated(60, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationRequest request = requestFor(simulation);
        c.change(request);
        CalibrationInput input;
        InputProblem problem;
        EXPECT_FALSE(prepareCalibration(std::move(request), input, problem));
        // Searched, not compared whole, so a row may give just the part of the message that
        // matters to it.
        EXPECT_NE(problem.message.find(c.message), std::string::npos) << problem.message;
    }
}

// The list form's refusal names the lines, as a file's bad lines are named;
// the array form carries any double.
TEST(CalibrationInput, ListFormNamesTheLinesBeyondSinglePrecision) {
    CalibrationRequest request = requestFor(simulated(60, 3));
    request.readings[7].y = 1e39;
    // The magnitude decides, not the sign: 4e38 is above the float limit of about 3.4e38, while
    // the 3e38 below is under it.
    request.readings[20].angle3 = -4e38;
    request.readings[21].z = 3e38;  // still a float
    // Copied after the three large values are set but before the form is switched to list, so both
    // requests carry the same readings and differ in form alone.
    CalibrationRequest asArray = request;
    request.form = ReadingsForm::list;
    CalibrationInput input;
    InputProblem problem;
    ASSERT_FALSE(prepareCalibration(request, input, problem));
    // Stops the test on a wrong count, since the next lines index both entries.
    ASSERT_EQ(problem.lines.size(), 2u);
    EXPECT_EQ(problem.lines[0].line, firstLine + 7);
    EXPECT_EQ(problem.lines[1].line, firstLine + 20);
    for (const ReadError& e : problem.lines) {
        EXPECT_NE(e.reason.find("does not fit the list form's single precision"), std::string::npos)
            << e.reason;
    }
    // rfind with position 0 matches only at the start of the message. Two bad readings give the
    // plural, where the table above expects "1 reading".
    EXPECT_EQ(problem.message.rfind("2 readings of simulated.csv", 0), 0u) << problem.message;
    EXPECT_TRUE(prepareCalibration(asArray, input, problem)) << problem.message;
}

TEST(CalibrationInput, MoreThan500ReadingsAreCutWithAWarning) {
    const Simulation simulation = simulated(510, 3);
    struct Case {
        const char* name;
        bool withLines;
        const char* warning;
    };
    const Case cases[] = {
        {"from a file", true,
         "simulated.csv has 510 readings; the library uses at most 500, so the calibration "
         "runs on the first 500 (up to line 510)"},
        {"from no file", false,
         "simulated.csv has 510 readings; the library uses at most 500, so the calibration "
         "runs on the first 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationRequest request = requestFor(simulation);
        // Readings that come from no file have no lines; the warning then leaves out the "up to
        // line" part.
        if (!c.withLines) request.lineNumbers.clear();
        const CalibrationInput input = prepared(request);
        EXPECT_EQ(input.readingsInSource, 510);
        ASSERT_EQ(input.readings.size(), 500u);
        // The line numbers stay as long as the readings even when none were given; the missing
        // ones are filled with 0.
        ASSERT_EQ(input.lineNumbers.size(), 500u);
        // The last reading kept has index 499, so its line is 11 + 499 = 510. That this equals the
        // number of readings in the source is a coincidence of the header's length.
        EXPECT_EQ(input.lineNumbers.back(), c.withLines ? firstLine + 499 : 0);
        // The cut takes the tail off; the first 500 stay in their order.
        EXPECT_EQ(input.readings.back().x, request.readings[499].x);
        ASSERT_EQ(input.warnings.size(), 1u);
        EXPECT_EQ(input.warnings[0], c.warning);
    }
    // The limit itself is allowed: exactly 500 readings are neither cut nor warned about.
    const CalibrationInput exactly500 = prepared(requestFor(simulated(500, 3)));
    EXPECT_TRUE(exactly500.warnings.empty());
    EXPECT_EQ(exactly500.readings.size(), 500u);
}

// Given starting values are kept; for a ball known by its radius alone the
// check's joint solve provides them.
TEST(CalibrationInput, StartingValuesComeFromTheCheckForRadiiAlone) {
    const Simulation simulation = simulated(60, 3);
    const BallValues& truthProbe = simulation.truth.probe;
    const BallValues& truthSphere = simulation.truth.sphere;
    struct Case {
        const char* name;
        bool probeKnown;
        bool sphereKnown;
    };
    const Case cases[] = {
        {"both given", true, true},
        {"probe radius alone", false, true},
        {"sphere radius alone", true, false},
        {"radii alone", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationRequest request = requestFor(simulation);
        // Drops the position and keeps the radius, which the check needs as a given value.
        if (!c.probeKnown) request.probe.values.reset();
        if (!c.sphereKnown) request.sphere.values.reset();
        const CalibrationInput input = prepared(request);
        // One missing ball is enough to set the flag, even when the other keeps its given values.
        EXPECT_EQ(input.startFromCheck, !(c.probeKnown && c.sphereKnown));
        // The radius is never estimated: it must come through exactly, whichever way the position
        // was found.
        EXPECT_EQ(input.probe.r, truthProbe.r);
        EXPECT_EQ(input.sphere.r, truthSphere.r);
        if (c.probeKnown) {
            // Given values must pass unchanged, hence the exact comparison; they are the
            // simulation's starting values, not its truth.
            EXPECT_EQ(input.probe.x, simulation.startProbe.x);
            EXPECT_EQ(input.probe.z, simulation.startProbe.z);
        } else {
            // An estimated position can only be near the truth, so it is held to 0.1 here.
            EXPECT_NEAR(input.probe.z, truthProbe.z, 0.1);
        }
        if (c.sphereKnown) {
            EXPECT_EQ(input.sphere.y, simulation.startSphere.y);
        } else {
            EXPECT_NEAR(input.sphere.x, truthSphere.x, 0.1);
            EXPECT_NEAR(input.sphere.z, truthSphere.z, 0.1);
        }
    }
}

TEST(StartingBallOption, TakesFourValuesOrTheRadiusOverTheFile) {
    const BallValues header{1.0, 2.0, 150.0, 1.5};
    struct Case {
        const char* option;
        // Whether the file's header gives a ball. A radius alone then replaces only the header's
        // R: "2.5" over 1, 2, 150, 1.5 gives 1, 2, 150, 2.5. Four values replace the header
        // entirely, and an empty option keeps it.
        bool withHeader;
        // Left empty in the rows with an error, where neither the radius nor the values are looked
        // at.
        std::optional<double> radius;
        std::optional<BallValues> values;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"", true, 1.5, header, nullptr},
        {"", false, std::nullopt, std::nullopt, nullptr},
        {"2.5", true, 2.5, BallValues{1.0, 2.0, 150.0, 2.5}, nullptr},
        {"2.5", false, 2.5, std::nullopt, nullptr},
        {"0,0,140,3", true, 3.0, BallValues{0.0, 0.0, 140.0, 3.0}, nullptr},
        {"0", true, {}, {}, "--probe: the radius R must be a positive number, found \"0\""},
        {"big", false, {}, {}, "--probe: the radius R must be a positive number, found \"big\""},
        {"0,0,140", true, {}, {}, "--probe: expected X, Y, Z and R, found 3 values"},
        {"0,0,140,-1", true, {}, {}, "--probe: the radius R must be positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("option \"") + c.option + "\"");
        StartingBall ball;
        std::string error;
        const bool accepted = parseStartingBall(
            c.option, "probe", c.withHeader ? std::optional<BallValues>(header) : std::nullopt,
            ball, error);
        if (c.error != nullptr) {
            EXPECT_FALSE(accepted);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // After a refusal nothing is expected of the ball, only of the message.
            continue;
        }
        ASSERT_TRUE(accepted) << error;
        EXPECT_EQ(ball.radius, c.radius);
        // Presence is compared first, so that the values are dereferenced only when both sides
        // have them.
        ASSERT_EQ(ball.values.has_value(), c.values.has_value());
        if (c.values) {
            EXPECT_EQ(ball.values->x, c.values->x);
            EXPECT_EQ(ball.values->y, c.values->y);
            EXPECT_EQ(ball.values->z, c.values->z);
            EXPECT_EQ(ball.values->r, c.values->r);
        }
    }
}

// ---------------------------------------------------------------------------
// Runs through the export table
// ---------------------------------------------------------------------------

// What the library gives for the same readings called directly, in either form.
CalibrationValues directRun(const CalibrationInput& input) {
    verrin_test::HostEvent done;
    // The list's nodes are a local of this function. They must outlive the run, which they do
    // because the function waits for the done event before it returns.
    const std::vector<ReadingNode> nodes = verrin::tools::readingNodes(input.readings);
    // The target is not an argument of either start call, so it has to be set before the run
    // begins.
    library().SetTargetAccuracy(input.target);
    // Both forms take the same event and starting balls. They differ in how the readings go in:
    // the list form gets its first node and no count, the array form gets the readings and their
    // number.
    const int started =
        input.form == ReadingsForm::list
            ? library().SphereCalibrate(0, nullptr, done.handle(), nodes.data(), &input.probe,
                                        &input.sphere)
            : library().VerrinCalibrate(0, nullptr, done.handle(), input.readings.data(),
                                        static_cast<int>(input.readings.size()), &input.probe,
                                        &input.sphere);
    EXPECT_EQ(started, 1);
    // The values are read only after the event, since before it they could belong to an unfinished
    // run.
    EXPECT_TRUE(done.waitDone());
    return readCalibrationValues(library());
}

TEST(CalibrationSession, RunsTheLibraryInEitherFormAndReportsWithTheCheck) {
    const Simulation simulation = simulated(60, 3);
    for (const ReadingsForm form : {ReadingsForm::array, ReadingsForm::list}) {
        SCOPED_TRACE(formName(form));
        verrin_test::ScratchFolder scratch("session");
        CalibrationRequest request = requestFor(simulation);
        request.form = form;
        request.probeLog = scratch.file("probe.log");
        request.sphereLog = scratch.file("sphere.log");
        const CalibrationInput input = prepared(request);

        CalibrationSession session(library());
        // A session that was never started is not finished: the state means that a run has ended,
        // not that the session is idle.
        EXPECT_FALSE(session.finished());
        std::string error;
        ASSERT_TRUE(session.start(input, error)) << error;
        EXPECT_TRUE(session.started());
        session.wait();
        EXPECT_TRUE(session.finished());
        const CalibrationReport report = session.report();

        EXPECT_EQ(report.readingsFile, "simulated.csv");
        EXPECT_EQ(report.form, formName(form));
        EXPECT_EQ(report.readingsInFile, 60);
        EXPECT_EQ(report.readingsUsed, 60);
        EXPECT_EQ(report.lineNumbers, input.lineNumbers);
        EXPECT_EQ(report.startProbe.z, simulation.startProbe.z);
        EXPECT_FALSE(report.aborted);
        EXPECT_TRUE(report.targetMet());
        // The simulation's probe z is about 150 and its sphere x about 300; the tolerance of 0.05
        // equals the request's default target.
        EXPECT_NEAR(report.values.probe[2], 150.0, 0.05);
        EXPECT_NEAR(report.values.sphere[0], 300.0, 0.05);
        ASSERT_TRUE(report.check.has_value());
        EXPECT_EQ(report.check->readings, 60);
        EXPECT_GE(report.seconds, 0.0);
        // An ordinary run has no first run behind it; only a run without outliers carries one.
        EXPECT_TRUE(report.firstRun == nullptr);
        EXPECT_TRUE(std::filesystem::exists(scratch.file("probe.log")));
        EXPECT_TRUE(std::filesystem::exists(scratch.file("sphere.log")));

        // Again without logs: the names of the run before do not stay set.
        std::filesystem::remove(scratch.file("probe.log"));
        // The probe's log was deleted just before, so finding it again after this run could only
        // mean that the run had written it.
        CalibrationInput withoutLogs = input;
        withoutLogs.probeLog.clear();
        withoutLogs.sphereLog.clear();
        ASSERT_TRUE(session.start(withoutLogs, error)) << error;
        session.wait();
        EXPECT_FALSE(std::filesystem::exists(scratch.file("probe.log")));
        // Only the log names differ between the two inputs, so the same session must give exactly
        // the same values again.
        const CalibrationValues again = session.report().values;
        EXPECT_TRUE(sameBits(again, report.values));

        // The same numbers as the library gives its own caller.
        EXPECT_TRUE(sameBits(directRun(input), report.values));
    }
}

TEST(CalibrationSession, PollCallbackCanStopTheRun) {
    CalibrationSession session(library());
    std::string error;
    ASSERT_TRUE(session.start(slowInput(), error)) << error;
    // This holds only because the input is slow: a quick run could already have ended here.
    EXPECT_FALSE(session.finished());
    EXPECT_FALSE(session.abortRequested());
    int polls = 0;
    // The callback runs while wait() is waiting, and it may call the session, both to read values
    // and to abort.
    session.wait([&] {
        ++polls;
        // Live values can be read while it runs.
        (void)session.currentValues();
        // Abort is requested once. The run may take a while to stop, and the callback can be
        // called again in the meantime.
        if (!session.abortRequested()) session.abort();
    });
    EXPECT_GE(polls, 1);
    EXPECT_TRUE(session.finished());
    const CalibrationReport report = session.report();
    // A stopped run still yields a full report: it is marked aborted and misses the target, yet
    // its probe values are finite and the check is there.
    EXPECT_TRUE(report.aborted);
    EXPECT_FALSE(report.targetMet());
    for (const double v : report.values.probe) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(report.check.has_value());
    // A stopped run is not calibrated again without its outliers.
    EXPECT_EQ(session.startWithoutOutliers(error), CalibrationSession::SecondRun::nothingToDrop);
}

TEST(CalibrationSession, RestartRunsTheSameInputAgain) {
    CalibrationSession session(library());
    std::string error;
    // With nothing run yet there is no input to repeat, so restart refuses and explains itself
    // through the error string.
    EXPECT_FALSE(session.restart(error));
    EXPECT_EQ(error, "no finished calibration to run again");

    ASSERT_TRUE(session.start(prepared(requestFor(simulated(60, 3))), error)) << error;
    session.wait();
    const CalibrationReport first = session.report();
    ASSERT_TRUE(session.restart(error)) << error;
    session.wait();
    const CalibrationReport again = session.report();
    // Exact equality shows that a restart begins again from the input's starting values; going on
    // from the first result would not repeat the same solve.
    EXPECT_TRUE(sameBits(first.values, again.values));
    EXPECT_EQ(again.readingsUsed, first.readingsUsed);
    EXPECT_EQ(again.check->probeExpandedUncertainty, first.check->probeExpandedUncertainty);

    // A stopped run starts again unstopped; one still going is not replaced.
    ASSERT_TRUE(session.start(slowInput(), error)) << error;
    // Both calls must be refused while the run goes on. They share one error string, so the
    // message checked afterwards is that of start().
    EXPECT_FALSE(session.restart(error));
    EXPECT_FALSE(session.start(slowInput(), error));
    EXPECT_EQ(error, "a calibration is still running");
    // Abort only asks the run to stop; the wait that follows makes sure it has ended before the
    // report is read and the restart is tried.
    session.abort();
    session.wait();
    EXPECT_TRUE(session.report().aborted);
    ASSERT_TRUE(session.restart(error)) << error;
    // The new run must clear the earlier abort request, or it would stop at once.
    EXPECT_FALSE(session.abortRequested());
    // The session keeps the input of its latest run: the slow one, not the simulated readings it
    // ran first.
    EXPECT_EQ(session.input().source, "slow.csv");
    // Left running: the session stops it and waits when it goes.
}

// The check's outliers are left out of a second run from the same starting
// values, and the residuals flag what the check flags.
TEST(CalibrationSession, SecondRunLeavesOutTheChecksOutliers) {
    const Simulation simulation = simulated(60, 4, 1);
    // The index of the one planted outlier is the yardstick for everything below, so the test
    // stops if there is not exactly one.
    ASSERT_EQ(simulation.outlierIndices.size(), 1u);
    const int bad = simulation.outlierIndices[0];
    CalibrationSession session(library());
    std::string error;
    // The target is 0.1 instead of the default 0.05, because the outlier stays in this first run.
    ASSERT_TRUE(session.start(prepared(requestFor(simulation, 0.1)), error)) << error;
    session.wait();
    const CalibrationReport first = session.report();
    ASSERT_TRUE(first.check.has_value());
    // The check must find the planted outlier and nothing else; the second run's count of 59 rests
    // on that.
    ASSERT_EQ(first.check->outlierCount, 1);
    EXPECT_EQ(first.check->outlierIndex[0], bad);

    const ResidualReport flagged = session.residuals();
    ASSERT_EQ(flagged.flagged.size(), 60u);
    for (std::size_t i = 0; i < flagged.flagged.size(); ++i) {
        // Exactly one row may be flagged, so this catches a good reading flagged as much as a bad
        // one missed.
        EXPECT_EQ(flagged.flagged[i], static_cast<int>(i) == bad) << i;
    }
    // The limit and the median are compared exactly, since the table must repeat the check's own
    // figures and not work out others.
    EXPECT_EQ(flagged.limit, first.check->outlierThreshold);
    EXPECT_EQ(flagged.median, first.check->residualMedian);

    // Needs the finished first run, whose check supplies the outliers to leave out. The return
    // value tells a started run from one with nothing to drop.
    ASSERT_EQ(session.startWithoutOutliers(error), CalibrationSession::SecondRun::started) << error;
    session.wait();
    const CalibrationReport second = session.report();
    // Used is 60 - 1 = 59, while the count in the file stays 60: dropping a reading does not
    // change what the source held.
    EXPECT_EQ(second.readingsUsed, 59);
    EXPECT_EQ(second.readingsInFile, 60);
    ASSERT_EQ(second.dropped.size(), 1u);
    EXPECT_EQ(second.dropped[0].line, firstLine + bad);
    ASSERT_EQ(second.lineNumbers.size(), 59u);
    // The line numbers are thinned along with the readings; otherwise every line after the gap
    // would name the wrong reading.
    for (const int line : second.lineNumbers) EXPECT_NE(line, firstLine + bad);
    EXPECT_EQ(second.startProbe.x, first.startProbe.x);
    ASSERT_TRUE(second.firstRun != nullptr);
    EXPECT_EQ(second.firstRun->readingsUsed, 60);
    // The first report goes along inside the second with its values untouched, so the two runs can
    // be set side by side.
    EXPECT_TRUE(sameBits(second.firstRun->values, first.values));
    ASSERT_TRUE(second.check.has_value());
    EXPECT_EQ(second.check->readings, 59);
    // The table keeps the first run's rows: the dropped touch is shown where
    // it stood, marked, not judged.
    const ResidualReport again = session.residuals();
    // The table has 60 rows although only 59 readings were fitted, so it must be indexed by the
    // position in the first run and not by that among the readings used.
    ASSERT_EQ(again.residuals.size(), 60u);
    for (std::size_t i = 0; i < again.dropped.size(); ++i) {
        EXPECT_EQ(again.dropped[i], static_cast<int>(i) == bad) << i;
        // No row is flagged any more: the dropped one is marked instead, and the 59 others hold no
        // new outlier.
        EXPECT_FALSE(again.flagged[i]) << i;
        // Numbers count from 1 and are not closed up over the gap, so index 5 stays reading 6
        // whether or not an earlier one was dropped.
        EXPECT_EQ(again.readingNumbers[i], static_cast<int>(i) + 1);
    }
    EXPECT_EQ(again.lines[static_cast<std::size_t>(bad)], firstLine + bad);
    // The bad touch is gone: the fit's spread shrinks.
    ASSERT_TRUE(second.values.probeFit.twoSigma && first.values.probeFit.twoSigma);
    EXPECT_LT(*second.values.probeFit.twoSigma, *first.values.probeFit.twoSigma);

    // Nothing to leave out of readings without outliers.
    ASSERT_TRUE(session.start(prepared(requestFor(simulated(60, 3))), error)) << error;
    session.wait();
    // Here the run did finish, unlike the stopped one above, but its check has no outliers, so no
    // second run starts.
    EXPECT_EQ(session.startWithoutOutliers(error), CalibrationSession::SecondRun::nothingToDrop);
    // The new start has cleared the first run kept from before, and the refused second run leaves
    // the report as it was.
    EXPECT_TRUE(session.report().firstRun == nullptr);
}

}  // namespace
