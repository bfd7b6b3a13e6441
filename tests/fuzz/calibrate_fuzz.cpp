// Fuzz target: one calibration through the exports per input, as a host would
// run it, with fuzzer-chosen readings in either form, starting values, target
// accuracy, log names and abort event. Built twice: as the calibrate target,
// whose counts lie in -64 to 64 and whose lists hold at most 64 nodes, so
// that most calibrations end in milliseconds and the fuzzer explores the
// numbers; and with VERRIN_FUZZ_WHOLE_COUNTS as calibrate_counts, which takes
// counts as they come (0, negative, 500 and beyond, lists of 600 nodes,
// rings), where a calibration of hundreds of alike readings can take seconds
// even to end once aborted. The input is read as:
//
//   flags (1 byte)       bit 0: list form; bit 1: probe log; bit 2: sphere log;
//                        bit 3: abort event signalled before the start;
//                        bit 4: auto-reset abort event; bit 5: the list is a
//                        ring (calibrate_counts only: the library reads a
//                        ring up to 500 readings); bit 6: null readings
//   accuracy (1 byte)    an index into a table of telling values, or 255 for
//                        a raw double that follows
//   starting values      1 byte; 0 takes a probe and sphere of the usual size,
//                        anything else reads eight raw doubles
//   count                array form: a signed 32-bit count (calibrate: its
//                        remainder by 65, -64 to 64); list form: 16 bits of
//                        nodes, taken modulo 65 (calibrate) or 601, and 16
//                        bits of where a ring closes
//   log names            for each log chosen: a 16-bit length and its bytes
//   readings             the rest, six doubles (array form) or six floats
//                        (list form) each, reused in turn when the count asks
//                        for more readings than the input holds
//
// Log files go only into a scratch folder of this process: a name from the
// input is one file name in it, its separators replaced. Every calibration
// must signal its done event. One still running after a tenth of a second
// (half a second in a replay) is aborted through its abort event, and must
// then end promptly: a loose target with a bad reading can keep each solve
// busy up to its time limit of seconds, and inputs that run that long leave
// the fuzzer no time to explore.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/host_events.h"
#include "support/scratch_folder.h"
#include "verrin/verrin.h"

