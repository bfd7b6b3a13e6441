// The environment a calibration's solves run in: the host's abort event, and
// the tick count less the time spent writing log files, so that a log never
// changes when a time limit is reached.
#pragma once

#include <atomic>
#include <cstdint>

#include "log/log_file_writer.h"
#include "numeric/solve_control.h"
#include "platform/platform.h"

namespace verrin {

class HostSolveEnvironment final : public SolveEnvironment {
public:
    explicit HostSolveEnvironment(platform::EventHandle abortEvent) : abortEvent_(abortEvent) {}

    // Once a poll has seen the event signalled, every later one reports it: an
    // auto-reset event is reset by the wait that sees it, and the solves and
    // the driver above it must still see the abort.
    bool abortRequested() override {
        if (!abortSeen_ && ((abortEvent_ != nullptr && platform::isEventSignalled(abortEvent_)) ||
                            stopRequested().load(std::memory_order_relaxed)))
            abortSeen_ = true;
        return abortSeen_;
    }

    // The library's own abort, for its shutdown: every run's next abort test
    // reports it, whatever its event says. Cleared when a calibration starts.
    static std::atomic<bool>& stopRequested() {
        static std::atomic<bool> requested{false};
        return requested;
    }
    bool abortSeen() const { return abortSeen_; }

    // Never runs backwards: the tick count and the log time are read in whole
    // milliseconds, so their difference could otherwise step back by one, which
    // a solve would take for 2^32 - 1 ms gone by.
    std::uint32_t clockMs() override {
        const std::uint32_t now = platform::tickCount() - logWritingMs();
        if (!clockStarted_ || static_cast<std::int32_t>(now - lastClock_) > 0) {
            lastClock_ = now;
            clockStarted_ = true;
        }
        return lastClock_;
    }

    platform::EventHandle abortEvent() const { return abortEvent_; }

private:
    platform::EventHandle abortEvent_;
    bool abortSeen_ = false;
    bool clockStarted_ = false;
    std::uint32_t lastClock_ = 0;
};

}  // namespace verrin
