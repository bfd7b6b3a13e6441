// The environment a calibration's solves run in: the host's abort event, and
// the tick count less the time spent writing log files, so that a log never
// changes when a time limit is reached.
#pragma once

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
        if (!abortSeen_ && abortEvent_ != nullptr && platform::isEventSignalled(abortEvent_))
            abortSeen_ = true;
        return abortSeen_;
    }
    bool abortSeen() const { return abortSeen_; }

    std::uint32_t clockMs() override { return platform::tickCount() - logWritingMs(); }

    platform::EventHandle abortEvent() const { return abortEvent_; }

private:
    platform::EventHandle abortEvent_;
    bool abortSeen_ = false;
};

}  // namespace verrin