namespace {

// How long a calibration may run before it is aborted, and how long it may
// then take to end. A probe pass tests for abort only once it has worked out
// every residual and derivative, each a nested sphere solve over all the
// readings; those that start once the abort is seen end at their first pass
// and are remembered, as are those that stop at a singular first pass (as
// with readings all alike), but a chain of solves that each move the centre
// still runs a pass apiece. Before singular solves were remembered, 500
// alike readings in a sanitizer build ended more than 10 s after the abort;
// with 64 or fewer readings, and on a loaded machine, in up to 2 s. A run that ignored the abort would go on
// through every pass to the solves' own time limits of 5 and 10 s. A replay
// under CTest shares the machine with other tests, and under Wine a thread
// can wait long for its turn: it gives a calibration longer to end on its
// own, so that the inputs that finish while fuzzing still finish, and longer
// to end after the abort.
#if defined(VERRIN_FUZZING_RUN) && defined(VERRIN_FUZZ_WHOLE_COUNTS)
constexpr unsigned runMs = 100;
constexpr unsigned afterAbortMs = 30000;
#elif defined(VERRIN_FUZZING_RUN)
constexpr unsigned runMs = 100;
constexpr unsigned afterAbortMs = 5000;
#else
constexpr unsigned runMs = 500;
constexpr unsigned afterAbortMs = 20000;
#endif
constexpr int maxRecords = 500;
constexpr int maxNodes = 600;
#if defined(VERRIN_FUZZ_WHOLE_COUNTS)
constexpr bool wholeCountRange = true;
#else
constexpr bool wholeCountRange = false;
#endif
// Without the whole range: counts from -smallCount to smallCount, lists of up
// to smallCount nodes.
constexpr int smallCount = 64;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "calibrate_fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Missing bytes read as zero.
    template <typename T>
    T take() {
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = std::min(sizeof(T), size_ - offset_);
        if (n > 0) std::memcpy(bytes, data_ + offset_, n);
        offset_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    std::string takeBytes(std::size_t count) {
        const std::size_t n = std::min(count, size_ - offset_);
        std::string bytes(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return bytes;
    }
    const std::uint8_t* rest() const { return data_ + offset_; }
    std::size_t restSize() const { return size_ - offset_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

double accuracyFrom(Input& in) {
    static const double table[] = {
        0.005,
        0.05,
        0.0005,
        0.5,
        5.0,
        0.0,
        -0.005,
        1e-300,
        std::numeric_limits<double>::denorm_min(),
        1e300,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::max(),
    };
    const auto index = in.take<std::uint8_t>();
    if (index == 255) return in.take<double>();
    return table[index % (sizeof table / sizeof table[0])];
}

// A log name from the input: one file of the scratch folder, whatever the
// bytes. The library cuts a name to 255 bytes, which still leaves it inside
// the folder as long as the folder's own path is shorter than that.
std::string logName(Input& in, const std::filesystem::path& folder) {
    const std::size_t length = in.take<std::uint16_t>() % 512;
    std::string leaf = "l";
    for (char c : in.takeBytes(length)) {
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '_';
        leaf += c;
    }
    return (folder / leaf).string();
}

void clearFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

template <typename Start>
void startWhenIdle(Start start) {
    // The worker of the previous input may still be finishing after its done
    // event; a host calls again.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (start() != 1) {
        if (std::chrono::steady_clock::now() > until) fail("calibrate refused for 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static verrin_test::ScratchFolder scratch("fuzz");
    if (scratch.path().string().size() > 150) fail("scratch folder path too long");

    Input in(data, size);
    const auto flags = in.take<std::uint8_t>();
    const bool listForm = (flags & 1) != 0;
    const double accuracy = accuracyFrom(in);

    BallValues probe{-0.6428, 1.2185, 150.0375, 1.5};
    BallValues sphere{297.8451, 199.1991, -99.0946, 6.35};
    if (in.take<std::uint8_t>() != 0) {
        probe =
            BallValues{in.take<double>(), in.take<double>(), in.take<double>(), in.take<double>()};
        sphere =
            BallValues{in.take<double>(), in.take<double>(), in.take<double>(), in.take<double>()};
    }

    int count = 0;
    int nodes = 0;
    int ringTo = 0;
    if (listForm) {
        nodes = in.take<std::uint16_t>() % ((wholeCountRange ? maxNodes : smallCount) + 1);
        ringTo = in.take<std::uint16_t>();
    } else {
        count = in.take<std::int32_t>();
        if constexpr (!wholeCountRange) count %= smallCount + 1;
    }

    std::string probeLog;
    std::string sphereLog;
    if ((flags & 2) != 0) probeLog = logName(in, scratch.path());
    if ((flags & 4) != 0) sphereLog = logName(in, scratch.path());
    KovaSetProbeLogFileName(probeLog.empty() ? nullptr : probeLog.c_str());
    KovaSetSphereLogFileName(sphereLog.empty() ? nullptr : sphereLog.c_str());
    KovaSetTargetAccuracy(accuracy);

    const std::uint8_t* source = in.rest();
    const std::size_t sourceSize = in.restSize();
    // Reading i takes its bytes from the input in turn, zeros when it is empty.
    auto fill = [&](void* out, std::size_t bytes, std::size_t index) {
        std::memset(out, 0, bytes);
        const std::size_t available = sourceSize / bytes;
        if (available == 0) {
            std::memcpy(out, source, sourceSize);
            return;
        }
        std::memcpy(out, source + (index % available) * bytes, bytes);
    };

    // Exactly as many records as the library may read: min(count, 500).
    std::vector<ReadingRecord> records(static_cast<std::size_t>(std::clamp(count, 0, maxRecords)));
    for (std::size_t i = 0; i < records.size(); ++i) fill(&records[i], 6 * sizeof(double), i);

    std::vector<ReadingNode> list(static_cast<std::size_t>(nodes));
    for (std::size_t i = 0; i < list.size(); ++i) {
        float values[6];
        fill(values, sizeof values, i);
        list[i] = ReadingNode{values[0],
                              values[1],
                              values[2],
                              values[3],
                              values[4],
                              values[5],
                              static_cast<std::uint32_t>(i),
                              nullptr};
        if (i > 0) list[i - 1].next = &list[i];
    }
    if (wholeCountRange && (flags & 32) != 0 && !list.empty()) {
        list.back().next = &list[static_cast<std::size_t>(ringTo) % list.size()];
    }

    const bool nullReadings = (flags & 64) != 0;
    verrin_test::HostEvent abortEvent(
        (flags & 16) == 0 ? verrin_test::EventReset::manual : verrin_test::EventReset::automatic,
        (flags & 8) != 0);
    verrin_test::HostEvent done;
    if (abortEvent.handle() == nullptr || done.handle() == nullptr) fail("cannot create an event");
    if (listForm) {
        const ReadingNode* first = nullReadings || list.empty() ? nullptr : list.data();
        startWhenIdle([&] {
            return KovaSphereCalibrate(0, abortEvent.handle(), done.handle(), first, &probe,
                                       &sphere);
        });
    } else {
        const ReadingRecord* first = nullReadings ? nullptr : records.data();
        startWhenIdle([&] {
            return KovaVerrinCalibrate(0, abortEvent.handle(), done.handle(), first, count, &probe,
                                       &sphere);
        });
    }
    if (!done.wait(runMs)) {
        abortEvent.set();
#if defined(VERRIN_FUZZING_RUN)
        const auto abortedAt = std::chrono::steady_clock::now();
#endif
        if (!done.wait(afterAbortMs)) fail("no done event promptly after the abort");
#if defined(VERRIN_FUZZING_RUN)
        // How near the bound a fuzzing run comes, for choosing it.
        static long long longestEndMs = 0;
        const long long endMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - abortedAt)
                                    .count();
        if (endMs > longestEndMs) {
            longestEndMs = endMs;
            std::fprintf(stderr, "calibrate_fuzz: ended %lld ms after the abort, the longest yet\n",
                         endMs);
        }
#endif
    }

    // The results are readable once done.
    double values[3];
    KovaGetCurrentProbeValues(values);
    KovaGetCurrentSphereValues(values);
    const double twoSigma = KovaGetCurrentProbe2Sigma();
    if (!(twoSigma == -1.0 || twoSigma >= 0.0 || std::isnan(twoSigma))) {
        fail("probe two sigma is negative but not -1");
    }
    clearFolder(scratch.path());
    return 0;
}
