// What the subcommands share in their output: bad lines of a readings file,
// standard output that must really arrive, and files written whole or not at
// all.
#pragma once

#include <string>
#include <vector>

#include "readings/readings_file.h"

namespace verrin::cli {

// The bad lines on standard error, "path:line: reason", at most 20 and a
// count of the rest.
void printReadErrors(const std::string& path, const std::vector<tools::ReadError>& errors);

// The bad lines of a readings file (tools::formatReadErrors) on standard
// error, each line with the file's control and escape bytes shown as \xHH.
void printFileErrors(const std::string& path, const tools::ReadingsFile& file);

// Refuses a readings file that has errors, on standard error: a name with
// nothing to read (missing, a folder, an empty file) as the one line
// "verrin COMMAND: path: reason"; otherwise its errors as printFileErrors
// gives them and then "verrin COMMAND: path has bad lines; " (or "cannot be
// used; " for a whole file, UTF-16, say) and what was not done ("nothing was
// calibrated"). Returns exit_code::badInput.
int refuseReadingsFile(const char* command, const std::string& path,
                       const tools::ReadingsFile& file, const char* notDone);

// Writes text to standard output and flushes it; false (with a message on
// standard error naming the command) when it did not all get there: a
// closed pipe, a full disk, /dev/full, or standard output closed when the
// program started.
bool writeStandardOutput(const std::string& text, const char* command);

// Writes text to path as tools::OutputFile does (a file whole or not at all,
// a device or a link written as it is); false with a message naming the
// command when it could not.
bool writeFileWhole(const std::string& path, const std::string& text, const char* command);

}  // namespace verrin::cli
