// The environments a calibration's solves run in: the host's abort event, the
// tick count less the time spent writing logs (so that a log never changes
// when a time limit is reached), and where the logs go.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "log/calibration_log.h"
#include "log/log_file_writer.h"
#include "log/trace_batch.h"
#include "numeric/solve_control.h"
#include "platform/platform.h"

namespace verrin {

// What a model's solve needs beyond the numbers: the abort test and clock of
// SolveEnvironment, and where its log's text goes.
class CalibrationEnvironment : public SolveEnvironment {
public:
    virtual LogOutput logOutput() = 0;

protected:
    ~CalibrationEnvironment() = default;
};

// The longest a calibration's abort tests go without polling the host's event
// while a poll is quick.
inline constexpr std::uint64_t abortPollIntervalUs = 500;
// A poll that took longer (a loaded machine, where Wine's server answers a
// zero wait only once it gets the processor, tens of milliseconds later) puts
// the next one off by this many times its own length, so that polling never
// takes more than about a tenth of the run.
inline constexpr std::uint64_t abortPollCostFactor = 9;
// But never further apart than this: an abort is still seen within a tenth of
// a second or so of its poll.
inline constexpr std::uint64_t abortPollLongestIntervalUs = 100000;

// How long after a poll that took pollTookUs the next one is due.
constexpr std::uint64_t abortPollWaitUs(std::uint64_t pollTookUs) {
    return std::clamp(abortPollCostFactor * std::min(pollTookUs, abortPollLongestIntervalUs),
                      abortPollIntervalUs, abortPollLongestIntervalUs);
}

class HostSolveEnvironment final : public CalibrationEnvironment {
public:
    // files: where the logs are written; observer: told every solve's end
    // (may be null).
    explicit HostSolveEnvironment(platform::EventHandle abortEvent, LogFileSink& files = logFiles(),
                                  SolveEndObserver* observer = nullptr)
        : abortEvent_(abortEvent), files_(files), observer_(observer) {}

    // Once a test has seen the abort, every later one reports it: an
    // auto-reset event is reset by the wait that sees it, and the solves and
    // the driver above it must still see the abort.
    //
    // The event itself is polled at the first test and then only once
    // abortPollIntervalUs (or abortPollCostFactor times the previous poll's
    // length, if more) has passed since the previous poll ended: a zero wait
    // is a system call on Windows (tens of microseconds under Wine) and the
    // tests come thousands of times per calibration. Counted from the end of
    // a poll and scaled by its cost, a slow poll cannot be followed at once by
    // the next one: under Wine on a loaded machine a run of milliseconds
    // otherwise went from one slow poll to the next for seconds, up to its
    // solves' time limits. An event set before the run is seen at the first
    // test, exactly as by a poll at every test; one set while the run goes on
    // is seen at the first test after the next poll is due. Until a poll sees
    // it, every test reports no abort, as polling every test would while the
    // event is not set. The library's own stop is read at every test.
    bool abortRequested() override {
        if (abortSeen_) return true;
        if (stopRequested().load(std::memory_order_relaxed)) {
            abortSeen_ = true;
        } else if (abortEvent_ != nullptr) {
            const std::uint64_t now = platform::steadyMicroseconds();
            if (!polled_ || now - lastPollUs_ >= pollEveryUs_) {
                polled_ = true;
                abortSeen_ = platform::isEventSignalled(abortEvent_);
                lastPollUs_ = platform::steadyMicroseconds();
                pollEveryUs_ = abortPollWaitUs(lastPollUs_ - now);
            }
        }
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

    LogOutput logOutput() override { return LogOutput{&files_, nullptr, observer_}; }

private:
    platform::EventHandle abortEvent_;
    LogFileSink& files_;
    SolveEndObserver* observer_;
    bool abortSeen_ = false;
    bool polled_ = false;
    std::uint64_t lastPollUs_ = 0;  // when the previous poll ended
    std::uint64_t pollEveryUs_ = abortPollIntervalUs;
    bool clockStarted_ = false;
    std::uint32_t lastClock_ = 0;
};

// A solve run inside the residual of an outer solve: the outer one's abort
// and clock (an abort seen by either is seen by both), and its log's trace
// into the outer solve's batch.
class NestedSolveEnvironment final : public CalibrationEnvironment {
public:
    NestedSolveEnvironment(HostSolveEnvironment& outer, TraceBatch& batch)
        : outer_(outer), batch_(batch) {}

    bool abortRequested() override { return outer_.abortRequested(); }
    std::uint32_t clockMs() override { return outer_.clockMs(); }
    LogOutput logOutput() override {
        LogOutput output = outer_.logOutput();
        output.batch = &batch_;
        return output;
    }
    bool abortSeen() const { return outer_.abortSeen(); }

private:
    HostSolveEnvironment& outer_;
    TraceBatch& batch_;
};

}  // namespace verrin
