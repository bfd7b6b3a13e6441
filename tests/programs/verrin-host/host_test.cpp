// verrin-host.exe from the outside. HostAuto: the run without a person, its
// JSON against the committed result of the native verrin command, its exit
// codes. HostGui: its windows driven as an operator would, under Xvfb.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "advice_sphere.h"
#include "guided_touches.h"
#include "host_windows.h"
#include "plots/coverage_plot.h"
#include "programs/calibration_outcomes.h"
#include "simulation/simulator.h"
#include "support/report_compare.h"
#include "support/scratch_folder.h"
#include "verrin/verrin.h"
#include "verrin/verrin_resources.h"

namespace {

using namespace verrin_test;
using Json = nlohmann::json;

// Scratch files by the wide names the host's command line takes.
std::wstring fileIn(const ScratchFolder& folder, const char* name) {
    return widen(folder.file(name));
}
std::wstring writeIn(const ScratchFolder& folder, const char* name, const std::string& contents) {
    return widen(folder.write(name, contents));
}

// The host's own window class and control IDs of the guided procedure.
constexpr wchar_t digitizeClass[] = L"VerrinHostDigitize";
// These IDs are literals that have to agree with the ones the host gives its controls, since
// GetDlgItem finds a control by its ID. When an ID changes in the host, change it here too. The
// same holds for the 12xx and 13xx numbers below.
constexpr int digitizeHeader = 1101;
constexpr int digitizePicture = 1103;
constexpr int digitizeStepText = 1104;
constexpr int digitizeCount = 1107;
constexpr int digitizeBack = 1110;
constexpr int digitizeNext = 1111;
// The host's own controls in the main dialog: the check's findings, the
// target, the verdict and the picture of the touches.
constexpr int checkBoxId = 1200;
constexpr int targetField = 1202;
constexpr int verdictBoxId = 1203;
constexpr int coveragePicture = 1204;

// The host's window of advised touches, its controls, and the choice of it
// in the main dialog.
constexpr wchar_t adviceClass[] = L"VerrinHostAdvisor";
constexpr int adviceWhere = 1301;
constexpr int advicePicture = 1303;
constexpr int adviceCompletion = 1304;
constexpr int adviceProgress = 1305;
constexpr int adviceUncertainty = 1306;
constexpr int adviceMissing = 1307;
constexpr int adviceCount = 1309;
constexpr int adviceBack = 1310;
constexpr int adviceNext = 1311;
constexpr int stepsChoice = 1250;
constexpr int advisedChoice = 1251;

// The committed result is of the sample at this target.
constexpr wchar_t sampleTarget[] = L"0.05";

const std::wstring& sampleReadings() {
    // Built on the first call and kept for the rest of the program, so the reference handed out
    // stays valid in the tests that hold it.
    static const std::wstring path = buildPath(VERRIN_SAMPLE_READINGS).wstring();
    return path;
}

Json expectedSample() {
    std::ifstream in(buildPath(VERRIN_EXPECTED_JSON));
    // Parsed with exceptions on: a committed result that is missing or malformed stops the test
    // with a parse error, where readJson below gives back a value for the caller to check.
    return Json::parse(in);
}

Json readJson(const std::wstring& path) {
    // By the wide name: a narrow one is taken in the ANSI code page.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, text that is not JSON gives a discarded value, and a file that cannot
    // be opened ends up the same way because its text is empty. Neither is an object, so callers
    // check is_object() before they look up a field.
    return Json::parse(text.str(), nullptr, false);
}

bool exists(const std::wstring& path) {
    // True for a folder as well as for a file, since both have attributes.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The sample copied into scratch under a name no ANSI code page spells
// (CJK, Latin-1 letters and a character outside the Basic Multilingual
// Plane, in a folder of such a name), by its wide path.
std::wstring sampleUnderUnicodeName(const ScratchFolder& scratch) {
    const std::filesystem::path folder = scratch.path() / L"日本 ø";
    // The folder stays after the call. ReadsAndWritesFilesOfUnicodeNames puts its result into the
    // same folder, so it has to call this function before it starts the host.
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / L"naïve \U0001F600.csv";
    std::filesystem::copy_file(buildPath(VERRIN_SAMPLE_READINGS), file);
    return file.wstring();
}

// A simulated readings file with its starting values in the header.
std::string simulatedFile(int count, double noise) {
    verrin::tools::SimulationSettings settings;
    settings.count = count;
    // With the seed fixed, count and position noise are what tells one file of this helper from
    // another; the remaining settings keep their defaults. Callers use 4 readings for too few, 5
    // for just enough and 500 for a long run.
    settings.seed = 7;
    settings.noise.position = noise;
    return verrin::tools::formatReadingsFile(verrin::tools::simulate(settings), settings, "");
}

// The verdict the verrin command prints for readings at target, as the host's
// box shows it: the lines its report leads with, up to the check's reasons
// (lines "  - ...") or the first blank line, with CR LF between them.
std::wstring commandVerdict(const std::wstring& readings, const std::wstring& target) {
    ScratchFolder output("command-output");
    ChildProcess command({narrow(besideThisProgram(L"verrin.exe")), "calibrate", narrow(readings),
                          "--target", narrow(target)},
                         output.path());
    std::string out;
    // The CRs are dropped here and put back in front of each LF below, so the result has CR LF
    // between its lines whichever line end the command printed.
    for (char c : command.wait(120000).out) {
        if (c != '\r') out += c;
    }
    // A failure travels back as the text itself. The caller compares it with the host's box, so
    // the comparison fails and its message shows what the command printed.
    if (out.rfind("Verdict: ", 0) != 0) return L"no verdict leads: " + widen(out);
    std::string text;
    std::istringstream lines(out);
    // The separator goes before a line, not after it, so no line end trails. Output of "Verdict:
    // a", "Target b", "  - c" gives "Verdict: a", CR LF, "Target b": the third line starts with
    // the reason mark and ends the loop.
    for (std::string line;
         std::getline(lines, line) && !line.empty() && line.rfind("  - ", 0) != 0;) {
        text += (text.empty() ? "" : "\r\n") + line;
    }
    return widen(text);
}

unsigned rgbOf(const verrin::tools::Colour& c) {
    // Packs red highest, as 0xRRGGBB, the order screenPixels is compared in: red 0x12, green 0x34
    // and blue 0x56 give 0x123456. A Windows COLORREF has red lowest, so its values cannot be
    // mixed with these.
    return (unsigned{c.red} << 16) | (unsigned{c.green} << 8) | unsigned{c.blue};
}

// How many pixels of the picture of the touches are of colour.
std::size_t picturePixels(HWND dialog, const verrin::tools::Colour& colour) {
    HWND picture = GetDlgItem(dialog, coveragePicture);
    RECT client{};
    // A control that is missing also counts as 0 pixels. A test that expects none of a colour
    // therefore first waits until some other colour is there, which shows that the picture exists
    // and is painted.
    if (picture == nullptr || !GetClientRect(picture, &client)) return 0;
    const std::vector<unsigned> pixels = screenPixels(picture, client.right, client.bottom);
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), rgbOf(colour)));
}

// The colour of touches whose group is not known, as for readings from a file. Guided steps know
// their group and are drawn in the group colours instead.
const verrin::tools::Colour oneColour =
    verrin::tools::touchGroupColour(verrin::tools::unknownTouchGroup);

// ---------------------------------------------------------------------------
// HostAuto: --auto
// ---------------------------------------------------------------------------

TEST(HostAuto, SampleGivesTheResultOfTheVerrinCommand) {
    ScratchFolder scratch("host");
    const std::wstring out = fileIn(scratch, "result.json");
    const Json expected = expectedSample();
    const ChildResult host = runHost({L"--readings", sampleReadings(), L"--auto", L"--target",
                                      sampleTarget, L"--json-out", out});
    // The expected code comes from the committed result, 0 for a target met and 1 for one missed,
    // so it follows that file when the file is renewed.
    EXPECT_EQ(host.exitCode, expected.at("targetMet").get<bool>() ? 0 : 1) << host.err;
    const Json actual = readJson(out);
    ASSERT_TRUE(actual.is_object()) << "no JSON in " << narrow(out);
    // compareReports gives a list of differences. Adding a failure for each shows them together in
    // one run, and an empty list passes.
    for (const std::string& d : compareReports(actual, expected)) ADD_FAILURE() << d;
}

TEST(HostAuto, ReadsAndWritesFilesOfUnicodeNames) {
    ScratchFolder scratch("host");
    const std::wstring readings = sampleUnderUnicodeName(scratch);
    // Lies in the folder that sampleUnderUnicodeName has just made, so this covers a result whose
    // folder and file name are both beyond the ANSI code page.
    const std::wstring out = (scratch.path() / L"日本 ø" / L"結果 ø.json").wstring();
    const ChildResult host = runHost(
        {L"--readings", readings, L"--auto", L"--target", sampleTarget, L"--json-out", out});
    EXPECT_EQ(host.exitCode, 0) << host.err;
    const Json actual = readJson(out);
    ASSERT_TRUE(actual.is_object()) << "no JSON in " << narrow(out);
    EXPECT_EQ(actual.value("file", std::string()), narrow(readings));
    for (const std::string& d : compareReports(actual, expectedSample())) ADD_FAILURE() << d;
}

