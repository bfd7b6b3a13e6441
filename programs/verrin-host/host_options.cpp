/*
 * Turns the command line into a HostOptions, or into a message saying why it cannot be used. One
 * description of the options serves both parsing and the help text, so the two cannot drift apart.
 * CLI11 works in UTF-8: some values land directly in HostOptions, while paths, the screen's name
 * and the advisor's limits go through ParsedOptions and are converted after the parse. Checks on
 * combinations of options come last, once the single values have passed.
 */
#include "host_options.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>

#include "readings/readings_file.h"
#include "simulated_arm.h"
#include "text.h"
#include "text/number_fields.h"
#include "verrin/verrin_analysis.h"

namespace verrin::host {

namespace {

// The options as CLI11 sees them, in UTF-8; paths become wide afterwards.
struct ParsedOptions {
    std::string readings;
    std::string jsonOut;
    std::string show;
    std::string stem;
    // These four read 0.0 both when the option is left out and when 0 is given, so parseOptions
    // asks app.count which it was.
    double belowEquator = 0.0;
    double maxLean = 0.0;
    double maxRoll = 0.0;
    double armSigma = 0.0;
};

// CLI11 keeps references to the fields of options and parsed, so both must stay alive for as long
// as app is used. Nothing is written to them here; the parse does that.
void describe(CLI::App& app, HostOptions& options, ParsedOptions& parsed) {
    app.name("verrin-host");
    app.description(
        "Without --auto: the calibration dialog, FILE (if given) ticked as the readings.");
    app.footer(
        "--auto: calibrates FILE without a window and writes the result as JSON to standard\n"
        "  output or to --json-out FILE. Exit 0 when the probe two sigma met the target\n"
        "  (default 0.005) and the check finds the calibration good, 1 when the target is not\n"
        "  met, 3 when it is met but the check rejects it (or, with --tolerance, the offset's\n"
        "  uncertainty is not shown fit for purpose), 2 on bad input.\n"
        "--show: opens one screen filled in and keeps it up: main (after a calibration of\n"
        "  FILE, if given), guided (main after the simulated arm took all 29 steps), step N\n"
        "  of the guided procedure, progress (calibrations of FILE, one after another),\n"
        "  verify (the Verify arm window on FILE, its size test against --mpe), or\n"
        "  advisor (the advised touches after --touches N of them).\n"
        "--guided: advised touches. With --auto the simulated arm touches where the advisor\n"
        "  suggests until its stop rule holds, the advice printed after each touch, then\n"
        "  calibrates (JSON of advice and result to --json-out FILE); without it the dialog\n"
        "  opens with the advised touches chosen. --stem, --below-equator, --max-lean,\n"
        "  --max-roll and --arm-sigma give the advisor the limits of the operator's reach.");
    // "/name" is a path here, not a Windows-style option.
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_option("--readings", parsed.readings, "Readings file");
    app.add_option("--probe", options.probe,
                   "Starting probe offset and ball radius X,Y,Z,R, or the radius R alone (with "
                   "--auto and no '# probe' line the check's joint solve provides an offset)");
    app.add_option("--sphere", options.sphere,
                   "Starting sphere centre and radius X,Y,Z,R, or the radius R alone");
    // capture_default_str copies the value options.target holds at this moment into the help, so
    // the struct's default has to be in place before describe is called.
    app.add_option("--target", options.target, "Target accuracy of the probe two sigma")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--tolerance", options.tolerance,
                   "The largest expanded uncertainty of the offset accepted (the longest "
                   "semi-axis of its 95 % ellipsoid, linearised): fit for purpose or not")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // An empty return accepts the value. NaN stands for "no tolerance" in HostOptions,
                // so a given one has to be finite: "nan", "inf", 0 and -1 are all refused with the
                // message.
                double v = 0.0;
                if (!CLI::detail::lexical_cast(text, v) || !std::isfinite(v) || !(v > 0.0)) {
                    return "must be a number above 0, not " + text;
                }
                return {};
            },
            "MM"));
    app.add_flag("--uncertainty", options.uncertainty,
                 "With --auto: add the offset's uncertainty (linearised) to the JSON, as the "
                 "dialog shows it; implied by --tolerance");
    app.add_flag("--auto", options.autoRun, "Calibrate --readings FILE without a window");
    app.add_option("--json-out", parsed.jsonOut, "With --auto: write the JSON result here");
    app.add_option("--show", parsed.show, "Open one screen for a screenshot")
        ->check(CLI::IsMember({"main", "guided", "step", "progress", "verify", "advisor"}));
    // The upper end of --step follows the list of guided steps, while the 29 in the help texts is
    // typed by hand.
    const int last = static_cast<int>(guidedSteps().size());
    app.add_option("--step", options.step, "With --show step: the step number")
        ->check(CLI::Range(1, last));
    app.add_option("--mpe", options.mpe, "With --show verify: the MPE of the test")
        ->check(CLI::PositiveNumber);
    app.add_flag("--guided", options.guided, "Advised touches instead of the 29 steps");
    app.add_option("--stem", parsed.stem,
                   "Direction X,Y,Z of the sphere's stem from its centre (default 0,0,-1)");
    app.add_option("--below-equator", parsed.belowEquator,
                   fmt::format("Degrees below the equator a touch reaches, -90 to 90 (default {})",
                               VERRIN_ADVISOR_DEFAULT_BELOW_EQUATOR));
    app.add_option(
        "--max-lean", parsed.maxLean,
        fmt::format("Largest lean of the probe from square, 0 to 90 degrees (default {})",
                    VERRIN_ADVISOR_DEFAULT_MAX_LEAN));
    app.add_option(
        "--max-roll", parsed.maxRoll,
        fmt::format("Largest roll of the last link either way, 0 to 180 degrees (default {})",
                    VERRIN_ADVISOR_DEFAULT_MAX_ROLL));
    app.add_option("--arm-sigma", parsed.armSigma, "The arm's single-point sigma, mm");
    app.add_option("--touches", options.touches,
                   "With --show advisor: the advised touches taken before it opens")
        ->check(CLI::Range(0, 400));
}

