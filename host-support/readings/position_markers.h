// The groups of a verification recording: a readings file whose readings
// follow "# position N" lines (N a whole number; "# position N end 1" and
// "# position N end 2" for the two ends of a bar in its position N). Every
// reading belongs to the last such line above it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "readings/readings_file.h"

namespace verrin::tools {

struct PositionMarkers {
    std::vector<int> groups;  // of each reading of the file, in order
    std::vector<int> ends;    // 1 or 2 where a line gave one, else 0
    std::vector<ReadError> errors;
};

// text: the file's text; lineNumbers: of its readings (ReadingsFile). A
// marker line that does not read as one, or a reading above every marker, is
// an error with its line.
PositionMarkers readPositionMarkers(std::string_view text, const std::vector<int>& lineNumbers);

}  // namespace verrin::tools