TEST(HostAuto, WritesToStandardOutputWithoutJsonOut) {
    const ChildResult host =
        runHost({L"--readings", sampleReadings(), L"--auto", L"--target", sampleTarget});
    // The whole of standard output has to be one JSON document. A line of progress or a verdict
    // before or after it would make the parse fail and the check below report it.
    const Json actual = Json::parse(host.out, nullptr, false);
    ASSERT_TRUE(actual.is_object()) << "standard output held no JSON object: " << host.out;
    for (const std::string& d : compareReports(actual, expectedSample())) ADD_FAILURE() << d;
}

TEST(HostAuto, ExitCodeTellsWhetherTheTargetWasMet) {
    const Json expected = expectedSample();
    const double twoSigma = expected.at("probeFit").at("twoSigma").get<double>();
    struct Case {
        double target;
        int code;
    };
    // Just above and just below the two sigma the sample reaches.
    for (const Case& c : {Case{twoSigma * 1.01, 0}, Case{twoSigma * 0.99, 1}}) {
        SCOPED_TRACE("target " + std::to_string(c.target));
        ScratchFolder scratch("host");
        const std::wstring out = fileIn(scratch, "result.json");
        wchar_t target[64];
        // Seventeen significant digits bring a double back exactly when it is read again, so the
        // host works with the very target computed here. The label above uses to_string, which
        // keeps six decimals and serves for display alone.
        std::swprintf(target, 64, L"%.17g", c.target);
        EXPECT_EQ(runHost({L"--readings", sampleReadings(), L"--auto", L"--target", target,
                           L"--json-out", out})
                      .exitCode,
                  c.code);
        const Json actual = readJson(out);
        ASSERT_TRUE(actual.is_object());
        EXPECT_EQ(actual.at("targetMet").get<bool>(), c.code == 0);
    }
}

// Target met but the check rejects: touches all pointing at the centre, and
// one bad touch the operator is told to take again.
TEST(HostAuto, CheckRejectionExitsWithThree) {
    ScratchFolder scratch("host");
    verrin::tools::SimulationSettings settings;
    settings.count = 60;
    settings.seed = 3;
    // All 60 touches come from this one group. Their number and low noise let the two sigma meet
    // 0.05, while their directions are too alike for the check, so the code is 3 and not the 1 of
    // a missed target.
    settings.groups = {5};
    const std::wstring perpendicular =
        writeIn(scratch, "perpendicular.csv",
                verrin::tools::formatReadingsFile(verrin::tools::simulate(settings), settings, ""));
    const std::wstring out = fileIn(scratch, "result.json");
    EXPECT_EQ(
        runHost({L"--readings", perpendicular, L"--auto", L"--target", L"0.05", L"--json-out", out})
            .exitCode,
        3);
    const Json actual = readJson(out);
    ASSERT_TRUE(actual.is_object());
    EXPECT_EQ(actual["targetMet"], true);
    EXPECT_EQ(actual["check"]["verdict"], "poor");
    const Json& reasons = actual["check"]["reasons"];
    EXPECT_NE(std::find(reasons.begin(), reasons.end(), "ill-conditioned"), reasons.end())
        << reasons.dump();
}

// Each outcome of the table both programs run gives the verrin command's code
// for it (the command's test runs the same table).
TEST(HostAuto, OutcomesGiveTheCodesTheCommandGives) {
    for (const CalibrationOutcome& o : calibrationOutcomes()) {
        SCOPED_TRACE(o.name);
        ScratchFolder scratch("host");
        const std::wstring readings =
            o.readings == OutcomeReadings::sample
                ? sampleReadings()
                : writeIn(scratch, "outcome.csv", outcomeReadingsText(o.readings));
        std::wstring out = fileIn(scratch, "result.json");
        std::vector<std::wstring> args = {L"--readings", readings, L"--auto", L"--target",
                                          widen(o.target)};
        if (o.twist == OutcomeTwist::badProbeOption) {
            // The fourth number is the probe's radius; at 0 the option is refused although the
            // readings are good.
            args.insert(args.end(), {L"--probe", L"0,0,150,0"});
        } else if (o.twist == OutcomeTwist::resultUnwritable) {
            // A folder takes the result's name before the host starts, so the result cannot be put
            // there. The --json-out argument is added after this choice because out changes here.
            out = fileIn(scratch, "taken-by-a-folder.json");
            ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
        }
        args.insert(args.end(), {L"--json-out", out});
        const ChildResult host = runHost(args);
        EXPECT_EQ(host.exitCode, o.exitCode) << host.err;
        // A result that could not take its name leaves no part of it behind.
        EXPECT_FALSE(exists(out + L".part"));
    }
}

// Files under the names a temporary result could predictably have are
// neither written nor taken as the result; the result still gets its name.
TEST(HostAuto, JsonOutLeavesFilesPlantedBesideItAlone) {
    ScratchFolder scratch("host");
    const std::wstring out = fileIn(scratch, "result.json");
    // With the result named result.json these are result.json.part, result.json.tmp and
    // result.json~. They have to exist before the host runs, and their bytes are compared
    // afterwards, so a file that was overwritten or cut short is noticed as well as one that was
    // removed.
    const std::vector<std::wstring> planted = {out + L".part", out + L".tmp", out + L"~"};
    for (const std::wstring& p : planted) writeBytes(narrow(p), "planted");
    const ChildResult host = runHost({L"--readings", sampleReadings(), L"--auto", L"--target",
                                      sampleTarget, L"--json-out", out});
    EXPECT_EQ(host.exitCode, 0) << host.err;
    for (const std::wstring& p : planted) EXPECT_EQ(readBytes(narrow(p)), "planted") << narrow(p);
    EXPECT_TRUE(readJson(out).is_object());
}

