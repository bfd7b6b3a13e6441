// Writing log files so that it never changes a calibration: every write is
// timed, and solves leave that time out of their time limits; a file whose
// bytes would not change is not rewritten; a name that is not a regular file
// (a folder, a FIFO, a device) is passed over like one that cannot be opened,
// so a write never blocks.
#pragma once

#include <cstdint>
#include <string>

namespace verrin {

// Replaces the file's content by text ("wt": CR LF line ends on Windows).
// Returns false when the file could not be written.
bool replaceLogFile(const char* name, const std::string& text);
// Appends text to the file ("at"), creating it when missing.
bool appendToLogFile(const char* name, const std::string& text);

// Milliseconds spent opening, writing and closing log files since the library
// was loaded (wrapping at 2^32), measured on a fine clock.
std::uint32_t logWritingMs();

// Constructs what the writer remembers between writes (see initialiseLogState).
void initialiseLogFileWriter();

// Tests only: every open and every write of a log file takes this much longer.
void setLogWriteDelayForTesting(unsigned milliseconds);
// Tests only: every write fails as on a full disk (the files are opened).
void setLogWriteFailureForTesting(bool fail);

}  // namespace verrin
