// The host's "Verify arm" window driven from outside: opened from the main
// dialog, a test chosen, the certificate, probe and MPE typed in, recordings
// loaded; the results box must hold what verrin.exe verify prints for the
// same recording and values, and the verdict line and title its verdict.
// Poor recordings and wrong artefacts must never be passed, whatever the MPE.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_windows.h"
#include "simulation/verification_simulator.h"
#include "support/scratch_folder.h"
#include "verify_arm_window.h"

namespace {

using namespace verrin_test;
namespace host = verrin::host;
namespace tools = verrin::tools;

// Fetches a control's text in two steps, length then content, and drops carriage returns so that
// the lines compare equal to the output command() returns. A timeout gives an empty string, which
// the polling callers take as "nothing shown yet".
std::string fullText(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) {
        return {};
    }
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 10000,
                             &copied)) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(copied));
    std::string text;
    for (char c : narrow(buffer)) {
        if (c != '\r') text += c;
    }
    return text;
}

// A recording of the simulated arm (the probe 0, 0, 150 with a 1.5 ball).
struct Recording {
    tools::VerificationKind kind = tools::VerificationKind::size;
    // How many positions are recorded, or arm articulations for a location test; each case sets
    // it.
    int groups = 0;
    int points = 25;
    tools::VerificationErrors errors{};
};

// Builds a readings file in memory. The seed is the caller's, so recordings with the same settings
// can still differ from case to case.
std::string recordingText(const Recording& r, std::uint64_t seed) {
    tools::VerificationSimulationSettings s;
    s.kind = r.kind;
    s.groups = r.groups;
    s.points = r.points;
    s.errors = r.errors;
    s.seed = seed;
    return tools::formatVerificationReadingsFile(tools::simulateVerification(s), s, "");
}

// One row of the comparison. The values stay text because the same characters are typed into the
// window and passed to the command line, so both programs parse identical input. An empty string
// leaves the field blank and, for the uncertainty and the MPE, the option out.
struct Case {
    const char* name;
    Recording recording;
    const char* probe;
    const char* artefact;  // diameter or length; "" for location
    const char* artefactU;
    const char* mpe;
    const char* verdict;  // of the title "Verify arm - VERDICT"
    const char* mustSay;  // a line part the results must hold
};

// A radius error counts twice in a diameter: 0.05 becomes 0.1, twice the MPE of 0.05 in the case
// that uses it.
tools::VerificationErrors ballTooLarge() {
    tools::VerificationErrors e;
    e.ballRadius = 0.05;
    return e;
}

// Over the 500 bar, 2e-4 makes 0.1, twice that case's MPE of 0.05.
tools::VerificationErrors scaled() {
    tools::VerificationErrors e;
    e.scale = 2e-4;
    return e;
}

// Twice the MPE of 0.1 that the articulation case types.
tools::VerificationErrors articulated() {
    tools::VerificationErrors e;
    e.articulation = 0.2;
    return e;
}

