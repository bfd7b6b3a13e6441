// Fuzz target: one calibration through the exports per input, as a host would
// run it, with fuzzer-chosen readings in either form, starting values, target
// accuracy, log names and abort event. The input is read as:
//
//   flags (1 byte)       bit 0: list form; bit 1: probe log; bit 2: sphere log;
//                        bit 3: abort event signalled before the start;
//                        bit 4: auto-reset abort event; bit 5: the list is a
//                        ring; bit 6: null readings
//   accuracy (1 byte)    an index into a table of telling values, or 255 for
//                        a raw double that follows
//   starting values      1 byte; 0 takes a probe and sphere of the usual size,
//                        anything else reads eight raw doubles
//   count                array form: a signed 32-bit count (0, negative and
//                        beyond 500 included); list form: 16 bits of nodes and
//                        16 bits of where a ring closes
//   log names            for each log chosen: a 16-bit length and its bytes
//   readings             the rest, six doubles (array form) or six floats
//                        (list form) each, reused in turn when the count asks
//                        for more readings than the input holds
//
// Log files go only into a scratch folder of this process: a name from the
// input is one file name in it, its separators replaced. Every calibration
// must signal its done event; one still running after two seconds (a loose
// target with a bad reading can keep each solve busy up to its time limit) is
// aborted, and must then end promptly.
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
// then take to end. A pass is tested for abort after each solver pass, and a
// pass takes milliseconds even for 500 readings in a sanitizer build.
constexpr unsigned runMs = 2000;
constexpr unsigned afterAbortMs = 20000;
constexpr int maxRecords = 500;
constexpr int maxNodes = 600;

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
        nodes = in.take<std::uint16_t>() % (maxNodes + 1);
        ringTo = in.take<std::uint16_t>();
    } else {
        count = in.take<std::int32_t>();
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
    if ((flags & 32) != 0 && !list.empty()) {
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
        std::fprintf(stderr, "calibrate_fuzz: still running after %u ms, aborting\n", runMs);
        abortEvent.set();
        if (!done.wait(afterAbortMs)) fail("no done event after the abort");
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
