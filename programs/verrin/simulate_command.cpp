// verrin simulate: writes a readings file of a simulated calibration.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "advisor_options.h"
#include "command_output.h"
#include "commands.h"
#include "host_platform.h"
#include "readings/readings_file.h"
#include "reports/advice_report.h"
#include "simulation/guided_simulation.h"
#include "simulation/seat_simulator.h"
#include "simulation/simulator.h"
#include "text/display_text.h"
#include "verify_command.h"

namespace verrin::cli {

namespace {

// One object serves every kind of recording; guided, verify.kind and seat choose which, and
// without them sphere touches are simulated. The probe, sphere and seat stay as typed until the
// command runs, and empty means not given.
struct SimulateOptions {
    tools::SimulationSettings settings;
    std::string probe;
    std::string sphere;
    std::string output;
    // A cone-seat recording instead of sphere touches.
    std::string seat;
    double cone = 45.0;
    double roll = 180.0;
    // A verification recording instead (verify_command.cpp).
    VerifySimulationOptions verify;
    // A closed loop with the advisor instead: touches where it says (or in
    // the fixed order) until its stop rule holds.
    bool guided = false;
    std::string follow = "advisor";
    int cap = 200;
    AdvisorCommandOptions advisor;
    // Kept so that --guided can tell a typed --count from its default, which the number alone
    // cannot show.
    CLI::Option* countOption = nullptr;
};

// Prints the reason on standard error, so nothing but a readings file ever goes to standard
// output, and gives the code to return.
int refuse(const std::string& message) {
    fmt::print(stderr, "verrin simulate: {}\n", tools::displayText(message));
    return exit_code::badInput;
}

// The options that reproduce a file, written into it: the same in every
// build and whatever the output's name.
std::string canonicalCommand(const tools::SimulationSettings& s) {
    // Taken from the parsed settings rather than the typed text, so a probe or sphere left at its
    // default is spelled out too, and the command keeps its meaning if a default changes.
    const BallValues& p = s.truth.probe;
    const BallValues& b = s.truth.sphere;
    // fmt writes a floating-point number in the shortest form that reads back to the same value,
    // so no digits are lost between this line and a rerun.
    std::string command = fmt::format(
        "verrin simulate --seed {} --count {} --noise {} --angle-noise {} --probe {},{},{},{} "
        "--sphere {},{},{},{} --start-error {}",
        s.seed, s.count, s.noise.position, s.noise.angle, p.x, p.y, p.z, p.r, b.x, b.y, b.z, b.r,
        s.startError);
    // Left out when no groups were chosen, which is how the option itself stands for all of them.
    if (!s.groups.empty()) command += fmt::format(" --groups {}", fmt::join(s.groups, ","));
    // The size is named only together with a number of outliers, as it describes nothing without
    // them.
    if (s.outliers > 0) {
        command += fmt::format(" --outliers {} --outlier-size {}", s.outliers, s.outlierSize);
    }
    return command;
}

// Leaves out --count, --groups and --outliers, because runSimulate refuses them with --guided. The
// advisor's settings are written instead, since they decide where the touches go and when they
// stop.
std::string canonicalGuidedCommand(const SimulateOptions& o) {
    const tools::SimulationSettings& s = o.settings;
    const BallValues& p = s.truth.probe;
    const BallValues& b = s.truth.sphere;
    std::string command = fmt::format(
        "verrin simulate --guided --follow {} --cap {} --seed {} --noise {} --angle-noise {} "
        "--probe {},{},{},{} --sphere {},{},{},{} --start-error {} --two-sigma {}",
        o.follow, o.cap, s.seed, s.noise.position, s.noise.angle, p.x, p.y, p.z, p.r, b.x, b.y, b.z,
        b.r, s.startError, o.advisor.twoSigma);
    if (o.advisor.target > 0.0) command += fmt::format(" --target {}", o.advisor.target);
    // This and the three tests like it write an option only when it was typed, so a rerun leaves
    // the others unset as well. The null check covers options that were never added.
    if (o.advisor.armSigmaOption != nullptr && o.advisor.armSigmaOption->count() > 0)
        command += fmt::format(" --arm-sigma {}", o.advisor.armSigma);
    if (!o.advisor.stem.empty()) command += fmt::format(" --stem {}", o.advisor.stem);
    if (o.advisor.belowOption != nullptr && o.advisor.belowOption->count() > 0)
        command += fmt::format(" --below-equator {}", o.advisor.belowEquator);
    if (o.advisor.leanOption != nullptr && o.advisor.leanOption->count() > 0)
        command += fmt::format(" --max-lean {}", o.advisor.maxLean);
    if (o.advisor.rollOption != nullptr && o.advisor.rollOption->count() > 0)
        command += fmt::format(" --max-roll {}", o.advisor.maxRoll);
    return command;
}

// Works from the settings the simulator gets, not from the typed text: a coordinate typed 1.50 is
// written 1.5. The sphere and the start error are absent because a cone-seat recording takes
// neither.
std::string canonicalSeatCommand(const tools::SeatSimulationSettings& s) {
    return fmt::format(
        "verrin simulate --seat {},{},{} --seed {} --count {} --noise {} --angle-noise {} --probe "
        "{},{},{},{} --cone {} --roll {}",
        s.seat.x, s.seat.y, s.seat.z, s.seed, s.count, s.noise.position, s.noise.angle, s.probe.x,
        s.probe.y, s.probe.z, s.probe.r, s.cone, s.roll);
}

// The settings of a cone-seat recording from the options (the sphere and
// its touches do not apply).
bool seatSettings(const SimulateOptions& options, tools::SeatSimulationSettings& seat,
                  std::string& error) {
    const tools::SimulationSettings& s = options.settings;
    const std::vector<std::string_view> fields = tools::splitFields(options.seat);
    double v[3] = {};
    bool ok = fields.size() == 3;
    // Runs only when there are exactly three fields, so v is not overrun, and stops at the first
    // one that is not a number.
    for (std::size_t i = 0; ok && i < 3; ++i) {
        ok = tools::parseNumber(fields[i], v[i]) == tools::NumberStatus::ok;
    }
    if (!ok) {
        error =
            fmt::format("--seat: expected three finite numbers X,Y,Z, found \"{}\"", options.seat);
        return false;
    }
    // Refused rather than ignored, so nobody takes the file for one with outliers or touch groups
    // in it.
    if (!options.sphere.empty() || !s.groups.empty() || s.outliers > 0) {
        error =
            "--seat writes a cone-seat recording: --sphere, --groups and --outliers do not "
            "apply";
        return false;
    }
    // The finite test is needed besides the range: NaN is neither below 0 nor above 90 and would
    // pass both comparisons. The ends 0 and 90 are allowed.
    if (!std::isfinite(options.cone) || options.cone < 0.0 || options.cone > 90.0) {
        error = fmt::format("--cone must be from 0 to 90 degrees, not {}", options.cone);
        return false;
    }
    if (!std::isfinite(options.roll) || options.roll < 0.0 || options.roll > 180.0) {
        error = fmt::format("--roll must be from 0 to 180 degrees, not {}", options.roll);
        return false;
    }
    // Reached only after all the checks, so seat is untouched when false is returned. Probe,
    // noise, count and seed come from the options shared with the sphere simulation.
    seat.seat = tools::Vec3{v[0], v[1], v[2]};
    seat.probe = s.truth.probe;
    seat.noise = s.noise;
    seat.count = s.count;
    seat.seed = s.seed;
    seat.cone = options.cone;
    seat.roll = options.roll;
    return true;
}

// Checks the shared options, makes the text of the chosen kind in memory, reads it back as a test
// and only then writes it, so a refusal leaves no output file behind. The options are not const
// because the parsed probe and sphere are stored into their settings.
int runSimulate(SimulateOptions& options) {
    tools::SimulationSettings& settings = options.settings;
    std::string error;
    // An option that was not given skips the parse and leaves the default truth in settings.
    if (!options.probe.empty() &&
        !tools::parseBallValues(options.probe, "--probe", settings.truth.probe, error)) {
        return refuse(error);
    }
    if (!options.sphere.empty() &&
        !tools::parseBallValues(options.sphere, "--sphere", settings.truth.sphere, error)) {
        return refuse(error);
    }
    const tools::Vec3 offset = tools::centre(settings.truth.probe);
    // Compares the distance of the ball's centre from the link's origin with the radius:
    // 0,0,150,1.5 passes with 150 > 1.5, while 0,0,1,1.5 is refused. Equal lengths are refused
    // too, and so is a NaN.
    if (!(tools::length(offset) > settings.truth.probe.r)) {
        return refuse("--probe: the offset must be longer than the ball radius");
    }
    // The three share one rule and one message, with the option's name carried along. Zero is
    // allowed and means no noise or no start error.
    for (const auto& [name, value] : {std::pair{"--noise", settings.noise.position},
                                      std::pair{"--angle-noise", settings.noise.angle},
                                      std::pair{"--start-error", settings.startError}}) {
        if (!std::isfinite(value) || value < 0.0) {
            return refuse(fmt::format("{} must be a number of at least 0, not {}", name, value));
        }
    }

    // Any finite size will do, also a negative one, which moves the touch inward.
    if (!std::isfinite(settings.outlierSize)) {
        return refuse(fmt::format("--outlier-size must be a number, not {}", settings.outlierSize));
    }
    // CLI11 checks each number only against its own range, so the two are compared here: --count
    // 10 --outliers 11 passes the parse and stops at this line.
    if (settings.outliers > settings.count) {
        return refuse(fmt::format("--outliers {} is more than the {} readings", settings.outliers,
                                  settings.count));
    }

    std::string text;
    if (options.guided) {
        // The count is tested by whether it was typed, since it holds a default even when it was
        // not. The other options are empty or zero unless given.
        if (!options.verify.kind.empty() || !options.seat.empty() || !settings.groups.empty() ||
            settings.outliers > 0 ||
            (options.countOption != nullptr && options.countOption->count() > 0)) {
            return refuse(
                "--guided takes touches until the stop rule holds: --count, --groups, "
                "--outliers, --seat and --verify do not apply");
        }
        tools::GuidedSettings guided;
        // Copied after the parsing above, so the guided run gets the probe and sphere of the
        // command line.
        guided.simulation = settings;
        guided.cap = options.cap;
        guided.order =
            options.follow == "fixed" ? tools::TouchOrder::fixed : tools::TouchOrder::advised;
        // Turns the typed advisor options into the advisor's settings; on failure error says why,
        // and no touch has been simulated yet.
        if (!advisorOptions(options.advisor, guided.advisor, error)) return refuse(error);
        const tools::GuidedRun run = tools::runGuided(guided);
        text = tools::formatGuidedReadingsFile(run, guided, canonicalGuidedCommand(options));
        // On standard error, because the readings themselves may be going to standard output.
        // Reaching the cap is reported but is no failure: the touches taken are still written.
        fmt::print(stderr, "verrin simulate: {} touches, {}\n", run.simulation.touches.size(),
                   run.stopped ? "the stop rule holds"
                               : fmt::format("the cap reached without the stop rule ({})",
                                             tools::adviceReasonList(run.advice.reasons)));
    } else if (!options.verify.kind.empty()) {
        // Takes only the probe, noise and seed from the shared settings; the rest comes from the
        // verification's own options. It fills text, or error when it returns false.
        if (!writeVerifySimulation(options.verify, settings.truth.probe, settings.noise,
                                   settings.seed, text, error)) {
            return refuse(error);
        }
    } else if (!options.seat.empty()) {
        tools::SeatSimulationSettings seat;
        // Checks and gathers first, so the simulator and the command written into the file use the
        // same numbers.
        if (!seatSettings(options, seat, error)) return refuse(error);
        text = tools::formatSeatReadingsFile(tools::simulateSeat(seat), seat,
                                             canonicalSeatCommand(seat));
    } else {
        const tools::Simulation simulation = tools::simulate(settings);
        text = tools::formatReadingsFile(simulation, settings, canonicalCommand(settings));
    }
    // What it writes is what the readers take: a truth near the edge of the
    // range can put readings beyond it.
    if (const tools::ReadingsFile back = tools::parseReadings(text); !back.errors.empty()) {
        // Only the first bad line is named. The numbers come from the simulation, so the cure is
        // to change the options rather than to edit lines.
        const tools::ReadError& first = back.errors.front();
        return refuse(fmt::format("the simulated readings would not be read back (line {}: {})",
                                  first.line, first.reason));
    }
    if (options.output.empty() || options.output == "-") {
        // Before the write, so a file made by redirection has the same bytes as one made with -o.
        setStdoutBinary();
        return writeStandardOutput(text, "simulate") ? exit_code::success : exit_code::outputFailed;
    }
    return writeFileWhole(options.output, text, "simulate") ? exit_code::success
                                                            : exit_code::outputFailed;
}

}  // namespace

// The options object is shared by the callback, through which CLI11 fills it, and the runner,
// which also stores parsed values in it.
CommandRunner addSimulateCommand(CLI::App& app) {
    auto options = std::make_shared<SimulateOptions>();
    CLI::App* command = app.add_subcommand(
        "simulate",
        "Write the readings file of a simulated calibration: touches of the probe ball on the "
        "sphere in the six instruction groups, with noise. Lengths in mm; R is a radius.");
    addOptionsWhenNamed(command, [options](CLI::App* cmd) {
        // A reference into the shared object: CLI11 keeps the addresses of these fields and writes
        // to them during the parse, after this callback has returned. They must not move, which is
        // why the settings are not copied here.
        tools::SimulationSettings& s = options->settings;
        cmd->add_option("-o,--output", options->output, "Output file (default: standard output)");
        // The option's pointer is kept for the --guided check. The default shown in the help is
        // the value s.count has at this moment.
        options->countOption =
            cmd->add_option("--count", s.count, "Number of readings, cycling through the 29 steps")
                ->check(CLI::Range(1, 100000))
                ->capture_default_str();
        cmd->add_option("--seed", s.seed,
                        "Seed of the random numbers; equal seeds give equal files")
            ->capture_default_str();
        cmd->add_option("--noise", s.noise.position, "Standard deviation of X, Y and Z")
            ->capture_default_str();
        cmd->add_option("--angle-noise", s.noise.angle, "Standard deviation of each angle, degrees")
            ->capture_default_str();
        cmd->add_option("--probe", options->probe,
                        "True probe offset and ball radius X,Y,Z,R (default 0,0,150,1.5: a 150 mm "
                        "probe along the last link's Z with a 3 mm ball)");
        cmd->add_option(
            "--sphere", options->sphere,
            "True sphere centre and radius X,Y,Z,R (default 300,200,-100,6.35: a 12.7 mm "
            "sphere)");
        cmd->add_option("--start-error", s.startError,
                        "Largest error of each coordinate of the starting values in the file")
            ->capture_default_str();
        // The delimiter splits one argument into several values, and the range is checked for
        // each: 1,5 gives two groups, while a 7 is refused during the parse.
        cmd->add_option(
               "--groups", s.groups,
               "Touch groups to take, 1 to 6 (1 top, 2 down the sides, 3 and 4 horizontal, "
               "5 perpendicular, 6 bottom), e.g. 1,5 (default: all)")
            ->delimiter(',')
            ->check(CLI::Range(1, tools::touchGroupCount));
        // Starts at 0, unlike --count, as a recording without bad touches is the plain case.
        // Whether it exceeds the count is settled in runSimulate.
        cmd->add_option("--outliers", s.outliers,
                        "Number of bad touches: readings moved along the sphere normal")
            ->check(CLI::Range(0, 100000))
            ->capture_default_str();
        cmd->add_option("--outlier-size", s.outlierSize,
                        "How far each bad touch is moved outward (negative: inward)")
            ->capture_default_str();
        addVerifySimulationOptions(cmd, options->verify);
        cmd->add_flag("--guided", options->guided,
                      "Touch where the touch advisor says until its stop rule holds (or --cap), "
                      "with the arm's noise, and write those readings");
        cmd->add_option("--follow", options->follow,
                        "With --guided: advisor (its first suggestion) or fixed (the 29 steps in "
                        "their order, the advisor only saying when to stop)")
            ->check(CLI::IsMember({"advisor", "fixed"}))
            ->capture_default_str();
        cmd->add_option("--cap", options->cap, "With --guided: the most touches taken")
            ->check(CLI::Range(1, 100000))
            ->capture_default_str();
        addAdvisorOptions(cmd, options->advisor);
        cmd->add_option(
            "--seat", options->seat,
            "Write a cone-seat recording instead: the probe ball held at the seat point "
            "X,Y,Z while the last link turns");
        // The limits of this and of --roll are checked in seatSettings, so they matter only when a
        // cone-seat recording is written.
        cmd->add_option("--cone", options->cone,
                        "With --seat: half-angle of the cone of probe axes about straight down, "
                        "degrees")
            ->capture_default_str();
        cmd->add_option("--roll", options->roll,
                        "With --seat: the last link's roll about the probe's axis is drawn from "
                        "[-roll, roll] degrees")
            ->capture_default_str();
    });
    // Holds the options by shared pointer and passes them by reference, so the object the parse
    // filled is the one runSimulate completes.
    return [options] { return runSimulate(*options); };
}

}  // namespace verrin::cli
