// Readings in the library's list form: single-precision nodes linked in
// order, as KovaSphereCalibrate takes them.
#pragma once

#include <vector>

#include "verrin/verrin.h"

namespace verrin::tools {

// One node per record, each pointing at the next; node i carries hostData[i]
// where given (0 otherwise), a field the library never reads. The nodes point
// into the returned vector, so it must not be resized while the library may
// read them.
std::vector<ReadingNode> readingNodes(const std::vector<ReadingRecord>& records,
                                      const std::vector<int>& hostData = {});

}  // namespace verrin::tools
