// Writing log files so that it never changes a calibration: every write is
// timed, and solves leave that time out of their time limits; a file whose
// bytes would not change is not rewritten; a name that is not a regular file
// (a folder, a FIFO, a device, a named pipe) is passed over like one that
// cannot be opened, so a write never blocks, even when the name becomes one
// between its test and the open.
#pragma once

#include <cstdint>
#include <string>

namespace verrin {

// Where the logs' text goes. The library writes files (logFiles()); a test
// hands its solves another sink through their environment.
class LogFileSink {
public:
    // Replaces the file's content by text ("wt": CR LF line ends on Windows).
    // Returns false when the file could not be written.
    virtual bool replace(const char* name, const std::string& text) = 0;
    // Appends text to the file ("at"), creating it when missing.
    virtual bool append(const char* name, const std::string& text) = 0;

protected:
    ~LogFileSink() = default;
};

// The log files themselves: the sink of logFiles(), and the base of a test's
// sink that changes what a name is between its test and the open.
class LogFiles : public LogFileSink {
public:
    virtual ~LogFiles() = default;
    bool replace(const char* name, const std::string& text) override;
    bool append(const char* name, const std::string& text) override;

protected:
    // Between the test of what the name is and its open.
    virtual void nameChecked(const char* /*name*/) {}

private:
    bool writeWhole(const char* name, const std::string& text, bool append);
};

LogFileSink& logFiles();

// sink.replace() and sink.append(), timed into logWritingMs().
bool replaceLogFile(LogFileSink& sink, const char* name, const std::string& text);
bool appendToLogFile(LogFileSink& sink, const char* name, const std::string& text);

// Milliseconds spent in log sinks since the library was loaded (wrapping at
// 2^32), measured on a fine clock.
std::uint32_t logWritingMs();

// Constructs what the writer remembers between writes, so that it outlives
// whatever is constructed after this call.
void initialiseLogFileWriter();

}  // namespace verrin