TEST(HostAuto, BadInputExitsWithTwoAndWritesNothing) {
    ScratchFolder scratch("host");
    // Starting values for the files written by hand below. Without them a file would be refused
    // for having none, and its own mistake would go untested.
    const std::string header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    const std::string fiveReadings = simulatedFile(5, 0.01);
    std::string noHeader;
    // Copies the readings without the lines that start with '#', which carry the starting values.
    // After the last line end getline still yields one empty line before eof() turns true; the
    // test for empty keeps it out of the copy.
    for (std::istringstream lines(fiveReadings); !lines.eof();) {
        std::string line;
        std::getline(lines, line);
        if (!line.empty() && line[0] != '#') noHeader += line + "\n";
    }
    const std::wstring badLine =
        writeIn(scratch, "bad-line.csv", header + "1,2,3,4,5,6\n1,2,three,4,5,6\n");
    // One reading short of the five a calibration needs; the lines themselves are well formed.
    const std::wstring fourReadings = writeIn(
        scratch, "four.csv", header + "1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n");
    const std::wstring withoutHeader = writeIn(scratch, "no-header.csv", noHeader);
    const std::wstring good = writeIn(scratch, "good.csv", fiveReadings);
    const std::wstring missing = fileIn(scratch, "missing.csv");

    struct Case {
        const char* name;
        std::vector<std::wstring> args;
    };
    const std::vector<Case> cases = {
        {"missing file", {L"--readings", missing}},
        {"a bad line", {L"--readings", badLine}},
        {"four readings", {L"--readings", fourReadings}},
        {"no starting values", {L"--readings", withoutHeader}},
        {"probe radius 0", {L"--readings", good, L"--probe", L"0,0,150,0"}},
        {"sphere not a number", {L"--readings", good, L"--sphere", L"300,200,x,6.35"}},
        {"negative target", {L"--readings", good, L"--target", L"-1"}},
        {"unknown option", {L"--readings", good, L"--colour"}},
        {"readings without a value", {L"--readings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring out = fileIn(scratch, "result.json");
        std::vector<std::wstring> args = c.args;
        // Added after the case's own arguments. In the last case --readings is therefore followed
        // by --auto and not by the end of the command line, and the run still has to end with 2.
        for (const wchar_t* a : {L"--auto", L"--json-out", out.c_str()}) args.emplace_back(a);
        EXPECT_EQ(runHost(args).exitCode, 2);
        EXPECT_FALSE(exists(out));
        // The cases share one result name. Should a case wrongly write a file, deleting it here
        // keeps the next case from failing for it too.
        DeleteFileW(out.c_str());
    }
    // The good file itself calibrates: the cases above fail for their own reason.
    const std::wstring out = fileIn(scratch, "good.json");
    const int code = runHost({L"--readings", good, L"--auto", L"--json-out", out}).exitCode;
    // Either code will do: whether five readings meet the default target is not the question here,
    // but that they are read and calibrated.
    EXPECT_TRUE(code == 0 || code == 1) << code;
    EXPECT_TRUE(exists(out));
}

// A refusal quotes the file's name and its bytes as the verrin command does:
// control and escape bytes as \xHH, never as they are, which a console would
// act on.
TEST(HostAuto, RefusalsShowNamesAndBytesEscaped) {
    ScratchFolder scratch("host");
    const std::string header = "# probe 0 0 150 1.5\n# sphere 300 200 -100 6.35\n";
    struct Case {
        const char* name;
        std::wstring readings;
        std::string shown;  // what stderr must hold
    };
    // The name in the first case is never given to a file. It reaches the host on the command line
    // and comes back in the message that the file cannot be opened. The other two cases put the
    // bytes inside a reading, where the refusal quotes the field.
    const std::vector<Case> cases = {
        {"escape sequence in a missing file's name",
         fileIn(scratch, "missing") + L"\x1b[31m\x07.csv", "missing\\x1B[31m\\x07.csv"},
        {"escape sequence in a bad field",
         writeIn(scratch, "bad-field.csv", header + "1,2,3,4,5,6\n1,2,\x1b[2Jthree,4,5,6\n"),
         "\\x1B[2Jthree"},
        {"bytes that are not UTF-8 in a bad field",
         writeIn(scratch, "not-utf8.csv", header + "1,2,3,4,5,6\n1,2,\xff\x9b,4,5,6\n"),
         "\\xFF\\x9B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult host = runHost({L"--readings", c.readings, L"--auto"});
        EXPECT_EQ(host.exitCode, 2) << host.err;
        EXPECT_NE(host.err.find(c.shown), std::string::npos) << host.err;
        // Looks for the raw bytes as well, since a message could hold the escaped form and the raw
        // one together. The cast to unsigned char below makes 0xFF print as 255; from a signed
        // char it would print as -1.
        for (const char raw : {'\x1b', '\x07', '\xff', '\x9b', '\r'}) {
            EXPECT_EQ(host.err.find(raw), std::string::npos)
                << "raw byte " << static_cast<int>(static_cast<unsigned char>(raw)) << " in "
                << host.err;
        }
    }
}

// ---------------------------------------------------------------------------
// HostAuto --guided: advised touches without a window
// ---------------------------------------------------------------------------

// The simulated arm's truth, as the host's arm has it.
const verrin::tools::SimulationTruth truth{};

// How many rounds of the 29 steps, taken by the host's simulated arm, the
// advisor's stop rule needs at target; 0 when twelve do not do.
int stepRoundsToStop(double target) {
    verrin::host::SimulatedArm arm;
    VerrinAdvisorOptions options{};
    std::string error;
    if (!verrin::host::advisorOptions(target, {}, options, error)) return 0;
    std::vector<ReadingRecord> readings;
    // The readings pile up from round to round, and the advisor is asked after a full round. The
    // answer is thus in whole rounds: 2 means that 29 readings were not enough and 58 were.
    // Options that are refused and advice that fails also give 0, so callers check for more than 0
    // before they use the number.
    for (int rounds = 1; rounds <= 12; ++rounds) {
        for (const verrin::host::GuidedStep& step : verrin::host::guidedSteps()) {
            readings.push_back(arm.touch(step, arm.startProbe().r, arm.startSphere().r));
        }
        VerrinAdvice advice{};
        if (!verrin::host::adviseOn(readings, arm.startProbe().r, arm.startSphere().r, options,
                                    advice, error)) {
            return 0;
        }
        if (advice.stop != 0) return rounds;
    }
    return 0;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline cuts at LF and leaves the CR of a Windows line end in place; it is taken off so
        // that callers compare the bare text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST(HostAuto, GuidedRunStopsOnTheRuleWithFewerTouchesAndCalibrates) {
    for (const wchar_t* targetText : {L"0.02", L"0.007"}) {
        SCOPED_TRACE(narrow(targetText));
        const double target = std::wcstod(targetText, nullptr);
        // Worked out afresh for each target by the same arm and advisor code the host uses. It
        // gives the bound for the guided run: with 2 rounds the advised touches must number fewer
        // than 58.
        const int rounds = stepRoundsToStop(target);
        ASSERT_GT(rounds, 0) << "the 29 steps never meet the stop rule";
        ScratchFolder scratch("host");
        const std::wstring out = fileIn(scratch, "guided.json");
        const ChildResult host =
            runHost({L"--auto", L"--guided", L"--target", targetText, L"--json-out", out});
        const Json result = readJson(out);
        ASSERT_TRUE(result.is_object()) << host.err;
        const Json& guided = result.at("guided");
        EXPECT_TRUE(guided.at("stopped").get<bool>());
        EXPECT_EQ(guided.at("refusal"), "");
        const int touches = guided.at("touches").get<int>();
        EXPECT_LT(touches, 29 * rounds) << rounds << " rounds of the 29 steps";
        EXPECT_GE(touches, 5);

        // One round of advice before each touch and one at the end, each but
        // the last with a touch to take; the last says stop with nothing
        // against it, its U within the target.
        const Json& r = guided.at("rounds");
        // At least, not exactly, one round more than the touches: a round may report a reading
        // dropped instead of a next touch, and such a round adds to the list without a touch of
        // its own.
        ASSERT_GE(r.size(), static_cast<std::size_t>(touches) + 1);
        EXPECT_EQ(r.front().at("readings"), 0);
        EXPECT_EQ(r.front().at("hasEstimate"), false);
        EXPECT_EQ(r.front().at("next").at("opening"), true);
        // Written as i + 1 < size() so that the last round is left out without subtracting from an
        // unsigned size.
        for (std::size_t i = 0; i + 1 < r.size(); ++i) {
            EXPECT_EQ(r[i].at("stop"), false) << i;
            EXPECT_TRUE(r[i].contains("next") || r[i].contains("dropped")) << r[i].dump();
        }
        const Json& last = r.back();
        EXPECT_EQ(last.at("stop"), true);
        EXPECT_TRUE(last.at("reasons").empty()) << last.dump();
        EXPECT_LE(last.at("predictedU").get<double>(), target);
        EXPECT_EQ(last.at("readings"), guided.at("readings"));

        // The touches calibrate: the simulated arm's offset and sphere.
        const Json& calibration = result.at("calibration");
        EXPECT_NEAR(calibration.at("probe").at("x").get<double>(), truth.probe.x, 0.05);
        EXPECT_NEAR(calibration.at("probe").at("y").get<double>(), truth.probe.y, 0.05);
        EXPECT_NEAR(calibration.at("probe").at("z").get<double>(), truth.probe.z, 0.05);
        EXPECT_NEAR(calibration.at("sphere").at("x").get<double>(), truth.sphere.x, 0.05);
        EXPECT_NEAR(calibration.at("sphere").at("y").get<double>(), truth.sphere.y, 0.05);
        EXPECT_NEAR(calibration.at("sphere").at("z").get<double>(), truth.sphere.z, 0.05);
        EXPECT_EQ(calibration.at("readingsUsed"), guided.at("readings"));
        const bool met = calibration.at("targetMet").get<bool>();
        const bool good = calibration.at("check").at("verdict") == "good";
        // The target is judged before the check: a missed target gives 1 whatever the check says,
        // a met one gives 0 when the check is good and 3 when it is not.
        EXPECT_EQ(host.exitCode, met ? (good ? 0 : 3) : 1) << host.err;

        // The advice after each touch on standard output, then the stop and
        // the verdict.
        const std::vector<std::string> lines = linesOf(host.out);
        // Counts the lines in order: it looks for "after 0 touch", then "after 1 touch", and goes
        // on one number at a time, so a number skipped stops the count there. The prefix ends
        // before the plural and so fits "1 touch" and "2 touches" alike. Three such lines from 0
        // to 2 give 3.
        int advice = 0;
        for (const std::string& line : lines) {
            if (line.rfind("after " + std::to_string(advice) + " touch", 0) == 0) ++advice;
        }
        EXPECT_EQ(advice, static_cast<int>(r.size())) << host.out;
        EXPECT_NE(host.out.find("stopped after " + std::to_string(touches) +
                                " touches: the stop rule holds"),
                  std::string::npos)
            << host.out;
        EXPECT_NE(host.out.find("Verdict: "), std::string::npos) << host.out;
    }
}

TEST(HostAuto, GuidedRunRefusesPlainlyAndCalibratesNothing) {
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        const char* says;
    };
    // The first case is refused by the advisor during the run. The others are mistakes in the
    // arguments themselves, found before there is anything to write; the end of the loop treats
    // the two kinds differently.
    const std::vector<Case> cases = {
        {"no cell within reach",
         {L"--below-equator", L"-90"},
         "no cell of the sphere is within reach"},
        {"lean beyond a tangent", {L"--max-lean", L"95"}, "--max-lean within 0 to 90"},
        {"a stem of two numbers", {L"--stem", L"0,1"}, "--stem needs three numbers X,Y,Z"},
        {"a stem of no length", {L"--stem", L"0,0,0"}, "the stem must be a direction"},
        {"readings besides",
         {L"--readings", sampleReadings()},
         "takes its readings from the simulated arm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch("host");
        const std::wstring out = fileIn(scratch, "guided.json");
        std::vector<std::wstring> args = {L"--auto", L"--guided", L"--json-out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ChildResult host = runHost(args);
        EXPECT_EQ(host.exitCode, 2) << host.err;
        EXPECT_NE(host.err.find(c.says), std::string::npos) << host.err;
        EXPECT_EQ(host.out.find("Verdict"), std::string::npos) << host.out;
        // The advisor's own refusal still leaves its advice, with no touch.
        const Json result = readJson(out);
        // Picks the case by its name in the table, so the two strings have to be changed together.
        if (std::string(c.name) == "no cell within reach") {
            ASSERT_TRUE(result.is_object());
            EXPECT_EQ(result.at("guided").at("touches"), 0);
            EXPECT_EQ(result.at("guided").at("stopped"), false);
            // The key is absent altogether, not present with empty figures: nothing was
            // calibrated.
            EXPECT_FALSE(result.contains("calibration"));
            const Json& reasons = result.at("guided").at("rounds").at(0).at("reasons");
            EXPECT_NE(std::find(reasons.begin(), reasons.end(), "no-reachable-cell"), reasons.end())
                << reasons.dump();
        } else {
            EXPECT_FALSE(exists(out));
        }
    }
}

// ---------------------------------------------------------------------------
// HostGui: the windows
// ---------------------------------------------------------------------------

// The host started with some arguments, its main dialog found. Without a
// display the cases skip, unless VERRIN_REQUIRE_DISPLAY is set (the run
// under Xvfb sets it).
class HostGui : public ::testing::Test {
protected:
    // Creates and destroys a tiny window to learn whether there is a display. When this method
    // skips or fails, GoogleTest leaves out the test body but still calls TearDown, which is why
    // TearDown checks its pointers. The library has to be loaded before title_ is read, since
    // string() takes its text from there.
    void SetUp() override {
        HWND probe = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        if (probe == nullptr) {
            if (std::getenv("VERRIN_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no windows can be created, error " << GetLastError();
            }
            GTEST_SKIP() << "no display";
        }
        DestroyWindow(probe);
        library_ = LoadLibraryW(besideThisProgram(L"Verrin.dll").c_str());
        ASSERT_NE(library_, nullptr);
        title_ = string(VERRIN_IDS_TITLE);
    }

    void TearDown() override {
        if (host_ != nullptr && main_ != nullptr) {
            // Cancel closes the main dialog and with it the host. The message is posted, not sent,
            // so this thread does not wait inside the host's window procedure; the wait for the
            // process comes after it.
            PostMessageW(main_, WM_COMMAND, IDCANCEL, 0);
            host_->wait(10000);
        }
        delete host_;
        if (library_ != nullptr) FreeLibrary(library_);
    }

    void start(const std::vector<std::wstring>& args = {}) {
        // Replaces host_ without freeing the one before. A test that starts several hosts ends and
        // deletes each itself first, as CheckBoxShowsTheUncertaintyAndItsDecision does.
        host_ = new HostProcess(args);
        ASSERT_TRUE(host_->started());
        main_ = waitForWindow(host_->id(), title_, L"#32770");
        ASSERT_NE(main_, nullptr) << "dialog 140 did not open";
    }

    std::wstring string(UINT id) const {
        const wchar_t* text = nullptr;
        // With a buffer size of 0, LoadStringW stores a pointer to the string inside the loaded
        // resource and returns its length. That text has no terminating null, so the copy is made
        // from the length. The pointer holds as long as library_ is loaded; the returned string
        // does not depend on it.
        const int n = LoadStringW(library_, id, reinterpret_cast<wchar_t*>(&text), 0);
        return n > 0 ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
    }

    // The message box the host opens over window; its text; closed again.
    std::wstring takeMessage() {
        HWND box = nullptr;
        // Message boxes and the main dialog share the class #32770, so the box is taken to be the
        // host's dialog that is not main_. The progress dialog has that class too, so this is for
        // moments when no run is showing one. Without a box the result is empty, and the caller's
        // search for its words fails.
        waitUntil(
            [&] {
                for (HWND w : topLevelWindows(host_->id(), L"#32770")) {
                    if (w != main_) box = w;
                }
                return box != nullptr;
            },
            10000);
        if (box == nullptr) return {};
        const std::wstring text = messageBoxText(box);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // Waits until the box is gone. Otherwise the next call could find this box again and
        // return its old text, and the caller's check of the focus would run while the box still
        // holds it.
        waitUntil([&] { return !IsWindow(box); });
        return text;
    }

    // The main dialog's title once a run has ended: title - verdict.
    std::wstring waitForVerdict() {
        std::wstring title;
        waitUntil(
            [&] {
                title = textOf(main_);
                // Both conditions are needed: the main dialog is hidden during a run, and its
                // title grows past the plain one when a verdict is added. If the time runs out,
                // the last title read is returned, and the caller's comparison shows it.
                return title.size() > title_.size() && IsWindowVisible(main_);
            },
            60000);
        return title;
    }

    double number(HWND dialog, int id) {
        // wcstod reads text without a number as 0, which some true values are close to. That the
        // fields hold numbers is checked in MainDialogOpensOnStartingValues by looking at where
        // the conversion stopped.
        return std::wcstod(itemText(dialog, id).c_str(), nullptr);
    }

    HMODULE library_ = nullptr;
    std::wstring title_;
    HostProcess* host_ = nullptr;
    HWND main_ = nullptr;
};

TEST_F(HostGui, MainDialogOpensOnStartingValues) {
    start();
    EXPECT_EQ(textOf(main_), title_);
    for (int id : {1, 2, 1014, 1015, 1016}) EXPECT_NE(GetDlgItem(main_, id), nullptr) << id;
    // Walks the IDs from the first field to the last by counting, so it relies on their being
    // consecutive in the resource header.
    for (int id = VERRIN_IDC_PROBE_X; id <= VERRIN_IDC_SPHERE_R; ++id) {
        const std::wstring text = itemText(main_, id);
        wchar_t* end = nullptr;
        std::wcstod(text.c_str(), &end);
        // The conversion must use up the whole text: for "1.5x" the end pointer would stop at the
        // x and the field would fail.
        EXPECT_TRUE(!text.empty() && *end == L'\0') << id << ": " << narrow(text);
    }
    EXPECT_EQ(itemText(main_, VERRIN_IDC_PROBE_R), L"1.5");
    EXPECT_EQ(itemText(main_, VERRIN_IDC_SPHERE_R), L"6.35");
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, VERRIN_IDC_FROM_FILE), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main_, VERRIN_IDC_FILE_NAME)));
    EXPECT_EQ(itemText(main_, VERRIN_IDC_PROBE_2SIGMA), L"0.0");
}

TEST_F(HostGui, OkNamesTheFieldThatIsWrong) {
    // Started with readings, so nothing but the wrong field stands in the way of a run. Each case
    // puts back the good text at its end, which leaves one wrong field at a time.
    start({L"--readings", sampleReadings()});
    struct Case {
        int id;
        const wchar_t* text;
        const wchar_t* message;
    };
    const Case cases[] = {
        {VERRIN_IDC_PROBE_Y, L"abc", L"Probe Y is not a number"},
        {VERRIN_IDC_SPHERE_X, L"", L"Sphere X is empty"},
        {VERRIN_IDC_PROBE_R, L"0", L"Probe R is a radius and must be greater than 0"},
        {VERRIN_IDC_SPHERE_R, L"-6.35", L"Sphere R is a radius and must be greater than 0"},
        {VERRIN_IDC_SPHERE_Z, L"1e999", L"Sphere Z is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.message));
        const std::wstring good = itemText(main_, c.id);
        setItemText(main_, c.id, c.text);
        click(main_, IDOK);
        const std::wstring message = takeMessage();
        EXPECT_NE(message.find(c.message), std::wstring::npos) << narrow(message);
        EXPECT_TRUE(waitUntil([&] { return focusOf(main_) == GetDlgItem(main_, c.id); }, 5000))
            << "the field named does not get the focus";
        setItemText(main_, c.id, good);
    }
    // The dialog stays as it was: no run has started.
    EXPECT_EQ(textOf(main_), title_);
}

TEST_F(HostGui, OkWantsReadings) {
    start();
    click(main_, IDOK);
    EXPECT_NE(takeMessage().find(L"Digitize"), std::wstring::npos);

    click(main_, VERRIN_IDC_FROM_FILE);
    // The name field is disabled until the box is ticked. Waiting for it shows that the host has
    // handled the tick before OK is pressed.
    ASSERT_TRUE(
        waitUntil([&] { return IsWindowEnabled(GetDlgItem(main_, VERRIN_IDC_FILE_NAME)); }));
    click(main_, IDOK);
    EXPECT_NE(takeMessage().find(L"name of a readings file"), std::wstring::npos);

    ScratchFolder scratch("host");
    const std::wstring missing = fileIn(scratch, "no-such-readings.csv");
    setItemText(main_, VERRIN_IDC_FILE_NAME, missing);
    click(main_, IDOK);
    const std::wstring message = takeMessage();
    EXPECT_NE(message.find(L"no-such-readings.csv"), std::wstring::npos) << narrow(message);
    EXPECT_NE(message.find(L"cannot open"), std::wstring::npos) << narrow(message);

    // Four readings, one short of the least number. The file opens and parses, so the refusal is
    // about the count and not about the name.
    const std::wstring few = writeIn(scratch, "few.csv", simulatedFile(4, 0.01));
    setItemText(main_, VERRIN_IDC_FILE_NAME, few);
    click(main_, IDOK);
    EXPECT_NE(takeMessage().find(L"at least 5"), std::wstring::npos);
}

TEST_F(HostGui, TickingAFileTakesItsStartingValues) {
    start();
    // The name goes in before the tick, because the tick is what makes the host read the file's
    // header.
    setItemText(main_, VERRIN_IDC_FILE_NAME, sampleReadings());
    click(main_, VERRIN_IDC_FROM_FILE);
    // From here on the name start means this JSON value and hides the fixture's start(), so the
    // host has to be running already.
    const Json start = expectedSample().at("start");
    EXPECT_TRUE(waitUntil([&] {
        return std::fabs(number(main_, VERRIN_IDC_PROBE_X) - start["probe"]["x"].get<double>()) <
               1e-9;
    })) << narrow(itemText(main_, VERRIN_IDC_PROBE_X));
    EXPECT_DOUBLE_EQ(number(main_, VERRIN_IDC_SPHERE_Z), start["sphere"]["z"].get<double>());
}

// "From file:" with a name beyond ASCII: its header is read when ticked, and
// OK calibrates from it.
TEST_F(HostGui, FromFileTakesAUnicodeName) {
    ScratchFolder scratch("host");
    const std::wstring readings = sampleUnderUnicodeName(scratch);
    start();
    setItemText(main_, VERRIN_IDC_FILE_NAME, readings);
    click(main_, VERRIN_IDC_FROM_FILE);
    const Json start = expectedSample().at("start");
    EXPECT_TRUE(waitUntil([&] {
        return std::fabs(number(main_, VERRIN_IDC_SPHERE_X) - start["sphere"]["x"].get<double>()) <
               1e-9;
    })) << narrow(itemText(main_, VERRIN_IDC_SPHERE_X));
    click(main_, IDOK);
    // No --target was given, so the run uses the default of 0.005, while the committed result was
    // made at 0.05. The target does not move the figures noticeably, so its two sigma can still be
    // compared below.
    EXPECT_EQ(waitForVerdict(), title_ + L" - target 0.005 not met, check poor");
    const double twoSigma = expectedSample()["probeFit"]["twoSigma"].get<double>();
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_2SIGMA), twoSigma, 5e-7);
}

