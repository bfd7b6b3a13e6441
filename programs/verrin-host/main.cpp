// verrin-host: a Windows application that calibrates an arm's probe with
// Verrin.dll the way an integrator's program would: the DLL loaded at run
// time, its dialogs, strings and pictures shown, its exports called through
// pointers. No arm is attached; the guided procedure takes its points from a
// simulated one.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "auto_run.h"
#include "console.h"
#include "guided_auto.h"
#include "guided_touches.h"
#include "host_messages.h"
#include "host_options.h"
#include "host_session.h"
#include "main_dialog.h"
#include "readings_input.h"
#include "session/calibration_input.h"
#include "session/calibration_session.h"
#include "text.h"
#include "verrin_library.h"

namespace {

using namespace verrin::host;

// Errors before any window: on the console for --auto, else in a box. The
// message may quote names and bytes from outside: shown escaped.
int fail(const HostOptions& options, const std::string& message, int code) {
    const std::string shown = shownMessage(message);
    if (options.autoRun || haveStdout()) {
        writeStderr("verrin-host: " + shown + "\n");
    }
    if (!options.autoRun) {
        MessageBoxW(nullptr, widen(shown).c_str(), L"Verrin Calibration", MB_OK | MB_ICONERROR);
    }
    return code;
}

std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; i < count; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

// A starting ball of the command line over the edits: all four values, or
// the radius alone.
bool takeOption(const std::string& option, const char* name, BallValues& edits,
                std::string& error) {
    verrin::tools::StartingBall ball;
    if (!verrin::tools::parseStartingBall(option, name, std::nullopt, ball, error)) return false;
    if (ball.values) {
        edits = *ball.values;
    } else if (ball.radius) {
        edits.r = *ball.radius;
    }
    return true;
}

// The edits start from the options, else the readings file's header, else
// values as rough as a simulated file's.
bool prepareSession(const HostOptions& options, HostSession& session, std::string& error) {
    session.target = options.target;
    session.probe = session.arm.startProbe();
    session.sphere = session.arm.startSphere();
    session.show = options.show;
    session.showStep = options.step;
    session.verifyMpe = options.mpe;
    session.showTouches = options.touches;
    session.advisedChosen = options.guided || options.show == Screen::advisor;
    if (!advisorOptions(options.target, advisorLimits(options), session.advisor, error)) {
        return false;
    }
    if (!options.readings.empty()) {
        session.fromFile = true;
        session.fileName = narrow(options.readings);
        const verrin::tools::ReadingsFile file = verrin::tools::readReadingsFile(session.fileName);
        if (file.probe) session.probe = *file.probe;
        if (file.sphere) session.sphere = *file.sphere;
    }
    return takeOption(options.probe, "probe", session.probe, error) &&
           takeOption(options.sphere, "sphere", session.sphere, error);
}

// --show main with a file: the dialog opens on the results of its calibration.
// exit_code::success, or the code of what kept it from running.
int calibrateFirst(const HostOptions& options, HostSession& session, std::string& error) {
    using namespace verrin;
    tools::ReadingsFile file;
    if (!readCalibrationReadings(options.readings, file, error)) return exit_code::badInput;
    tools::CalibrationRequest request;
    if (!tools::requestFromReadingsFile(session.fileName, std::move(file), {}, {}, request,
                                        error)) {
        return exit_code::badInput;
    }
    request.probe = tools::StartingBall::known(session.probe);
    request.sphere = tools::StartingBall::known(session.sphere);
    request.target = session.target;
    tools::CalibrationInput input;
    tools::InputProblem problem;
    if (!tools::prepareCalibration(std::move(request), input, problem)) {
        error = problem.message;
        return exit_code::badInput;
    }
    tools::CalibrationSession run(session.library.exports);
    // As the verrin command: a run the library refuses reached no target.
    if (!run.start(std::move(input), error)) return exit_code::targetMissed;
    run.wait();
    session.keepRun(run);
    return exit_code::success;
}

// The program; options are filled as far as the command line was read, for a
// fault's report.
int runHost(HostOptions& options) {
    const std::vector<std::wstring> args = arguments();
    std::string error;
    if (!parseOptions(args, options, error)) {
        // No box for a run meant to go without a person.
        for (const std::wstring& a : args) options.autoRun = options.autoRun || a == L"--auto";
        return fail(options, error + "\n\n" + usageText(), verrin::exit_code::badInput);
    }
    if (options.help) {
        if (haveStdout()) {
            if (!writeStdout(usageText())) return verrin::exit_code::outputFailed;
        } else {
            MessageBoxW(nullptr, widen(usageText()).c_str(), L"verrin-host", MB_OK);
        }
        return verrin::exit_code::success;
    }

    VerrinLibrary library;
    if (!library.load(libraryBesideProgram(), error)) {
        return fail(options, error, verrin::exit_code::targetMissed);
    }
    if (options.autoRun && options.guided) return runGuidedAuto(options, library);
    if (options.autoRun) return runAuto(options, library);

    HostSession session(library);
    session.tolerance = options.tolerance;
    if (!prepareSession(options, session, error))
        return fail(options, error, verrin::exit_code::badInput);
    if (options.show == Screen::main && !options.readings.empty()) {
        const int code = calibrateFirst(options, session, error);
        if (code != verrin::exit_code::success) return fail(options, error, code);
    }
    return runMainDialog(session);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Every DLL loaded from here on (Verrin.dll's own imports, a DLL a
    // common dialog brings in) comes from System32 or the folder given with
    // it, never the current folder or the PATH.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    HostOptions options;
    // An exception nothing below caught is a fault of the program, never a
    // calibration's outcome: its own exit code and a plain message.
    return runGuarded(
        [&] { return runHost(options); },
        [&](const Fault& fault) { (void)fail(options, fault.message, fault.exitCode); });
}
