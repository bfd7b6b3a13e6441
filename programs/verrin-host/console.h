// Standard output and error for a program built for the GUI subsystem.
#pragma once

#include <string_view>

namespace verrin::host {

// Writes to the handle the parent passed (a redirection or a pipe; Wine
// passes its terminal too), else to the console of the parent process, if it
// has one. Text is written as it is, "\n" included. False when standard output
// did not take all of it (none to write to, a closed pipe, a full disk): a
// result that did not arrive is a failure, as for the verrin command.
[[nodiscard]] bool writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// The parent passed a standard output handle.
bool haveStdout();

}  // namespace verrin::host