TEST_F(HostGui, FileRunShowsTheResultsOfTheAutomaticRun) {
    start({L"--readings", sampleReadings()});
    // Before a run the picture shows its legend: one dot of the touches'
    // colour, one ring of the outliers'.
    std::size_t legendDot = 0;
    // The count is assigned inside the condition, so legendDot keeps the value that ended the
    // wait. It is the base from which the drawn touches are told apart later.
    EXPECT_TRUE(waitUntil([&] { return (legendDot = picturePixels(main_, oneColour)) > 0; }));
    const std::size_t legendRing = picturePixels(main_, verrin::tools::outlierColour);
    EXPECT_GT(legendRing, 0u);
    click(main_, IDOK);
    const std::wstring verdict = waitForVerdict();
    EXPECT_EQ(verdict, title_ + L" - target 0.005 not met, check poor");
    // The verdict in the verrin command's words.
    EXPECT_EQ(itemText(main_, verdictBoxId), commandVerdict(sampleReadings(), L"0.005"));
    // All 60 touches drawn, groups not known for a file: in the one colour,
    // a few pixels each; no outlier ringed.
    EXPECT_TRUE(waitUntil([&] { return picturePixels(main_, oneColour) > legendDot + 60 * 10; }))
        << picturePixels(main_, oneColour) << " pixels, the legend's dot " << legendDot;
    EXPECT_EQ(picturePixels(main_, verrin::tools::outlierColour), legendRing);
    // The check's findings in the box the host adds below the template's controls.
    const std::string check = narrow(itemText(main_, checkBoxId));
    // The expected text breaks off after "0.00", so an uncertainty below 0.01 passes whatever its
    // further digits are.
    EXPECT_EQ(check.rfind("Check: poor. Probe offset uncertainty 0.00", 0), 0u) << check;
    EXPECT_NE(check.find("the probe two sigma is above the target 0.005"), std::string::npos)
        << check;
    EXPECT_EQ(check.find("take point"), std::string::npos) << check;
    // The committed result is of a run at target 0.05; this run at the default
    // target ends within 1e-12 of its figures, far finer than the dialog shows.
    const Json expected = expectedSample();
    const int ids[] = {VERRIN_IDC_PROBE_X,  VERRIN_IDC_PROBE_Y,  VERRIN_IDC_PROBE_Z,
                       VERRIN_IDC_SPHERE_X, VERRIN_IDC_SPHERE_Y, VERRIN_IDC_SPHERE_Z};
    const char* fields[] = {"x", "y", "z"};
    for (int i = 0; i < 6; ++i) {
        // The first three IDs belong to the probe and the next three to the sphere, with i % 3
        // choosing the coordinate: i = 4 compares the sphere's y with the field
        // VERRIN_IDC_SPHERE_Y. The tolerance of 5e-7 is half a unit in the sixth decimal place.
        const double want = expected[i < 3 ? "probe" : "sphere"][fields[i % 3]].get<double>();
        EXPECT_NEAR(number(main_, ids[i]), want, 5e-7) << ids[i];
    }
    const double twoSigma = expected["probeFit"]["twoSigma"].get<double>();
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_2SIGMA), twoSigma, 5e-7);
    const double halfRange = expected["sphereFit"]["halfRange"].get<double>();
    EXPECT_NEAR(number(main_, VERRIN_IDC_SPHERE_HALF_SPREAD), halfRange, 5e-7);
}

