// The export table of the library the verrin command links.
#pragma once

#include "library_exports.h"

namespace verrin::cli {

const tools::LibraryExports& linkedLibraryExports();

}  // namespace verrin::cli
