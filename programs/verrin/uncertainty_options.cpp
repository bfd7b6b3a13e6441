/*
 * Turns the uncertainty options of a calibration command into a sphere radius to calibrate with
 * and an uncertainty outcome stored in the calibration report. The work spans the command's life:
 * options are bound before parsing, checked after it, applied to the request before the
 * calibration runs, and evaluated once its report exists. One options struct carries the state
 * between these steps, and NaN in it marks a number that was not given.
 */
#include "uncertainty_options.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "host_platform.h"
#include "reports/uncertainty_report.h"

namespace verrin::cli {

namespace {

// A number above 0, said plainly (CLI11's PositiveNumber names its range up
// to the largest double).
const CLI::Validator aboveZero(
    [](std::string& text) -> std::string {
        // isfinite turns away "inf" and "nan", which a cast to double can accept; the error text
        // quotes what was typed.
        double v = 0.0;
        if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v) || !(v > 0.0)) {
            return "must be a number above 0, not " + text;
        }
        // CLI11 takes an empty string from a validator as acceptance and anything else as the
        // error to show.
        return {};
    },
    "> 0");

// count() is how often the option was parsed, so a default value alone never counts as given.
bool given(const CLI::Option* option) { return option != nullptr && option->count() > 0; }

// Scales the radius linearly with the distance from the reference temperature. With a diameter of
// 25, an expansion of 1e-5 and 10 degrees above the reference, it is 12.5 * 1.0001 = 12.50125.
// Without a temperature the plain half diameter is returned.
double certifiedRadius(const UncertaintyCommandOptions& o) {
    const double at20 = o.sphereDiameter / 2.0;
    if (!std::isfinite(o.temperature)) return at20;
    return at20 * (1.0 + o.expansion * (o.temperature - VERRIN_UNCERTAINTY_REFERENCE_TEMPERATURE));
}

}  // namespace

// CLI11 writes into the fields of o while parsing, so o must stay at the same address until then.
void addUncertaintyOptions(CLI::App* cmd, UncertaintyCommandOptions& o) {
    cmd->add_flag("--uncertainty", o.asked,
                  "Work out the uncertainty of the offset and the centre (linearised budget, "
                  "adaptive Monte Carlo, leave-one-out); implied by the options below");
    // Every option added below goes into this list, which is how it implies --uncertainty; one
    // left out would be parsed without asking for anything.
    auto& g = o.given;
    g.push_back(cmd->add_option("--sphere-diameter", o.sphereDiameter,
                                "The reference sphere's diameter from its certificate (at 20 C), "
                                "mm; the calibration then uses half of it as the sphere radius")
                    ->check(aboveZero));
    g.push_back(
        cmd->add_option("--sphere-diameter-u", o.sphereDiameterU,
                        "The certificate's expanded uncertainty (k = 2) of the diameter, mm")
            ->check(aboveZero));
    g.push_back(cmd->add_option("--probe-diameter-u", o.probeDiameterU,
                                "Expanded uncertainty (k = 2) of the probe ball's diameter, mm")
                    ->check(aboveZero));
    g.push_back(cmd->add_option("--temperature", o.temperature,
                                "The sphere's temperature while measured, C: its radius is "
                                "corrected from 20 C (default: none, taken at 20 C)")
                    ->check(CLI::Range(-273.15, 1000.0)));
    g.push_back(cmd->add_option("--temperature-u", o.temperatureU,
                                "Standard uncertainty of the temperature, K")
                    ->check(aboveZero)
                    ->capture_default_str());
    g.push_back(cmd->add_option("--expansion", o.expansion,
                                "The sphere's linear expansion coefficient, 1/K (steel)")
                    ->check(CLI::Range(-1e-3, 1e-3))
                    ->capture_default_str());
    g.push_back(cmd->add_option("--expansion-u", o.expansionU,
                                "Standard uncertainty of the expansion coefficient, 1/K")
                    ->check(aboveZero)
                    ->capture_default_str());
    g.push_back(cmd->add_option("--tolerance", o.tolerance,
                                "The largest expanded uncertainty of the offset accepted (the "
                                "largest semi-axis of its 95 % ellipsoid), mm: the report says "
                                "fit for purpose or not, and the exit code follows")
                    ->check(aboveZero));
    g.push_back(
        cmd->add_option("--seed", o.seed, "Seed of the Monte Carlo trials")->capture_default_str());
    // The range starts at 1, so the field's initial 0 cannot be typed and keeps meaning adaptive.
    g.push_back(cmd->add_option("--trials", o.trials,
                                "A fixed number of Monte Carlo trials (default: adaptive)")
                    ->check(CLI::Range(1, 10000000)));
    g.push_back(cmd->add_option("--threads", o.threads,
                                "Threads of the Monte Carlo (default: one per processor)")
                    ->check(CLI::Range(1, 64)));
    g.push_back(cmd->add_flag("--no-monte-carlo", o.linearOnly, "The linearised figures only"));
}