TEST_F(HostGui, BadTouchIsNamedForTakingAgain) {
    ScratchFolder scratch("host");
    verrin::tools::SimulationSettings settings;
    settings.count = 60;
    settings.seed = 4;
    settings.outliers = 1;
    settings.outlierSize = 0.3;
    const verrin::tools::Simulation simulation = verrin::tools::simulate(settings);
    // Fatal, because the index of this one outlier is read below to work out which point the host
    // has to name.
    ASSERT_EQ(simulation.outlierIndices.size(), 1u);
    const std::wstring file = writeIn(scratch, "bad-touch.csv",
                                      verrin::tools::formatReadingsFile(simulation, settings, ""));
    start({L"--readings", file, L"--target", L"0.1"});
    std::size_t legendRing = 0;
    EXPECT_TRUE(waitUntil(
        [&] { return (legendRing = picturePixels(main_, verrin::tools::outlierColour)) > 0; }));
    click(main_, IDOK);
    // The target is met and the check still says poor: one bad touch among 60 does not push the
    // two sigma above 0.1, yet the operator is told about it.
    EXPECT_EQ(waitForVerdict(), title_ + L" - target 0.1 met, check poor");
    EXPECT_EQ(itemText(main_, verdictBoxId), commandVerdict(file, L"0.1"));
    // The bad touch ringed and numbered in the outliers' colour.
    EXPECT_TRUE(waitUntil([&] {
        return picturePixels(main_, verrin::tools::outlierColour) > legendRing + 40;
    })) << picturePixels(main_, verrin::tools::outlierColour)
        << " pixels, the legend's ring " << legendRing;
    const std::string check = narrow(itemText(main_, checkBoxId));
    // The simulator counts readings from 0 and the host counts points from 1, so an outlier at
    // index 16 has to be named as point 17.
    const int point = simulation.outlierIndices[0] + 1;
    EXPECT_NE(check.find("take point " + std::to_string(point) + " again"), std::string::npos)
        << check;
    // The inner search finds the first "take point" and the outer one starts a character after it,
    // so this fails if a second touch is named.
    EXPECT_EQ(check.find("take point", check.find("take point") + 1), std::string::npos) << check;
}

