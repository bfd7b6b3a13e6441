// Simulated readings read back from a file the native build recorded, for the
// goldens that must hold on both platforms: the simulator
// (verrin::tools::spreadReadings) takes sine, cosine, atan2, acos and log from
// the C runtime, which differ between glibc and MinGW, so readings simulated
// under Wine are not the native ones. The file has one line per reading: the
// key (count, noise bits, seed, the true probe's bits) and the six values'
// bits. With VERRIN_RECORD_READINGS set to a file's path the simulator's
// readings are used and appended to that file unless it holds their key.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/readings.h"

namespace verrin_test {

inline std::string recordedReadingsKey(const SimulationTruth& truth, int count, double noise,
                                       std::uint32_t seed) {
    std::string key = std::to_string(count) + ":" + std::to_string(seed);
    for (const double v : {noise, truth.probe.x, truth.probe.y, truth.probe.z, truth.probe.r,
                           truth.sphere.x, truth.sphere.y, truth.sphere.z, truth.sphere.r}) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        char text[24];
        std::snprintf(text, sizeof text, ":%" PRIx64, bits);
        key += text;
    }
    return key;
}

// spreadReadings(truth, count, noise, seed) as recorded in `path`.
inline std::vector<ReadingRecord> recordedReadings(const char* path, const SimulationTruth& truth,
                                                   int count, double noise, std::uint32_t seed) {
    const std::string key = recordedReadingsKey(truth, count, noise, seed);
    if (const char* record = std::getenv("VERRIN_RECORD_READINGS"); record != nullptr) {
        std::vector<ReadingRecord> readings = spreadReadings(truth, count, noise, seed);
        // Once per key, also across the programs that record into one file.
        bool present = false;
        std::ifstream existing(record);
        for (std::string line; !present && std::getline(existing, line);)
            present = line.compare(0, key.size() + 1, key + " ") == 0;
        if (!present) {
            std::ofstream out(record, std::ios::app);
            for (const ReadingRecord& r : readings) {
                out << key;
                for (const double v : {r.x, r.y, r.z, r.angle1, r.angle2, r.angle3}) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    char text[24];
                    std::snprintf(text, sizeof text, " %016" PRIx64, bits);
                    out << text;
                }
                out << '\n';
            }
        }
        return readings;
    }
    std::string name = path;
#if defined(_WIN32)
    if (!name.empty() && name[0] == '/') name = "Z:" + name;
#endif
    std::ifstream in(name);
    std::vector<ReadingRecord> readings;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string lineKey;
        fields >> lineKey;
        if (lineKey != key) continue;
        double v[6];
        for (double& value : v) {
            std::string hexBits;
            fields >> hexBits;
            const std::uint64_t bits = std::strtoull(hexBits.c_str(), nullptr, 16);
            std::memcpy(&value, &bits, sizeof value);
        }
        readings.push_back(ReadingRecord{v[0], v[1], v[2], v[3], v[4], v[5]});
    }
    EXPECT_EQ(static_cast<int>(readings.size()), count) << "readings " << key << " in " << name;
    return readings;
}

}  // namespace verrin_test