using K = tools::VerificationKind;
// The first row must stay a good size recording, since the other tests copy cases[0] and change
// single fields. The order matters for another reason: row i is simulated with seed 40 + i, so a
// row inserted in the middle gives every later row a different recording. The rows expecting "poor
// recording" have an MPE of 10, far above the 0.05 and 0.1 elsewhere, to show that a generous
// limit can't rescue them.
const Case cases[] = {
    {"size passes",
     {K::size, 3, 25, {}},
     "0,0,150,1.5",
     "25.4",
     "0.0005",
     "0.1",
     "conforms",
     "P_Size.Sph.1x25::Art size error"},
    {"size one position, loose MPE",
     {K::size, 1, 25, {}},
     "0,0,150,1.5",
     "25.4",
     "0.0005",
     "10",
     "poor recording",
     "too-few-positions: 1 position(s)"},
    {"size too few points, loose MPE",
     {K::size, 3, 5, {}},
     "0,0,150,1.5",
     "25.4",
     "",
     "10",
     "poor recording",
     "too-few-points"},
    {"size wrong sphere diameter",
     {K::size, 3, 25, {}},
     "0,0,150,1.5",
     "30",
     "0.0005",
     "10",
     "poor recording",
     "artefact-contradicts"},
    {"size ball larger than calibrated",
     {K::size, 3, 25, ballTooLarge()},
     "0,0,150,1.5",
     "25.4",
     "0.0005",
     "0.05",
     "does not conform",
     "limit 0.0500: does not conform"},
    {"size MPE too tight to decide",
     {K::size, 3, 25, {}},
     "0,0,150,1.5",
     "25.4",
     "0.0005",
     "0.05",
     "undecided",
     "form error"},
    {"size without MPE",
     {K::size, 3, 25, {}},
     "0,0,150,1.5",
     "25.4",
     "0.0005",
     "",
     "no limit given",
     "limit none"},
    {"location passes",
     {K::location, 5, 25, {}},
     "0,0,150",
     "",
     "",
     "0.1",
     "conforms",
     "L_Dia.5x25::Art:Sph"},
    {"location articulation error",
     {K::location, 5, 25, articulated()},
     "0,0,150",
     "",
     "",
     "0.1",
     "does not conform",
     "location (2 x largest distance from the mean)"},
    {"location two articulations",
     {K::location, 2, 25, {}},
     "0,0,150",
     "",
     "",
     "10",
     "poor recording",
     "too-few-positions"},
    {"length passes",
     {K::length, 7, 25, {}},
     "0,0,150",
     "500",
     "0.002",
     "0.1",
     "conforms",
     "E_Uni:0:Art length error"},
    {"length scale error",
     {K::length, 7, 25, scaled()},
     "0,0,150",
     "500",
     "0.002",
     "0.05",
     "does not conform",
     "limit 0.0500: does not conform"},
    {"length another bar",
     {K::length, 7, 25, {}},
     "0,0,150",
     "300",
     "0.002",
     "10",
     "poor recording",
     "artefact-contradicts"},
};

