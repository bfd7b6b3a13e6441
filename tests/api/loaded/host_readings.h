// The readings of the host tests: the simulator's spread layout
// (support/readings.h), under the names this host's tests use.
#pragma once

#include <cstdint>
#include <vector>

#include "support/readings.h"

namespace verrin_test {

using Geometry = verrin::tools::SimulationTruth;

// The readings rounded to single precision, as list nodes linked in order,
// with host data of their own in the field the library never reads.
inline std::vector<ReadingNode> asNodes(const std::vector<ReadingRecord>& records) {
    std::vector<ReadingNode> nodes = verrin_test::asList(records);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].hostData = 0xC0FFEEu + static_cast<std::uint32_t>(i);
    }
    return nodes;
}

// The nodes' values widened back to double, as an array.
inline std::vector<ReadingRecord> widened(const std::vector<ReadingNode>& nodes) {
    std::vector<ReadingRecord> records;
    for (const ReadingNode& n : nodes) {
        records.push_back(ReadingRecord{n.x, n.y, n.z, n.angle1, n.angle2, n.angle3});
    }
    return records;
}

}  // namespace verrin_test
