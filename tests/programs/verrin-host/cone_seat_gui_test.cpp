// The host's "Cone seat" procedure driven from outside: opened from the main
// dialog, readings recorded from the simulated arm and loaded from a file,
// the pivot and articulation figures shown, closed again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "cone_seat_window.h"
#include "host_windows.h"
#include "simulation/seat_simulator.h"
#include "support/scratch_folder.h"

namespace {

using namespace verrin_test;

// The procedure window's controls (cone_seat_window.cpp).
constexpr int recordButton = 100;
constexpr int fileEdit = 102;
constexpr int loadButton = 103;
constexpr int resultsBox = 105;

// The whole text of a control (textOf stops at 1024 characters).
std::string fullText(HWND dialog, int id) {
    // The control belongs to another process, so both messages carry a time limit: a hung host
    // gives an empty text after at most 10 seconds each instead of blocking the test.
    HWND control = GetDlgItem(dialog, id);
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) {
        return {};
    }
    // WM_GETTEXT counts the terminating null in the size it is given, hence one character more
    // than the reported length.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(),
                             reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG, 10000,
                             &copied)) {
        return {};
    }
    // The returned count leaves the null out, so this cuts it off before the conversion.
    buffer.resize(static_cast<std::size_t>(copied));
    return narrow(buffer);
}

// Each test drives a host process of its own. SetUp finds the main dialog, open() brings up the
// procedure's window, and TearDown closes both in the reverse order.
class ConeSeatGui : public ::testing::Test {
protected:
    void SetUp() override {
        // A throwaway window shows whether this session can create any. Without one the test is
        // skipped, unless VERRIN_REQUIRE_DISPLAY is set, which turns the skip into a failure.
        HWND probe = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        if (probe == nullptr) {
            if (std::getenv("VERRIN_REQUIRE_DISPLAY") != nullptr) {
                FAIL() << "no windows can be created, error " << GetLastError();
            }
            GTEST_SKIP() << "no display";
        }
        DestroyWindow(probe);
        host_ = new HostProcess({});
        ASSERT_TRUE(host_->started());
        ASSERT_TRUE(waitUntil([&] {
            main_ = topLevelWindows(host_->id(), L"#32770").empty()
                        ? nullptr
                        : topLevelWindows(host_->id(), L"#32770").front();
            return main_ != nullptr;
        })) << "dialog 140 did not open";
        ASSERT_TRUE(waitUntil([&] {
            return GetDlgItem(main_, verrin::host::coneSeatButtonId) != nullptr;
        })) << "no Cone seat button";
    }

    // Runs even when SetUp gave up early, hence the null checks. The procedure is modal, so its
    // window has to go first and the main dialog be enabled again before it is told to cancel;
    // only then is the process waited for.
    void TearDown() override {
        if (window_ != nullptr && IsWindow(window_)) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (host_ != nullptr && main_ != nullptr) {
            waitUntil([&] { return IsWindowEnabled(main_) != FALSE; }, 10000);
            PostMessageW(main_, WM_COMMAND, IDCANCEL, 0);
            host_->wait(10000);
        }
        delete host_;
    }

    void open() {
        click(main_, verrin::host::coneSeatButtonId);
        window_ = waitForWindow(host_->id(), L"Cone seat", L"VerrinConeSeat");
        ASSERT_NE(window_, nullptr) << "the Cone seat window did not open";
        EXPECT_FALSE(IsWindowEnabled(main_)) << "the procedure is modal";
    }

    // The title once a pivot has been shown: "Cone seat - pivot usable, no limit given|poor".
    std::string waitForPivot(const std::wstring& before) {
        std::wstring title;
        // The title must both differ from the one before and name a pivot. If that does not happen
        // in time, the last title read is returned, so the caller's comparison fails and shows it.
        waitUntil([&] {
            title = textOf(window_);
            return title != before && title.rfind(L"Cone seat - pivot", 0) == 0;
        });
        return narrow(title);
    }

    HostProcess* host_ = nullptr;
    HWND main_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(ConeSeatGui, RecordsFromTheSimulatedArmAndShowsBothResults) {
    open();
    click(window_, recordButton);
    EXPECT_EQ(waitForPivot(L"Cone seat"), "Cone seat - pivot usable, no limit given");
    // Read only after the title has changed, which the test takes as the sign that the results are
    // in.
    const std::string text = fullText(window_, resultsBox);
    EXPECT_NE(text.find("Pivot calibration of 60 readings"), std::string::npos) << text;
    EXPECT_NE(text.find("Single-point articulation test of 60 readings"), std::string::npos);
    EXPECT_NE(text.find("2 x RMS deviation"), std::string::npos);
    EXPECT_NE(text.find("Z   150.0"), std::string::npos) << "the arm's 150 mm probe: " << text;

    // Posted rather than sent, so the test does not wait inside the host's handler; the two waits
    // below then see the window go and the main dialog come back.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(window_); }));
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(main_) != FALSE; }));
}

// A recording whose orientations are all alike: the pivot is poor and says why.
TEST_F(ConeSeatGui, LoadsAFileAndShowsAPoorPivot) {
    ScratchFolder scratch("cone-seat-gui");
    verrin::tools::SeatSimulationSettings settings;
    // Cone and roll are both kept small, so the simulated orientations hardly differ and the pivot
    // is badly determined.
    settings.cone = 3.0;
    settings.roll = 3.0;
    settings.count = 40;
    const std::string path = scratch.write(
        "narrow.csv",
        verrin::tools::formatSeatReadingsFile(verrin::tools::simulateSeat(settings), settings, ""));
    open();
    setItemText(window_, fileEdit, widen(path));
    click(window_, loadButton);
    EXPECT_EQ(waitForPivot(L"Cone seat"), "Cone seat - pivot poor");
    const std::string text = fullText(window_, resultsBox);
    EXPECT_NE(text.find("Pivot calibration of 40 readings"), std::string::npos) << text;
    EXPECT_NE(text.find("is above 15"), std::string::npos) << text;
}

}  // namespace