// Each test gets its own host process with the Verify arm window already open. A test calls fill
// first, then either load, which waits for results, or a click followed by takeMessage when a
// refusal is expected. fill also empties the results box, which is what makes waiting for new text
// meaningful.
class VerifyArmGui : public ::testing::Test {
protected:
    void SetUp() override {
        // A window that is never shown, made only to learn whether this session can create windows
        // at all.
        HWND probe = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        if (probe == nullptr) {
            // With this variable set, a machine that ought to have a display fails instead of
            // quietly skipping all the tests.
            if (std::getenv("VERRIN_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no windows can be created, error " << GetLastError();
            }
            GTEST_SKIP() << "no display";
        }
        DestroyWindow(probe);
        host_ = new HostProcess({});
        ASSERT_TRUE(host_->started());
        // #32770 is the system's class for dialogs. Failing here or below leaves SetUp early; the
        // test body is then not run, but TearDown is.
        ASSERT_TRUE(waitUntil([&] {
            const std::vector<HWND> dialogs = topLevelWindows(host_->id(), L"#32770");
            main_ = dialogs.empty() ? nullptr : dialogs.front();
            return main_ != nullptr;
        })) << "dialog 140 did not open";
        // The dialog can be found before its button exists, so the button gets a wait of its own.
        ASSERT_TRUE(waitUntil([&] {
            return GetDlgItem(main_, host::verifyArmButtonId) != nullptr;
        })) << "no Verify arm button";
        click(main_, host::verifyArmButtonId);
        window_ = waitForWindow(host_->id(), L"Verify arm", host::verifyArmWindowClass);
        ASSERT_NE(window_, nullptr) << "the Verify arm window did not open";
        // The main dialog has to be disabled while the window is open; TearDown relies on the
        // reverse to know that it has closed.
        EXPECT_FALSE(IsWindowEnabled(main_)) << "the window is modal";
    }

    // Closes from the inside out: the Verify arm window, then the main dialog, then the process.
    // The null checks cover a SetUp that stopped halfway or skipped.
    void TearDown() override {
        if (window_ != nullptr && IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (host_ != nullptr && main_ != nullptr) {
            // The main dialog is enabled again once the modal window has gone; only then is it
            // told to cancel.
            waitUntil([&] { return IsWindowEnabled(main_) != FALSE; }, 10000);
            PostMessageW(main_, WM_COMMAND, IDCANCEL, 0);
            // Gives the host ten seconds to leave by itself, after which it is ended.
            host_->wait(10000);
        }
        delete host_;
    }

    // Types one case into the window. testId picks the test's button and also which pair of
    // artefact fields receives the values.
    void fill(int testId, const std::string& file, const Case& c) {
        click(window_, testId);
        setItemText(window_, host::verifyFileId, widen(file));
        setItemText(window_, host::verifyProbeId, widen(c.probe));
        // Everything but length uses the diameter pair. A location case therefore writes its empty
        // strings there and clears what an earlier size case left.
        const bool length = testId == host::verifyLengthId;
        setItemText(window_, length ? host::verifyLengthValueId : host::verifyDiameterId,
                    widen(c.artefact));
        setItemText(window_, length ? host::verifyLengthUId : host::verifyDiameterUId,
                    widen(c.artefactU));
        setItemText(window_, host::verifyMpeId, widen(c.mpe));
        // Kept blank because command() passes no separate form limit either, and the two outputs
        // must match.
        setItemText(window_, host::verifyMpeFormId, L"");
        // The waits end at the first text that isn't empty, so results of an earlier case would be
        // taken for the new ones.
        setItemText(window_, host::verifyResultsId, L"");
    }

    // Load and verify; the results once they are shown.
    std::string load() {
        // The click is only queued, so the results arrive later and are polled for. When none come
        // within waitUntil's default 30 seconds, the empty text is returned and the caller's
        // expectations fail.
        click(window_, host::verifyLoadId);
        std::string text;
        waitUntil([&] {
            text = fullText(window_, host::verifyResultsId);
            return !text.empty();
        });
        return text;
    }

    // A message box the window opened; its text; closed again.
    std::wstring takeMessage() {
        HWND box = nullptr;
        waitUntil(
            [&] {
                for (HWND w : topLevelWindows(host_->id(), L"#32770")) {
                    // The main dialog has the same class as a message box, so it must be left out
                    // by its handle.
                    if (w != main_) box = w;
                }
                return box != nullptr;
            },
            10000);
        // Without a box the text is empty, which holds none of the expected phrases, so the
        // caller's check fails.
        if (box == nullptr) return {};
        const std::wstring text = messageBoxText(box);
        // The same command the OK button gives. It is posted, so this process doesn't wait inside
        // the host's handling of it.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        // The box must be gone before the next search, which would otherwise find it again and
        // report the old text.
        waitUntil([&] { return !IsWindow(box); });
        return text;
    }

    // Owned here and deleted in TearDown; all three pointers stay null until SetUp has reached
    // them.
    HostProcess* host_ = nullptr;
    HWND main_ = nullptr;
    HWND window_ = nullptr;
};

// verrin.exe verify for the same recording and values.
ChildResult command(const std::string& test, const std::string& file, const Case& c) {
    ScratchFolder output("verify-command-output");
    std::vector<std::string> args{
        narrow(besideThisProgram(L"verrin.exe")), "verify", test, file, "--probe", c.probe};
    // The artefact options differ by test, and location gets none, having no certified value to
    // state.
    if (test == "size") {
        args.insert(args.end(), {"--sphere-diameter", c.artefact});
        // A blank uncertainty is left out altogether, as an empty argument would not be the same
        // as a field not filled in.
        if (*c.artefactU != '\0') args.insert(args.end(), {"--sphere-diameter-u", c.artefactU});
    } else if (test == "length") {
        args.insert(args.end(), {"--length", c.artefact});
        if (*c.artefactU != '\0') args.insert(args.end(), {"--length-u", c.artefactU});
    }
    if (*c.mpe != '\0') args.insert(args.end(), {"--mpe", c.mpe});
    ChildResult r = runChild(args, output.path(), 120000);
    std::string out;
    for (char ch : r.out) {
        if (ch != '\r') out += ch;
    }
    r.out = out;
    return r;
}

TEST_F(VerifyArmGui, EachTestSaysWhatTheCommandSays) {
    ScratchFolder scratch("verify-arm-gui");
    // Raised for every case, which also keeps the file names apart: size40.csv, size41.csv and so
    // on.
    std::uint64_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Serves as part of the file name and as the command's test word, so it has to be the
        // "size" or "length" that command() compares with.
        const std::string test = tools::verificationKindName(c.recording.kind);
        const std::string file =
            scratch.write(test + std::to_string(seed) + ".csv", recordingText(c.recording, seed));
        ++seed;
        const int id = c.recording.kind == K::size       ? host::verifySizeId
                       : c.recording.kind == K::location ? host::verifyLocationId
                                                         : host::verifyLengthId;
        fill(id, file, c);
        const std::string shown = load();
        const ChildResult expected = command(test, file, c);
        // The whole text must match, not just the verdict, so a changed number or line in either
        // program shows up here.
        EXPECT_EQ(shown, expected.out) << "verrin.exe: " << expected.err;
        EXPECT_NE(shown.find(c.mustSay), std::string::npos) << shown;
        // The line break ends the search text, so a longer verdict that merely begins with the
        // expected words isn't accepted.
        EXPECT_NE(shown.find(std::string("Verdict: ") + c.verdict + "\n"), std::string::npos)
            << shown;
        EXPECT_EQ(narrow(textOf(window_)), std::string("Verify arm - ") + c.verdict);
        EXPECT_EQ(narrow(itemText(window_, host::verifyVerdictId)),
                  std::string("Verdict: ") + c.verdict);
        // The command's exit code agrees: 0 only for a recording that conforms.
        const bool conforms = std::string(c.verdict) == "conforms";
        // Without an MPE there is nothing to fail, so "no limit given" is expected to exit with 0
        // as well.
        EXPECT_EQ(expected.exitCode == 0, conforms || std::string(c.verdict) == "no limit given")
            << expected.exitCode;
    }
}

// A calibration recording, a bad position line, bad fields: refused with a
// message before anything is computed, and no verdict shown.
TEST_F(VerifyArmGui, RefusesWhatItCannotUse) {
    ScratchFolder scratch("verify-arm-gui-refused");
    const Case good = cases[0];
    const std::string sample = VERRIN_SAMPLE_READINGS;
    // The first position line is well formed and the second has a word for its number, so the
    // refusal must come from the later line.
    const std::string badLine =
        scratch.write("bad-line.csv", "# position 1\n1 2 3 0 0 0\n# position one\n4 5 6 0 0 0\n");
    // A good recording: in the cases that use it, only the typed value can be the reason for the
    // refusal.
    const std::string sized = scratch.write("size.csv", recordingText(good.recording, 3));
    struct Refusal {
        const char* name;
        std::string file;
        Case values;
        const wchar_t* says;
    };
    // Each variant from here on changes one field of the good case, so that the message can be
    // tied to that field.
    Case noRadius = good;
    noRadius.probe = "0,0,150";
    Case badProbe = good;
    badProbe.probe = "0,0";
    Case badMpe = good;
    badMpe.mpe = "-0.1";
    Case textMpe = good;
    textMpe.mpe = "loose";
    Case noDiameter = good;
    noDiameter.artefact = "";
    Case negativeU = good;
    negativeU.artefactU = "-0.001";
    const Refusal refusals[] = {
        {"a calibration recording", sample, good, L"has bad position lines"},
        {"a bad position line", badLine, good, L"has bad position lines"},
        {"a missing file", scratch.path().string() + "\\none.csv", good, L"cannot be used"},
        {"no ball radius", sized, noRadius, L"needs the ball radius"},
        {"two probe values", sized, badProbe, L"Probe: expected X,Y,Z,R"},
        {"a negative MPE", sized, badMpe, L"MPE must be a number above 0"},
        {"an MPE that is no number", sized, textMpe, L"MPE: \"loose\" is not a number"},
        {"no diameter", sized, noDiameter, L"Sphere diameter: enter the value"},
        {"a negative U", sized, negativeU, L"must be finite and not negative"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        fill(host::verifySizeId, r.file, r.values);
        // Puts back a neutral line, so a verdict from an earlier round can't be mistaken for one
        // from this click.
        setItemText(window_, host::verifyVerdictId, L"Verdict: -");
        // load() would not do here: it waits for results, while the window is expected to put up a
        // message box that must be answered.
        click(window_, host::verifyLoadId);
        const std::wstring message = takeMessage();
        EXPECT_NE(message.find(r.says), std::wstring::npos) << narrow(message);
        const std::string verdict = narrow(itemText(window_, host::verifyVerdictId));
        // Both are accepted: the line left untouched, or rewritten to say that there is no result.
        EXPECT_TRUE(verdict == "Verdict: -" || verdict == "Verdict: nothing was computed")
            << verdict;
        EXPECT_EQ(fullText(window_, host::verifyResultsId).find("Verdict: conforms"),
                  std::string::npos);
    }
}

// The pattern's touches squeezed onto a cap of 30 degrees about +Z, in three
// places: ball centres of a 25.4 mm sphere and a 1.5 mm ball, offset zero.
std::string smallCapText() {
    const double places[3][3] = {
        {300.0, 200.0, -100.0}, {-250.0, 400.0, 50.0}, {100.0, -350.0, 300.0}};
    const struct {
        double fraction;
        int count;
    } rings[] = {{0.0, 1}, {0.25, 4}, {0.5, 4}, {0.75, 8}, {1.0, 8}};
    const double degree = 3.14159265358979323846 / 180.0;
    std::string text;
    for (int g = 0; g < 3; ++g) {
        text += "# position " + std::to_string(g + 1) + "\n";
        // Counts on through the rings but starts again at each position, so the touches of a
        // position carry the numbers 0 to 24.
        int k = 0;
        for (const auto& ring : rings) {
            const double polar = ring.fraction * 30.0 * degree;
            for (int j = 0; j < ring.count; ++j, ++k) {
                // Spreads a ring evenly: 8 touches are 45 degrees apart, and the single touch at
                // the pole gets 0.
                const double azimuth = 360.0 * degree * j / ring.count;
                char line[160];
                // 14.2 is the sphere's radius plus the ball's, 12.7 + 1.5, the distance between
                // their centres. The angles in the last columns change from touch to touch, 10 * k
                // running from 0 to 240 and 5 * k from 0 to 120.
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f %d 90 %d\n",
                              places[g][0] + 14.2 * std::sin(polar) * std::cos(azimuth),
                              places[g][1] + 14.2 * std::sin(polar) * std::sin(azimuth),
                              places[g][2] + 14.2 * std::cos(polar), 10 * k, 5 * k);
                text += line;
            }
        }
    }
    return text;
}

// Touches that cover too small a cap: poor, as the command says, whatever
// the MPE.
TEST_F(VerifyArmGui, TouchesOnASmallCapArePoor) {
    ScratchFolder scratch("verify-arm-gui-cap");
    const std::string file = scratch.write("cap.csv", smallCapText());
    Case c = cases[0];
    // The file already holds ball centres, so the probe has no offset, only the ball radius.
    c.probe = "0,0,0,1.5";
    c.mpe = "10";
    fill(host::verifySizeId, file, c);
    const std::string shown = load();
    const ChildResult expected = command("size", file, c);
    EXPECT_EQ(shown, expected.out) << "verrin.exe: " << expected.err;
    EXPECT_NE(shown.find("  poor-coverage: "), std::string::npos) << shown;
    EXPECT_EQ(narrow(textOf(window_)), "Verify arm - poor recording");
    // A poor recording must be visible to scripts too, through an exit code other than 0.
    EXPECT_EQ(expected.exitCode, 1);
}

// The simulated arm's own recording with the certificate's values: its probe,
// so every test passes a loose MPE, and the window says so.
TEST_F(VerifyArmGui, RecordsFromTheSimulatedArm) {
    const struct {
        int id;
        const char* probe;
        const char* designation;
    } tests[] = {
        {host::verifySizeId, "0,0,150,1.5", "P_Size.Sph.1x25::Art"},
        {host::verifyLocationId, "0,0,150", "L_Dia.5x25::Art:Sph"},
        {host::verifyLengthId, "0,0,150", "E_Uni:0:Art"},
    };
    for (const auto& t : tests) {
        SCOPED_TRACE(t.designation);
        // The MPE of 0.1 and the uncertainty come with the copied case; only the probe and the
        // artefact value vary by test.
        Case c = cases[0];
        c.probe = t.probe;
        c.artefact = t.id == host::verifyLengthId ? "500" : "25.4";
        // No file is named, so the results can come only from the recording the next click makes.
        fill(t.id, "", c);
        click(window_, host::verifyRecordId);
        std::string text;
        // The same wait as in load(), but after the record button instead of the load button.
        waitUntil([&] {
            text = fullText(window_, host::verifyResultsId);
            return !text.empty();
        });
        // This phrase shows that the results come from the simulated arm, and the designation
        // below that the chosen test was the one run.
        EXPECT_NE(text.find("of the simulated arm (seed"), std::string::npos) << text;
        EXPECT_NE(text.find(t.designation), std::string::npos) << text;
        EXPECT_NE(text.find("Verdict: conforms"), std::string::npos) << text;
    }
}

}  // namespace
