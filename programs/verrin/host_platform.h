// What the verrin command needs from the operating system: its standard
// descriptors, Ctrl-C, whether stderr is a terminal, and stdout's line ends. Windows and Linux
// differ only here (and in the calibration session's events, host-support/session).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verrin::cli {

// Opens the null device on each of standard input, output and error that
// the program was started without, first thing: otherwise the next file
// opened (a plot) takes the free number, and the report lands in it.
void guardStandardDescriptors();
// Whether standard output was one of them: the report then has no reader.
bool standardOutputWasClosed();

// Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break) from now on only
// records the request; a second one ends the program as usual.
void catchInterrupt();
bool interruptRequested();

bool stderrIsTerminal();

// Whether new files can be made in folder (its permissions, a read-only
// file system), as far as the system tells before trying.
bool folderTakesFiles(const std::filesystem::path& folder);

// Keeps "\n" as it is on stdout, so a file written there has the same bytes
// on every platform.
void setStdoutBinary();

// Text written to a Windows console is taken as UTF-8, as the command writes
// it (names, the reports), until the program ends; a file or a pipe gets the
// bytes as they are anyway. Nothing on Linux.
void useUtf8Console();

#if defined(_WIN32)
// The UTF-16 arguments of wmain in UTF-8, as argv of main: argc strings and a
// null after them, valid while this lives.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, wchar_t** argv);
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};
#endif

}  // namespace verrin::cli