TEST_F(HostGui, DigitizeShowsEveryStepWithItsPictureAndCalibrates) {
    start();
    std::size_t legendDot = 0;
    EXPECT_TRUE(waitUntil([&] { return (legendDot = picturePixels(main_, oneColour)) > 0; }));
    click(main_, VERRIN_IDC_DIGITIZE);
    HWND steps = waitForWindow(host_->id(), L"", digitizeClass);
    ASSERT_NE(steps, nullptr);
    EXPECT_FALSE(IsWindowEnabled(main_)) << "the procedure is modal";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(steps, digitizeBack)));

    for (int i = 0; i < VERRIN_STEP_PICTURE_COUNT; ++i) {
        const VerrinStepPicture& row = VERRIN_STEP_PICTURES[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        const std::wstring stepText = string(row.stringId);
        // The step's text is waited for first and the other controls are read after it. The check
        // is fatal because a click on a wrong step would put each later count out as well.
        ASSERT_TRUE(waitUntil([&] { return itemText(steps, digitizeStepText) == stepText; }, 5000))
            << narrow(itemText(steps, digitizeStepText));
        EXPECT_EQ(itemText(steps, digitizeHeader), string(row.groupHeaderId));
        EXPECT_EQ(itemText(steps, digitizeCount),
                  L"Points taken: " + std::to_wstring(i) + L" of 29");

        // A width and height of 0 load the bitmap at its own size, and LR_CREATEDIBSECTION keeps
        // it from being converted to the display's colours. The handle belongs to the test, which
        // deletes it once the pixels are copied.
        HBITMAP picture = static_cast<HBITMAP>(LoadImageW(library_, MAKEINTRESOURCEW(row.bitmapId),
                                                          IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(picture, nullptr);
        const std::vector<unsigned> want =
            bitmapPixels(picture, VERRIN_BITMAP_WIDTH, VERRIN_BITMAP_HEIGHT);
        DeleteObject(picture);
        HWND control = GetDlgItem(steps, digitizePicture);
        // Compared pixel for pixel, and repeatedly for up to the time given, since the step's text
        // can change before the picture is painted again.
        EXPECT_TRUE(waitUntil(
            [&] {
                return screenPixels(control, VERRIN_BITMAP_WIDTH, VERRIN_BITMAP_HEIGHT) == want;
            },
            5000))
            << "the screen does not show bitmap " << row.bitmapId;

        // Two points are taken at this moment. Back leaves one and shows the second step again;
        // Next takes that point anew and returns to the third step. The loop then goes on with the
        // same count it had before the detour.
        if (i == 2) {
            // Back drops the point before and shows its step again.
            click(steps, digitizeBack);
            const std::wstring before = string(VERRIN_STEP_PICTURES[1].stringId);
            EXPECT_TRUE(waitUntil([&] { return itemText(steps, digitizeStepText) == before; }));
            EXPECT_EQ(itemText(steps, digitizeCount), L"Points taken: 1 of 29");
            click(steps, digitizeNext);
            ASSERT_TRUE(waitUntil([&] { return itemText(steps, digitizeStepText) == stepText; }));
        }
        if (i + 1 == VERRIN_STEP_PICTURE_COUNT) {
            EXPECT_EQ(itemText(steps, digitizeNext), L"&Finish");
        }
        click(steps, digitizeNext);
    }

    // The points go to the calibration; the simulated arm's probe is 150
    // along Z, its sphere at (300, 200, -100).
    const std::wstring verdict = waitForVerdict();
    // Whether the target is met is left open, since that depends on the arm's noise; the offset
    // and the sphere are checked against the arm's true values below.
    EXPECT_NE(verdict.find(L"target 0.005"), std::wstring::npos) << narrow(verdict);
    EXPECT_FALSE(IsWindow(steps));
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_X), 0.0, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_Y), 0.0, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_Z), 150.0, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_SPHERE_X), 300.0, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_SPHERE_Y), 200.0, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_SPHERE_Z), -100.0, 0.05);
    const double twoSigma = number(main_, VERRIN_IDC_PROBE_2SIGMA);
    EXPECT_GT(twoSigma, 0.0);
    EXPECT_LT(twoSigma, 0.1);
    // The procedure tells each touch's group: every group in its own colour,
    // more of it than the legend's dot, and nothing in the one colour of
    // touches whose group is not known.
    auto groupPixels = [&](int group) {
        return picturePixels(main_, verrin::tools::touchGroupColour(group));
    };
    EXPECT_TRUE(waitUntil([&] {
        for (int group = 1; group <= 6; ++group) {
            // The legend has a dot of each group's colour once groups are known, so a colour being
            // present proves little. It takes more pixels than the single dot counted before the
            // procedure to show that touches were drawn.
            if (groupPixels(group) <= legendDot) return false;
        }
        return true;
    })) << "pixels of groups 1 to 6: "
        << groupPixels(1) << ", " << groupPixels(2) << ", " << groupPixels(3) << ", "
        << groupPixels(4) << ", " << groupPixels(5) << ", " << groupPixels(6)
        << "; the legend's dot " << legendDot;
    // Checked after the wait above, when the picture has been painted with the groups; before that
    // it would still show the old legend in the one colour.
    EXPECT_EQ(picturePixels(main_, oneColour), 0u);
}

TEST_F(HostGui, TargetFieldStartsFromTheOptionAndIsUsedForTheRun) {
    start({L"--readings", sampleReadings(), L"--target", L"0.1"});
    EXPECT_EQ(itemText(main_, targetField), L"0.1");
    // The field overrides the option it started from, and the blanks around the number are
    // accepted. Had the run used 0.1 from the command line, the title and the box below would say
    // so.
    setItemText(main_, targetField, L" 0.05 ");
    click(main_, IDOK);
    const Json expected = expectedSample();
    EXPECT_EQ(waitForVerdict(),
              title_ + L" - target 0.05 " + (expected["targetMet"] == true ? L"met" : L"not met") +
                  L", check " + widen(expected["check"]["verdict"].get<std::string>()));
    const std::wstring verdict = itemText(main_, verdictBoxId);
    EXPECT_EQ(verdict, commandVerdict(sampleReadings(), sampleTarget));
    EXPECT_NE(verdict.find(L"Target 0.05 "), std::wstring::npos) << narrow(verdict);
}

// The screenshot of the whole procedure: every step taken by the simulated
// arm without its windows, calibrated at the target given.
TEST_F(HostGui, ShowGuidedCalibratesEveryStep) {
    start({L"--show", L"guided", L"--target", L"0.05"});
    // No button is pressed: --show guided takes the touches and calibrates by itself. The unticked
    // file box below shows that the readings did not come from a file.
    const std::wstring verdict = waitForVerdict();
    EXPECT_EQ(verdict.rfind(title_ + L" - target 0.05 ", 0), 0u) << narrow(verdict);
    EXPECT_NE(itemText(main_, verdictBoxId).find(L"Target 0.05 "), std::wstring::npos);
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, VERRIN_IDC_FROM_FILE), BM_GETCHECK, 0, 0),
              BST_UNCHECKED);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_Z), 150.0, 0.05);
    EXPECT_TRUE(waitUntil([&] {
        // Group 6 stands for the groups in general: its colour present and the one colour absent
        // mean that the arm's touches kept their groups without the windows.
        return picturePixels(main_, verrin::tools::touchGroupColour(6)) > 0 &&
               picturePixels(main_, oneColour) == 0;
    }));
}

