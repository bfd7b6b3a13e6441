// A seam for tests that check what every solve leaves behind: called once at
// the end of each solve wrapper, after its result line, with the solve's
// result and the trace its model's log then holds.
#pragma once

#include <cstddef>
#include <string>

namespace verrin {

// label: "PROBE" or "SPHERE". trace is null when the model keeps no log (or
// its file cannot be read); line ends are "\n" on every platform.
using SolveEndObserver = void (*)(void* user, const char* label, double result, const char* trace,
                                  std::size_t traceSize);

// Null switches it off (the default). Not for use while a calibration runs.
void setSolveEndObserver(SolveEndObserver observer, void* user);
bool solveEndObserverSet();

// Called by the model logs: with the trace they hold, or with the name of the
// file to read it from when they hold none (both null: no log).
void notifySolveEnd(const char* label, double result, const std::string* trace,
                    const char* fileToRead);

}  // namespace verrin
