// reference.json of reference/make_reference.py, read once.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "geometry/geometry.h"
#include "verrin/verrin.h"

namespace verrin_test {

// Parses the file on the first call and hands out the same object afterwards. If the file can't be
// opened the text stays empty, and json::parse throws instead of returning empty data.
inline const nlohmann::json& coneSeatReference() {
    static const nlohmann::json data = [] {
        std::ifstream in(CONE_SEAT_REFERENCE_JSON, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str());
    }();
    return data;
}

// Keeps the file's order, so a reading's index here matches the indices stored in the reference.
inline std::vector<ReadingRecord> readingsOf(const nlohmann::json& set) {
    std::vector<ReadingRecord> readings;
    for (const nlohmann::json& r : set["readings"]) {
        readings.push_back(ReadingRecord{r[0], r[1], r[2], r[3], r[4], r[5]});
    }
    return readings;
}

inline verrin::tools::Vec3 vec3(const nlohmann::json& v) {
    return {v[0].get<double>(), v[1].get<double>(), v[2].get<double>()};
}

}  // namespace verrin_test
