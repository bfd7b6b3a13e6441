/*
 * Turns double-precision records into a singly linked chain of float nodes, stored side by side in
 * one vector and ended by a null pointer.
 */
#include "readings/reading_nodes.h"

#include <cstdint>

namespace verrin::tools {

std::vector<ReadingNode> readingNodes(const std::vector<ReadingRecord>& records,
                                      const std::vector<int>& hostData) {
    // Sized before the loop because nodes take each other's addresses; growing the vector later
    // would leave those links dangling.
    std::vector<ReadingNode> nodes(records.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ReadingRecord& r = records[i];
        nodes[i] = ReadingNode{static_cast<float>(r.x),
                               static_cast<float>(r.y),
                               static_cast<float>(r.z),
                               static_cast<float>(r.angle1),
                               static_cast<float>(r.angle2),
                               static_cast<float>(r.angle3),
                               i < hostData.size() ? static_cast<std::uint32_t>(hostData[i]) : 0u,
                               i + 1 < nodes.size() ? &nodes[i + 1] : nullptr};
    }
    // Returning hands over the same storage, so the links stay valid; a copy of the vector would
    // still link into the original.
    return nodes;
}

}  // namespace verrin::tools