// How many pixels of a picture control of the host are of colour (0xRRGGBB).
std::size_t controlPixels(HWND window, int id, unsigned colour) {
    // Does for a control of any window what picturePixels does for the main dialog's picture, with
    // the colour already packed. Here too, a missing control counts as 0.
    HWND control = GetDlgItem(window, id);
    RECT client{};
    if (control == nullptr || !GetClientRect(control, &client)) return 0;
    const std::vector<unsigned> pixels = screenPixels(control, client.right, client.bottom);
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

// The number a text holds after prefix, -1 when it does not start so.
int numberAfter(const std::wstring& text, const std::wstring& prefix) {
    if (text.rfind(prefix, 0) != 0) return -1;
    // The conversion stops at the first character that is no digit: "Touch 12: ..." with the
    // prefix "Touch " gives 12. A text that has the prefix but no number after it gives 0, not -1.
    return static_cast<int>(std::wcstol(text.c_str() + prefix.size(), nullptr, 10));
}

TEST_F(HostGui, AdvisedTouchesShowWhereToTouchNextAndStopOnTheRule) {
    // Taken at the target the host is started with below, so that the bound on the touches belongs
    // to the same stop rule.
    const int rounds = stepRoundsToStop(0.01);
    ASSERT_GT(rounds, 0);
    start({L"--target", L"0.01"});
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, stepsChoice), BM_GETCHECK, 0, 0), BST_CHECKED);
    click(main_, advisedChoice);
    ASSERT_TRUE(waitUntil([&] {
        return SendMessageW(GetDlgItem(main_, advisedChoice), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }));
    click(main_, VERRIN_IDC_DIGITIZE);
    HWND window = waitForWindow(host_->id(), L"", adviceClass);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(findWindow(host_->id(), L"", digitizeClass), nullptr);
    EXPECT_FALSE(IsWindowEnabled(main_)) << "the touches are modal";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, adviceBack)));

    std::size_t legendTouched = 0;
    std::size_t touchedAfterFew = 0;
    int touches = 0;
    bool wentBack = false;
    // The host closes this window when the stop rule holds, which is what ends the loop. The bound
    // checked first keeps it from going on for ever should the rule never hold.
    while (IsWindow(window)) {
        SCOPED_TRACE("after " + std::to_string(touches) + " touches");
        ASSERT_LT(touches, 29 * rounds) << "no stop within the touches the 29 steps need";
        const std::wstring count = L"Touches taken: " + std::to_wstring(touches);
        ASSERT_TRUE(waitUntil([&] { return itemText(window, adviceCount) == count; }, 10000))
            << narrow(itemText(window, adviceCount));
        EXPECT_EQ(numberAfter(itemText(window, adviceWhere), L"Touch "), touches + 1)
            << narrow(itemText(window, adviceWhere));
        // The bar shows the percent the text says.
        const int percent = numberAfter(itemText(window, adviceCompletion), L"Completion: ");
        EXPECT_GE(percent, 0) << narrow(itemText(window, adviceCompletion));
        // PBM_GETPOS passes no pointer, only a number back, so it can be sent to a control of
        // another process.
        EXPECT_EQ(SendMessageW(GetDlgItem(window, adviceProgress), PBM_GETPOS, 0, 0), percent);
        const std::wstring u = itemText(window, adviceUncertainty);
        EXPECT_EQ(u.rfind(L"Predicted U (k = 2) of the offset's error: ", 0), 0u) << narrow(u);
        EXPECT_NE(u.find(L"target 0.0100 mm"), std::wstring::npos) << narrow(u);
        EXPECT_EQ(itemText(window, adviceMissing).rfind(L"Still missing: ", 0), 0u)
            << narrow(itemText(window, adviceMissing));
        // The next touch in red on the sphere; the cells touched in green,
        // more of it than the legend's square once a few are taken.
        EXPECT_TRUE(waitUntil(
            [&] {
                return controlPixels(window, advicePicture, verrin::host::nextTouchColour) > 40;
            },
            5000));
        const std::size_t touched =
            controlPixels(window, advicePicture, verrin::host::touchedOnceColour);
        // Before the first touch the green in the picture is the legend's alone. The count after
        // eight touches is compared with it after the loop, so the run has to get as far as eight.
        if (touches == 0) legendTouched = touched;
        if (touches == 8) touchedAfterFew = touched;
        // Back at two touches leaves one, and the Next below makes two again. Without the flag the
        // test would meet this condition once more and go back without end.
        if (touches == 2 && !wentBack) {
            // Back drops the last touch and asks again.
            wentBack = true;
            click(window, adviceBack);
            ASSERT_TRUE(waitUntil(
                [&] { return itemText(window, adviceCount) == L"Touches taken: 1"; }, 10000));
            EXPECT_EQ(numberAfter(itemText(window, adviceWhere), L"Touch "), 2);
            touches = 1;
        }
        click(window, adviceNext);
        ++touches;
        // Next ends either in a new count or in the closing of the window when the rule holds, so
        // both end the wait. If neither comes, the count checked at the top of the next pass
        // reports it.
        waitUntil([&] {
            return !IsWindow(window) ||
                   itemText(window, adviceCount) == L"Touches taken: " + std::to_wstring(touches);
        });
    }
    EXPECT_TRUE(wentBack);
    EXPECT_GT(touchedAfterFew, legendTouched + 500) << legendTouched;
    EXPECT_LT(touches, 29 * rounds) << rounds << " rounds of the 29 steps";
    EXPECT_GE(touches, 5);

    // The touches are calibrated as the 29 steps are.
    const std::wstring verdict = waitForVerdict();
    EXPECT_NE(verdict.find(L"target 0.01"), std::wstring::npos) << narrow(verdict);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_X), truth.probe.x, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_Y), truth.probe.y, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_PROBE_Z), truth.probe.z, 0.05);
    EXPECT_NEAR(number(main_, VERRIN_IDC_SPHERE_Z), truth.sphere.z, 0.05);
    // Their groups are not known: the picture of the touches draws them in
    // the one colour.
    EXPECT_TRUE(waitUntil([&] { return picturePixels(main_, oneColour) > 100; }));
    // Advised touches belong to cells, not to the groups of the 29 steps, so a group's colour here
    // would mean that they had been given a group they do not have.
    EXPECT_EQ(picturePixels(main_, verrin::tools::touchGroupColour(1)), 0u);
}

// A limit that leaves no cell within reach: the advisor refuses, the host
// says why in a box and runs nothing; the 29 steps are still there.
TEST_F(HostGui, AdvisorRefusalIsSaidPlainlyAndNothingRuns) {
    start({L"--guided", L"--below-equator", L"-90"});
    // The option selects the advised touches in the dialog but does not start them. The limit of
    // -90 is refused when Digitize asks the advisor for the first touch.
    EXPECT_EQ(SendMessageW(GetDlgItem(main_, advisedChoice), BM_GETCHECK, 0, 0), BST_CHECKED);
    click(main_, VERRIN_IDC_DIGITIZE);
    const std::wstring message = takeMessage();
    EXPECT_NE(message.find(L"no cell of the sphere is within reach"), std::wstring::npos)
        << narrow(message);
    // The dialog is disabled while touches are taken. It must be usable again after the refusal,
    // or the change to the 29 steps below could not be made.
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(main_) != FALSE; }));
    EXPECT_EQ(findWindow(host_->id(), L"", adviceClass), nullptr);
    EXPECT_EQ(textOf(main_), title_);
    EXPECT_EQ(itemText(main_, verdictBoxId), L"Verdict: no calibration yet.");
    click(main_, stepsChoice);
    ASSERT_TRUE(waitUntil([&] {
        return SendMessageW(GetDlgItem(main_, stepsChoice), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }));
    click(main_, VERRIN_IDC_DIGITIZE);
    HWND steps = waitForWindow(host_->id(), L"", digitizeClass);
    ASSERT_NE(steps, nullptr);
    click(steps, IDCANCEL);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(steps); }));
}

TEST_F(HostGui, BadTargetIsRefusedWithoutARun) {
    start({L"--readings", sampleReadings()});
    struct Case {
        const wchar_t* text;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"", L"Target is empty"},
        {L"fast", L"Target is not a number: \"fast\""},
        {L"0.05mm", L"Target is not a number"},
        {L"1e999", L"Target is not a finite number"},
        {L"nan", L"Target is not a"},
        {L"0", L"Target is the accuracy to reach and must be greater than 0, not 0."},
        {L"-0.05", L"must be greater than 0, not -0.05."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        setItemText(main_, targetField, c.text);
        // Both buttons lead to a calibration at the target in the field, so both have to refuse a
        // bad one before they do anything else.
        for (int button : {IDOK, VERRIN_IDC_DIGITIZE}) {
            click(main_, button);
            const std::wstring message = takeMessage();
            EXPECT_NE(message.find(c.message), std::wstring::npos) << narrow(message);
            EXPECT_TRUE(
                waitUntil([&] { return focusOf(main_) == GetDlgItem(main_, targetField); }, 5000))
                << "the target does not get the focus";
            // Neither a run nor the guided procedure began.
            EXPECT_EQ(findWindow(host_->id(), L"", digitizeClass), nullptr);
            EXPECT_EQ(textOf(main_), title_);
        }
    }
    EXPECT_EQ(itemText(main_, verdictBoxId), L"Verdict: no calibration yet.");
}

TEST_F(HostGui, CancelledProcedureKeepsNoPoints) {
    start();
    click(main_, VERRIN_IDC_DIGITIZE);
    HWND steps = waitForWindow(host_->id(), L"", digitizeClass);
    ASSERT_NE(steps, nullptr);
    click(steps, IDCANCEL);  // no point taken yet: nothing to confirm
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(steps); }));
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(main_) != FALSE; }));
    // Shows from outside that the cancelled procedure left nothing behind: OK asks for readings
    // just as it does in a dialog where Digitize was never pressed.
    click(main_, IDOK);
    EXPECT_NE(takeMessage().find(L"no readings"), std::wstring::npos);
}

TEST_F(HostGui, ProgressDialogFollowsTheRunAndCancelStopsIt) {
    // 500 noisy readings and an unreachable target: every pass runs, for
    // about a second, time enough to press Cancel.
    ScratchFolder scratch("host");
    const std::wstring readings = writeIn(scratch, "long.csv", simulatedFile(500, 0.05));
    start({L"--readings", readings, L"--target", L"1e-9"});
    click(main_, IDOK);
    // Found by its title, since the main dialog and message boxes have the same class.
    HWND progress = waitForWindow(host_->id(), L"Sphere Calibration", L"#32770", 10000);
    ASSERT_NE(progress, nullptr);
    // The main dialog is hidden while the run lasts. waitForVerdict relies on this when it waits
    // for the dialog to be visible again.
    EXPECT_FALSE(IsWindowVisible(main_));
    EXPECT_EQ(itemText(progress, VERRIN_IDC_PROBE_R), L"1.5");
    EXPECT_EQ(itemText(progress, VERRIN_IDC_SPHERE_R), L"6.35");
    click(progress, IDCANCEL);
    const std::wstring verdict = waitForVerdict();
    // A stopped run gives neither met nor not met, and no word from the check: the title says that
    // it was stopped and nothing more.
    EXPECT_EQ(verdict, title_ + L" - stopped");
    EXPECT_FALSE(IsWindow(progress));
}

// ---------------------------------------------------------------------------
// The offset's uncertainty: the linearised budget of the verrin command
// ---------------------------------------------------------------------------

constexpr int toleranceField = 1263;

// verrin.exe calibrate --json on the same readings and options, its
// "uncertainty" object (null when it printed none).
Json commandUncertainty(const std::wstring& readings, const std::vector<std::string>& options) {
    ScratchFolder output("command-output");
    // Monte Carlo is switched off so that the object holds the linearised budget alone, which is
    // what the host works out. The two can then be compared whole and not field by field.
    std::vector<std::string> args = {narrow(besideThisProgram(L"verrin.exe")), "calibrate",
                                     narrow(readings), "--json", "--no-monte-carlo"};
    args.insert(args.end(), options.begin(), options.end());
    ChildProcess command(args, output.path());
    const Json j = Json::parse(command.wait(120000).out, nullptr, false);
    // A null value stands for output that is not JSON as well as for a report without an
    // uncertainty, so a caller that needs the figures first checks for an object.
    return j.is_object() && j.contains("uncertainty") ? j["uncertainty"] : Json();
}

