// The platform layer on its own, against what platform.h promises: the same
// event semantics from both backends (those of Windows events), a tick count
// that follows the wall clock, and the worker thread's start, end and join.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace verrin_test {
namespace {

namespace platform = verrin::platform;
using namespace std::chrono_literals;

// An event as a host makes one: a Windows event, or the POSIX backend's.
class PlatformEvent {
public:
    PlatformEvent(bool manualReset, bool signalled) {
#if defined(_WIN32)
        handle_ =
            CreateEventW(nullptr, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr);
#else
        handle_ = platform::createHostEvent(manualReset, signalled);
#endif
    }
    ~PlatformEvent() {
#if defined(_WIN32)
        if (handle_ != nullptr) CloseHandle(handle_);
#else
        platform::closeHostEvent(handle_);
#endif
    }
    PlatformEvent(const PlatformEvent&) = delete;
    PlatformEvent& operator=(const PlatformEvent&) = delete;

    platform::EventHandle handle() const { return handle_; }

private:
    platform::EventHandle handle_ = nullptr;
};

struct EventCase {
    const char* name;
    bool manualReset;
    bool initiallySignalled;
    bool firstTest;   // isEventSignalled, once
    bool secondTest;  // and again: an auto-reset event is cleared by the first
};

class EventSemantics : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventSemantics, ZeroWaitsSeeWhatAWindowsEventWouldShow) {
    const EventCase& c = GetParam();
    PlatformEvent event(c.manualReset, c.initiallySignalled);
    ASSERT_NE(event.handle(), nullptr);
    EXPECT_EQ(platform::isEventSignalled(event.handle()), c.firstTest);
    EXPECT_EQ(platform::isEventSignalled(event.handle()), c.secondTest);

    // Set, it is seen at once; manual-reset stays set, auto-reset lets one
    // test through.
    platform::setEvent(event.handle());
    EXPECT_TRUE(platform::isEventSignalled(event.handle()));
    EXPECT_EQ(platform::isEventSignalled(event.handle()), c.manualReset);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EventSemantics,
    ::testing::Values(EventCase{"manualUnsignalled", true, false, false, false},
                      EventCase{"manualSignalled", true, true, true, true},
                      EventCase{"autoUnsignalled", false, false, false, false},
                      EventCase{"autoSignalled", false, true, true, false}),
    [](const ::testing::TestParamInfo<EventCase>& param) { return param.param.name; });

TEST(EventSemantics, NullHandleIsNeverSignalledAndSettingItIsIgnored) {
    EXPECT_FALSE(platform::isEventSignalled(nullptr));
    platform::setEvent(nullptr);
    EXPECT_FALSE(platform::isEventSignalled(nullptr));
}

TEST(EventSemantics, SetFromAnotherThreadIsSeen) {
    PlatformEvent event(true, false);
    ASSERT_NE(event.handle(), nullptr);
    std::thread setter([&event] { platform::setEvent(event.handle()); });
    setter.join();
    EXPECT_TRUE(platform::isEventSignalled(event.handle()));
}

// Only a lower bound: the clock must not run slow or stand still; how much
// longer than asked a sleep takes is up to the machine.
TEST(TickCount, AdvancesAtLeastAsMuchAsTheWallClock) {
    const std::uint32_t before = platform::tickCount();
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(120ms);
    const std::uint32_t after = platform::tickCount();
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - wallBefore)
                          .count();
    // Unsigned difference: right across a wrap of the 32-bit count. The
    // Windows tick count has a resolution of 10 to 16 ms.
    const std::uint32_t elapsed = after - before;
    EXPECT_GE(elapsed + 20u, static_cast<std::uint32_t>(wall)) << "wall clock " << wall << " ms";
    EXPECT_LT(elapsed, 0x80000000u) << "went backwards";
}

