// The export table of the library the verrin command links.
#pragma once

#include "session/library_exports.h"

namespace verrin::cli {

const tools::LibraryExports& linkedLibraryExports();

}  // namespace verrin::cli
