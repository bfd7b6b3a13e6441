// A seam for tests that check what every solve leaves behind: called once at
// the end of each solve wrapper, after its result line, with the solve's
// result and the trace its model's log then holds.
#pragma once

#include <cstddef>

#include "log/log_file_name.h"

namespace verrin {

// label: "PROBE" or "SPHERE". trace is null when the model keeps no log (or
// its file cannot be read); line ends are "\n" on every platform.
using SolveEndObserver = void (*)(void* user, const char* label, double result, const char* trace,
                                  std::size_t traceSize);

// Null switches it off (the default). Not for use while a calibration runs.
void setSolveEndObserver(SolveEndObserver observer, void* user);

// Called by the solve wrappers; does nothing unless an observer is set.
void notifySolveEnd(const char* label, double result, const LogFileName& name);

}  // namespace verrin
