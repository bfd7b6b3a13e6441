// The event objects libverrin.so offers Linux hosts, with the wait results
// of their Windows counterparts.
#include <gtest/gtest.h>

#include <thread>

#include "verrin/verrin.h"

namespace {

struct EventCase {
    const char* name;
    int manualReset;
    // Manual reset leaves the event signalled, so the second wait succeeds too; automatic reset
    // lets the first wait consume the signal, so the second times out.
    unsigned secondWait;  // after one successful wait
};

class EventTest : public ::testing::TestWithParam<EventCase> {};

}  // namespace

TEST_P(EventTest, WaitResultsFollowTheResetKind) {
    const EventCase& c = GetParam();
    VerrinEvent event = KovaCreateEvent(c.manualReset, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(KovaWaitEvent(event, 0), VERRIN_WAIT_TIMEOUT);
    // Unlike the zero timeout above, which only polls, this wait has to run out its time.
    EXPECT_EQ(KovaWaitEvent(event, 20), VERRIN_WAIT_TIMEOUT);
    EXPECT_EQ(KovaSetEvent(event), 1);
    EXPECT_EQ(KovaWaitEvent(event, 0), VERRIN_WAIT_OBJECT_0);
    EXPECT_EQ(KovaWaitEvent(event, 0), c.secondWait);
    // Signalled again because the automatic event is already consumed; without this, the timeout
    // after the reset would prove nothing for that kind.
    EXPECT_EQ(KovaSetEvent(event), 1);
    EXPECT_EQ(KovaResetEvent(event), 1);
    EXPECT_EQ(KovaWaitEvent(event, 0), VERRIN_WAIT_TIMEOUT);
    KovaCloseEvent(event);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventTest,
                         ::testing::Values(EventCase{"manual", 1, VERRIN_WAIT_OBJECT_0},
                                           EventCase{"automatic", 0, VERRIN_WAIT_TIMEOUT}),
                         [](const auto& kind) { return std::string(kind.param.name); });

TEST(Event, InitiallySignalledAndWokenFromAnotherThread) {
    VerrinEvent ready = KovaCreateEvent(1, 1);
    EXPECT_EQ(KovaWaitEvent(ready, 0), VERRIN_WAIT_OBJECT_0);
    KovaCloseEvent(ready);

    VerrinEvent event = KovaCreateEvent(1, 0);
    std::thread setter([event] { KovaSetEvent(event); });
    // The set may come before or during this wait; manual reset keeps an early signal. A lost
    // wake-up would hang here.
    EXPECT_EQ(KovaWaitEvent(event, VERRIN_INFINITE), VERRIN_WAIT_OBJECT_0);
    // Joined before the close, so the setter cannot still be using the handle.
    setter.join();
    KovaCloseEvent(event);
}

TEST(Event, NullHandleFails) {
    EXPECT_EQ(KovaWaitEvent(nullptr, 0), VERRIN_WAIT_FAILED);
    EXPECT_EQ(KovaSetEvent(nullptr), 0);
    EXPECT_EQ(KovaResetEvent(nullptr), 0);
    // Returns nothing to check; coming back without a crash is the test.
    KovaCloseEvent(nullptr);
}