// Needs the parsed command line. False has two meanings, and only the second, a mismatch, writes
// error, so the caller has to pass it in empty and look at it afterwards.
bool uncertaintyWanted(const UncertaintyCommandOptions& o, std::string& error) {
    bool wanted = o.asked;
    for (const CLI::Option* option : o.given) wanted = wanted || given(option);
    if (!wanted) return false;
    // The validators let only finite values through, so finite here means given: both or neither
    // agree, one alone does not.
    if (std::isfinite(o.sphereDiameter) != std::isfinite(o.sphereDiameterU)) {
        error =
            "--sphere-diameter and --sphere-diameter-u go together: the certificate's "
            "diameter and its expanded uncertainty";
        return false;
    }
    return true;
}

void applySphereCertificate(const UncertaintyCommandOptions& o, tools::CalibrationRequest& request,
                            std::vector<std::string>& warnings) {
    if (!std::isfinite(o.sphereDiameter)) return;
    const double radius = certifiedRadius(o);
    // The stated uncertainty is the diameter's, so half of it applies to the radius: with 0.002, a
    // file radius 0.0005 off passes silently and one 0.002 off warns.
    if (request.sphere.radius &&
        std::fabs(*request.sphere.radius - radius) > o.sphereDiameterU / 2.0) {
        warnings.push_back(fmt::format(
            "the sphere radius {} differs from the certificate's {:.6f} by more than its "
            "uncertainty; the certificate's is used",
            *request.sphere.radius, radius));
    }
    request.sphere.radius = radius;
    // The sphere's values hold a radius of their own, which has to match the one just set.
    if (request.sphere.values) request.sphere.values->r = radius;
}

void addUncertainty(const UncertaintyCommandOptions& o, double armSigma, double progressEvery,
                    tools::CalibrationReport& report, const std::vector<ReadingRecord>& readings) {
    VerrinUncertaintyOptions options;
    // The defaults come first, as they would otherwise overwrite what is set below.
    VerrinUncertaintyDefaultOptions(&options);
    // Sets a field together with its bit, or leaves both at their defaults when the value is NaN.
    auto set = [&options](unsigned bit, double value, double& field) {
        if (!std::isfinite(value)) return;
        options.given |= bit;
        field = value;
    };
    // The check's --arm-sigma (0: not stated) is the budget's too.
    if (armSigma > 0.0) set(VERRIN_GIVEN_ARM_SIGMA, armSigma, options.armSigma);
    set(VERRIN_GIVEN_SPHERE_DIAMETER, o.sphereDiameter, options.sphereDiameter);
    options.sphereDiameterU = o.sphereDiameterU;
    set(VERRIN_GIVEN_PROBE_DIAMETER, o.probeDiameterU, options.probeDiameterU);
    set(VERRIN_GIVEN_TEMPERATURE, o.temperature, options.temperature);
    options.temperatureU = o.temperatureU;
    options.expansion = o.expansion;
    options.expansionU = o.expansionU;
    set(VERRIN_GIVEN_TOLERANCE, o.tolerance, options.tolerance);
    options.seed = o.seed;
    // -1 asks for the linearised figures only and wins over a --trials count given with it.
    options.trials = o.linearOnly ? -1 : o.trials;
    options.threads = o.threads;
    // The Monte Carlo can run for minutes with many trials: a line on
    // standard error when its trials start (the first poll comes before the
    // first of them), then one every progressEvery seconds.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // Elapsed time is never negative, so -1 can stand for "nothing shown yet".
    double shownAt = -1.0;
    auto poll = [&]() {
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        if (shownAt < 0.0) {
            fmt::print(stderr,
                       "verrin calibrate: uncertainty: Monte Carlo running (Ctrl-C stops it; the "
                       "trials done are then reported as partial)\n");
            std::fflush(stderr);
            shownAt = now;
        } else if (progressEvery > 0.0 && now - shownAt >= progressEvery) {
            fmt::print(stderr,
                       "verrin calibrate: uncertainty: Monte Carlo still running after {:.1f} s\n",
                       now);
            std::fflush(stderr);
            shownAt = now;
        }
        // Returned on every poll, printed line or not; true is the request to stop.
        return interruptRequested();
    };
    report.uncertaintyOutcome = std::make_shared<const tools::UncertaintyOutcome>(
        tools::evaluateUncertainty(report, readings, options, poll));
}

}  // namespace verrin::cli
