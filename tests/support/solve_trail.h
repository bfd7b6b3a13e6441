// What the whole-calibration tests compare: digests of text and doubles, and
// the trail of every solve of a run (its label, result, the getters of the
// model that solved and the trace its log held after its wrapper).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "log/calibration_log.h"
#include "support/calibration_runner.h"

namespace verrin_test {

// FNV-1a, 64 bits: enough to tell two traces apart.
class Digest {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= bytes[i];
            hash_ *= 1099511628211ull;
        }
    }
    void add(double value) { add(&value, sizeof value); }
    void add(const std::string& text) { add(text.data(), text.size()); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

inline std::string hex(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

inline std::string bitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return hex(bits);
}

// A file's text with line ends read as "\n"; false when it cannot be opened.
inline bool readTextOf(const char* name, std::string& text) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return false;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            if (buffer[i] != '\r') text += buffer[i];
        }
    }
    std::fclose(file);
    return true;
}

// Every solve's label, result, getters and trace, folded into one digest.
struct SolveTrail : verrin::SolveEndObserver {
    int solves = 0;
    Digest digest;

    // The trace the log holds, or else the file it names.
    void solveEnded(const char* label, double result, const std::string* trace,
                    const char* traceFile) override {
        std::string fromFile;
        if (trace == nullptr && traceFile != nullptr && readTextOf(traceFile, fromFile))
            trace = &fromFile;
        record(label, result, trace != nullptr ? trace->data() : nullptr,
               trace != nullptr ? trace->size() : 0);
    }

    void record(const char* label, double result, const char* trace, std::size_t traceSize) {
        ++solves;
        digest.add(label, std::strlen(label));
        digest.add(result);
        // The model that solved: the other one may still hold what an earlier
        // calibration left, which depends on the order the cases run in.
        const Results r = readResults();
        const bool probe = std::strcmp(label, "PROBE") == 0;
        const double values[] = {probe ? r.probe[0] : r.sphere[0],
                                 probe ? r.probe[1] : r.sphere[1],
                                 probe ? r.probe[2] : r.sphere[2],
                                 probe ? r.probeTwoSigma : r.sphereTwoSigma,
                                 probe ? r.probeMaxError : r.sphereMaxError,
                                 probe ? r.probeMinError : r.sphereMinError,
                                 probe ? r.probeMaxAdjust : r.sphereMaxAdjust};
        digest.add(values, sizeof values);
        const std::uint64_t size = trace != nullptr ? traceSize : ~0ull;
        digest.add(&size, sizeof size);
        if (trace != nullptr) digest.add(trace, traceSize);
    }
};

}  // namespace verrin_test
