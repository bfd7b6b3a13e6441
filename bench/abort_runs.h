// One calibration through the exports aborted a given time after it was
// accepted, timed from the abort to the done event: shared by the Google
// Benchmark rows (abort_bench.cpp) and the plain timing program that runs the
// same rows where Google Benchmark is missing (abort_timing.cpp, the Windows
// build under Wine), so that both measure the same thing.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/calibration_runner.h"
#include "support/readings.h"

namespace verrin_bench {

using Clock = std::chrono::steady_clock;

// The reading sets of the rows: simulated readings spread over the sphere,
// or one reading `count` times (all zero, as from a host that sends an
// untouched buffer, or one pose of an arm that did not move).
enum class AbortReadings { spread, alike, zero };

inline std::vector<ReadingRecord> abortReadings(AbortReadings kind, int count) {
    switch (kind) {
        case AbortReadings::spread:
            return verrin_test::spreadReadings(verrin_test::SimulationTruth{}, count, 0.002, 31);
        case AbortReadings::alike:
            return std::vector<ReadingRecord>(
                static_cast<std::size_t>(count),
                ReadingRecord{312.5, 187.25, -96.0, 30.0, 45.0, 60.0});
        case AbortReadings::zero:
            break;
    }
    return std::vector<ReadingRecord>(static_cast<std::size_t>(count), ReadingRecord{});
}

// Both logs named in a scratch folder (on) or no logs (off) while it lives.
class AbortRunLogs {
public:
    explicit AbortRunLogs(bool on)
        : folder_("bench"), probe_(folder_.file("probe.log")), sphere_(folder_.file("sphere.log")) {
        KovaSetProbeLogFileName(on ? probe_.c_str() : "");
        KovaSetSphereLogFileName(on ? sphere_.c_str() : "");
    }
    ~AbortRunLogs() {
        KovaSetProbeLogFileName("");
        KovaSetSphereLogFileName("");
    }
    AbortRunLogs(const AbortRunLogs&) = delete;
    AbortRunLogs& operator=(const AbortRunLogs&) = delete;

private:
    verrin_test::ScratchFolder folder_;
    std::string probe_;
    std::string sphere_;
};

struct AbortedRun {
    bool started = false;     // the library accepted the calibration
    bool ended = false;       // it signalled done within the time-out
    bool endedFirst = false;  // it had ended before the abort
    double seconds = 0.0;     // from the abort (or the start, for a delay of 0) to done
};

// A delay of 0 sets the abort event before the calibration starts (the run
// ends at its first test); otherwise the abort comes `delay` after the start.
inline AbortedRun abortedRun(const std::vector<ReadingRecord>& readings,
                             std::chrono::microseconds delay) {
    const verrin_test::SimulationTruth truth;
    verrin_test::HostEvent abort(delay.count() == 0);
    verrin_test::HostEvent done;
    AbortedRun run;
    const Clock::time_point accepted = Clock::now();
    run.started = verrin_test::startArray(verrin_test::linkedExports(), abort.handle(),
                                          done.handle(), readings, verrin_test::startProbe(truth),
                                          verrin_test::startSphere(truth)) == 1;
    if (!run.started) return run;
    Clock::time_point aborted = accepted;
    if (delay.count() != 0) {
        // Spin rather than sleep: a sleep overshoots by more than the times
        // measured here.
        while (Clock::now() - accepted < delay) {
        }
        aborted = Clock::now();
        run.endedFirst = done.isSet();
        abort.set();
    }
    run.ended = done.wait(verrin_test::doneTimeoutMs);
    run.seconds = std::chrono::duration<double>(Clock::now() - aborted).count();
    return run;
}

// Mean and longest over the runs the abort caught still running.
struct AbortFigures {
    int abortedRuns = 0;
    double totalSeconds = 0.0;
    double longestSeconds = 0.0;
    void add(const AbortedRun& run) {
        if (run.endedFirst) return;
        ++abortedRuns;
        totalSeconds += run.seconds;
        if (run.seconds > longestSeconds) longestSeconds = run.seconds;
    }
    double meanMs() const { return abortedRuns > 0 ? totalSeconds * 1000.0 / abortedRuns : 0.0; }
    double longestMs() const { return longestSeconds * 1000.0; }
};

}  // namespace verrin_bench