// What a worker routine sees and does: it reads its argument, waits until
// the test has its handle, closes it as the library's worker does and ends.
struct WorkerRun {
    std::atomic<int> ran{0};
    std::atomic<bool> mayEnd{false};
    std::atomic<platform::ThreadHandle> handle{nullptr};
    std::atomic<bool> handleGiven{false};
    std::atomic<int> ended{0};  // its last touch of this record
};

std::uint32_t workerRoutine(void* argument) {
    auto& run = *static_cast<WorkerRun*>(argument);
    run.ran.fetch_add(1);
    while (!run.mayEnd.load()) std::this_thread::sleep_for(1ms);
    while (!run.handleGiven.load()) std::this_thread::sleep_for(1ms);
    platform::closeThreadHandle(run.handle.load());
    run.ended.store(1);
    return 7u;
}

platform::ThreadHandle start(WorkerRun& run) {
    platform::ThreadHandle handle = platform::startWorkerThread(workerRoutine, &run);
    run.handle.store(handle);
    run.handleGiven.store(true);
    return handle;
}

bool waitUntil(const std::atomic<int>& value, int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (value.load() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(WorkerThread, RunsTheRoutineOnceWithItsArgument) {
    WorkerRun run;
    ASSERT_NE(start(run), nullptr);
    EXPECT_TRUE(waitUntil(run.ran, 1));
    run.mayEnd.store(true);
    EXPECT_TRUE(platform::joinWorkerThread(60000));
    // win32's join does not wait; the record must outlive the routine.
    ASSERT_TRUE(waitUntil(run.ended, 1));
    EXPECT_EQ(run.ran.load(), 1);
}

#if defined(_WIN32)
// The worker holds a reference to the module and ends through
// FreeLibraryAndExitThread, with the routine's result as its exit code.
TEST(WorkerThread, EndsWithTheRoutinesResultAndNothingWaitsAtJoin) {
    WorkerRun run;
    run.handleGiven.store(true);  // the test keeps the handle to wait on it
    HANDLE thread = platform::startWorkerThread(workerRoutine, &run);
    ASSERT_NE(thread, nullptr);
    HANDLE own = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &own, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    run.handle.store(thread);
    ASSERT_TRUE(waitUntil(run.ran, 1));
    // A join is not a wait on win32: the worker is still running here.
    EXPECT_TRUE(platform::joinWorkerThread(0));
    EXPECT_EQ(WaitForSingleObject(own, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    run.mayEnd.store(true);
    ASSERT_EQ(WaitForSingleObject(own, 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(own, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    CloseHandle(own);
}
#else
// The POSIX worker stays joinable: a join with a short bound fails while the
// routine runs and succeeds once it has returned; then nothing is left.
TEST(WorkerThread, JoinWaitsForTheRoutineToReturn) {
    WorkerRun run;
    ASSERT_NE(start(run), nullptr);
    ASSERT_TRUE(waitUntil(run.ran, 1));
    EXPECT_FALSE(platform::joinWorkerThread(50));
    run.mayEnd.store(true);
    EXPECT_TRUE(platform::joinWorkerThread(60000));
    EXPECT_TRUE(platform::joinWorkerThread(0));
}

// A second start first joins the worker before it, so that never more than
// one is left to join.
TEST(WorkerThread, NextStartJoinsTheWorkerBefore) {
    WorkerRun first;
    first.mayEnd.store(true);
    ASSERT_NE(start(first), nullptr);
    ASSERT_TRUE(waitUntil(first.ran, 1));
    WorkerRun second;
    ASSERT_NE(start(second), nullptr);
    ASSERT_TRUE(waitUntil(second.ran, 1));
    EXPECT_FALSE(platform::joinWorkerThread(20));  // the second, still running
    EXPECT_EQ(first.ended.load(), 1);
    second.mayEnd.store(true);
    EXPECT_TRUE(platform::joinWorkerThread(60000));
}
#endif

}  // namespace
}  // namespace verrin_test