// --auto with --tolerance or --uncertainty: the command's linearised
// uncertainty, its decision and the exit code that follows it.
TEST(HostAuto, UncertaintyIsTheCommandsLinearisedOne) {
    struct Case {
        std::vector<std::wstring> options;
        int code;
        Json fitForPurpose;
    };
    const Case cases[] = {
        {{L"--uncertainty"}, 0, nullptr},
        {{L"--tolerance", L"0.5"}, 0, true},
        {{L"--tolerance", L"0.0001"}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.options.back()));
        ScratchFolder scratch("host");
        const std::wstring out = fileIn(scratch, "result.json");
        std::vector<std::wstring> args = {L"--readings", sampleReadings(), L"--auto", L"--target",
                                          sampleTarget,  L"--json-out",    out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ChildResult host = runHost(args);
        EXPECT_EQ(host.exitCode, c.code) << host.err;
        const Json actual = readJson(out);
        ASSERT_TRUE(actual.is_object());
        ASSERT_TRUE(actual.contains("uncertainty"));
        const Json& u = actual["uncertainty"];
        EXPECT_EQ(u["method"], "linearised");
        EXPECT_EQ(u["decision"]["fitForPurpose"], c.fitForPurpose);
        // The accepted flag and the exit code have to tell the same story: true with 0, false with
        // 3.
        EXPECT_EQ(actual["accepted"], c.code == 0);
        std::vector<std::string> options = {"--target", narrow(sampleTarget)};
        for (const std::wstring& o : c.options) options.push_back(narrow(o));
        // The command gets the case's own options in narrow form, so the budget, the figures and
        // the decision must agree between the two programs.
        EXPECT_EQ(u, commandUncertainty(sampleReadings(), options));
    }
    // Without either, none.
    const ChildResult plain =
        runHost({L"--readings", sampleReadings(), L"--auto", L"--target", sampleTarget});
    EXPECT_FALSE(Json::parse(plain.out, nullptr, false).contains("uncertainty"));
}

TEST(HostAuto, BadToleranceIsRefused) {
    // The words nan and inf are read as numbers by the C conversion functions, and 0.05mm starts
    // with a number. A check that something was converted is thus not enough to refuse them.
    for (const wchar_t* bad : {L"0", L"-0.05", L"nan", L"inf", L"0.05mm"}) {
        SCOPED_TRACE(narrow(bad));
        const ChildResult host =
            runHost({L"--readings", sampleReadings(), L"--auto", L"--tolerance", bad});
        EXPECT_EQ(host.exitCode, 2) << host.err;
        EXPECT_NE(host.err.find("--tolerance"), std::string::npos) << host.err;
        // Without --json-out a result would go to standard output, so empty output shows that no
        // calibration was reported.
        EXPECT_TRUE(host.out.empty()) << host.out;
    }
}

// The findings box shows U (k = 2) of the offset as the command works it
// out, the largest contributor and the decision against the Tolerance U
// field; a calibration the check rejects, and too few readings, are never
// fit for purpose however loose the tolerance.
TEST_F(HostGui, CheckBoxShowsTheUncertaintyAndItsDecision) {
    ScratchFolder scratch("host");
    verrin::tools::SimulationSettings settings;
    settings.count = 60;
    settings.seed = 4;
    settings.outliers = 1;
    settings.outlierSize = 0.3;
    const std::wstring badTouch =
        writeIn(scratch, "bad-touch.csv",
                verrin::tools::formatReadingsFile(verrin::tools::simulate(settings), settings, ""));
    // Six readings are enough to calibrate, where the least is five, but too few for the
    // uncertainty. This is the case that reaches the else branch below.
    const std::wstring few = writeIn(scratch, "few.csv", simulatedFile(6, 0.002));
    struct Case {
        const char* name;
        std::wstring readings;
        std::wstring target;
        std::wstring tolerance;
        const char* expected;  // the decision's line
    };
    const Case cases[] = {
        {"sample, loose tolerance", sampleReadings(), sampleTarget, L"0.5",
         "Tolerance 0.5: fit for purpose (conforms), on the semi-axis "},
        {"sample, tight tolerance", sampleReadings(), sampleTarget, L"0.0001",
         "Tolerance 0.0001: not fit for purpose (does not conform), on the semi-axis "},
        {"a bad touch, the check poor", badTouch, L"0.1", L"10",
         "Tolerance 10: not fit for purpose: the calibration itself is rejected"},
        {"six readings", few, L"0.1", L"10",
         "Tolerance 10: not shown fit for purpose: the offset's uncertainty is not known."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start({L"--readings", c.readings, L"--target", c.target, L"--tolerance", c.tolerance});
        EXPECT_EQ(itemText(main_, toleranceField), c.tolerance);
        // The picture's legend first shows the touch's dot: it is painted.
        EXPECT_TRUE(waitUntil([&] { return picturePixels(main_, oneColour) > 0; }));
        EXPECT_EQ(picturePixels(main_, verrin::tools::worstDirectionColour), 0u);
        click(main_, IDOK);
        waitForVerdict();
        const std::string check = narrow(itemText(main_, checkBoxId));
        EXPECT_NE(check.find(c.expected), std::string::npos) << check;
        // The command gets the same readings, target and tolerance as the dialog, and its figures
        // are the expected ones. They are not written into the test, so they follow a change in
        // the shared calculation.
        const Json u = commandUncertainty(
            c.readings, {"--target", narrow(c.target), "--tolerance", narrow(c.tolerance)});
        ASSERT_TRUE(u.is_object());
        if (u["computed"] == true) {
            const Json& probe = u["linearised"]["probe"];
            char figures[200];
            // Formats the command's full figures to the four decimals the box shows, so 0.01234 is
            // looked for as 0.0123. The doubled percent sign prints a single one.
            std::snprintf(figures, sizeof figures,
                          "Uncertainty of the offset (linearised, not validated by Monte Carlo): "
                          "U = %.4f (k = 2) along its worst direction; 95 %% ellipsoid's longest "
                          "semi-axis %.4f.",
                          probe["expandedUncertainty"].get<double>(),
                          probe["semiAxes"][0].get<double>());
            EXPECT_NE(check.find(figures), std::string::npos) << check;
            // Both ends of the worst axis drawn on the picture, with its legend.
            EXPECT_TRUE(waitUntil([&] {
                // Forty pixels for each of the two ends of the axis, legend included.
                return picturePixels(main_, verrin::tools::worstDirectionColour) > 2 * 40;
            })) << picturePixels(main_, verrin::tools::worstDirectionColour);
            // The budget lists its contributors with the largest first, so the first entry is the
            // one the box has to name.
            EXPECT_NE(check.find("Largest contributor: " +
                                 u["budget"][0]["name"].get<std::string>() + " ("),
                      std::string::npos)
                << check;
        } else {
            EXPECT_NE(check.find("Uncertainty of the offset: not worked out (too-few-readings"),
                      std::string::npos)
                << check;
            EXPECT_EQ(picturePixels(main_, verrin::tools::worstDirectionColour), 0u);
        }
        // Fit for purpose only where the verdict is good.
        const bool fit = check.find("fit for purpose (conforms)") != std::string::npos;
        EXPECT_EQ(fit, itemText(main_, verdictBoxId).rfind(L"Verdict: good.", 0) == 0)
            << check << "\n"
            << narrow(itemText(main_, verdictBoxId));
        PostMessageW(main_, WM_COMMAND, IDCANCEL, 0);
        host_->wait(10000);
        delete host_;
        // Ends this host as TearDown would and clears the pointer, so that start() can set a new
        // one in the next case and TearDown does not delete the last one twice.
        host_ = nullptr;
    }
}

TEST_F(HostGui, BadToleranceIsRefusedWithoutARun) {
    start({L"--readings", sampleReadings()});
    // The field is empty unless --tolerance is given, and empty stands for no tolerance. That is
    // why the cases below, unlike those for the target, have none with an empty text.
    EXPECT_EQ(itemText(main_, toleranceField), L"");
    struct Case {
        const wchar_t* text;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"loose", L"Tolerance U is not a number: \"loose\""},
        {L"1e999", L"Tolerance U is not a finite number"},
        {L"0", L"must be greater than 0, not 0; leave it empty for none."},
        {L"-0.05", L"must be greater than 0, not -0.05;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        setItemText(main_, toleranceField, c.text);
        click(main_, IDOK);
        const std::wstring message = takeMessage();
        EXPECT_NE(message.find(c.message), std::wstring::npos) << narrow(message);
        EXPECT_TRUE(
            waitUntil([&] { return focusOf(main_) == GetDlgItem(main_, toleranceField); }, 5000));
        // The title is still the plain one after the refusal: no run began although good readings
        // were at hand.
        EXPECT_EQ(textOf(main_), title_);
    }
    EXPECT_EQ(itemText(main_, verdictBoxId), L"Verdict: no calibration yet.");
}

}  // namespace
