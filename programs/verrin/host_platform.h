// What the verrin command needs from the operating system: Ctrl-C, whether
// stderr is a terminal, and stdout's line ends. Windows and Linux differ only
// here (and in the calibration session's events, host-support/session).
#pragma once

namespace verrin::cli {

// Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break) from now on only
// records the request; a second one ends the program as usual.
void catchInterrupt();
bool interruptRequested();

bool stderrIsTerminal();

// Keeps "\n" as it is on stdout, so a file written there has the same bytes
// on every platform.
void setStdoutBinary();

}  // namespace verrin::cli