// "X,Y,Z": three finite numbers; false otherwise.
bool parseTriple(const std::string& text, std::array<double, 3>& values) {
    // Fields are cut at the commas and converted one by one straight into values, so a failure at
    // the second leaves the first already written. Use values only after true.
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = text.find(',', start);
        // A comma must follow the first two fields and must not follow the third. "1,2" fails at i
        // = 1, where no comma is left, and "1,2,3,4" fails at i = 2, where one still is.
        if ((end == std::string::npos) != (i == 2)) return false;
        const std::string field =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (tools::parseNumber(field, values[i]) != tools::NumberStatus::ok) return false;
        // After the third field end is npos and the sum wraps to 0, but the loop ends there and
        // start is not read again.
        start = end + 1;
    }
    return true;
}

}  // namespace

// A request for help also returns true, with options.help set and the combination checks skipped,
// so the caller has to test help before it uses anything else. On false, options may already hold
// part of the command line, since CLI11 writes into it directly.
bool parseOptions(const std::vector<std::wstring>& args, HostOptions& options, std::string& error) {
    CLI::App app;
    ParsedOptions parsed;
    describe(app, options, parsed);
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        const std::string arg = narrow(*it);
        // CLI11 would not know "/?", as Windows-style options are off. It is looked for before the
        // parse, so it brings the help wherever it stands, even beside arguments that are wrong.
        if (arg == "/?") {
            options.help = true;
            return true;
        }
        reversed.push_back(arg);
    }
    try {
        // CLI11 reports --help by throwing CallForHelp, which is itself a ParseError. Its handler
        // has to stand first, or asking for help would end as an error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        options.help = true;
        return true;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return false;
    }
    options.readings = widen(parsed.readings);
    options.jsonOut = widen(parsed.jsonOut);
    // IsMember has already limited the name to these six. Without --show none of them matches and
    // options.show keeps Screen::none.
    if (parsed.show == "main") options.show = Screen::main;
    if (parsed.show == "guided") options.show = Screen::guided;
    if (parsed.show == "step") options.show = Screen::step;
    if (parsed.show == "progress") options.show = Screen::progress;
    if (parsed.show == "verify") options.show = Screen::verify;
    if (parsed.show == "advisor") options.show = Screen::advisor;
    // An optional is filled only for an option that was given: --max-lean 0 yields a lean of 0,
    // while leaving it out keeps the optional empty.
    if (app.count("--below-equator") > 0) options.belowEquator = parsed.belowEquator;
    if (app.count("--max-lean") > 0) options.maxLean = parsed.maxLean;
    if (app.count("--max-roll") > 0) options.maxRoll = parsed.maxRoll;
    if (app.count("--arm-sigma") > 0) options.armSigma = parsed.armSigma;
    if (app.count("--stem") > 0) {
        std::array<double, 3> stem{};
        if (!parseTriple(parsed.stem, stem)) {
            error = fmt::format("--stem needs three numbers X,Y,Z, not \"{}\"", parsed.stem);
            return false;
        }
        options.stem = stem;
    }

    // The guided automatic run makes its own readings, so a file beside it is refused instead of
    // being silently ignored. The first combination that fails gives the error.
    if (options.autoRun && options.guided && !options.readings.empty()) {
        error = "--auto --guided takes its readings from the simulated arm, not --readings";
        return false;
    }
    // The counterpart of the check above: an automatic run without --guided has no other source of
    // readings than the file.
    if (options.autoRun && !options.guided && options.readings.empty()) {
        error = "--auto needs --readings FILE";
        return false;
    }
    if (options.autoRun && options.show != Screen::none) {
        error = "--auto and --show do not go together";
        return false;
    }
    if (options.show == Screen::verify && options.readings.empty()) {
        error = "--show verify needs --readings FILE";
        return false;
    }
    if (options.show == Screen::progress && options.readings.empty()) {
        error = "--show progress needs --readings FILE";
        return false;
    }
    return true;
}

// Nothing is parsed here. The local structs only give describe something to bind to, so the help
// shows the built-in defaults, such as 0.005 for --target.
std::string usageText() {
    CLI::App app;
    HostOptions options;
    ParsedOptions parsed;
    describe(app, options, parsed);
    return app.help();
}

}  // namespace verrin::host
