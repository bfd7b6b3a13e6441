// Dialog 140 of Verrin.dll: the starting values and radii, the readings from
// a file or the guided procedure, and the results of the latest run.
#pragma once

#include "host_session.h"

namespace verrin::host {

// Runs the dialog until Cancel; returns the process's exit code.
int runMainDialog(HostSession& session);

}  // namespace verrin::host
