// The one way the programs write a file they were asked for (a plot, a
// converted or simulated readings file, a JSON result): the platform edge of
// output files, the only place of host-support besides the session's events
// that calls the operating system directly.
//
// A regular file, or a name that is not there yet, gets its text whole or not
// at all: it is written to a new file of an unpredictable name in the same
// folder (created exclusively, never through a link) and renamed over the
// name when complete. Anything else already under the name is never
// replaced: a device, a FIFO or a link (/dev/stdout) is written directly,
// and a folder or a dangling link is refused.
#pragma once

#include <filesystem>
#include <string>

namespace verrin::tools {

class OutputFile {
public:
    OutputFile() = default;
    // Removes what an unfinished file left behind.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Gets ready to write path; false with the reason in error when it
    // cannot be written there. Opened before a run, so that a name that
    // cannot be written is found before anything is computed.
    bool open(const std::filesystem::path& path, std::string& error);
    // Writes text and puts the file under its name; false with the reason
    // when it did not all get there. The file is then closed either way.
    bool finish(const std::string& text, std::string& error);

private:
    void discard();

    std::filesystem::path path_;
    std::filesystem::path temporary_;  // empty when path_ itself is written
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int descriptor_ = -1;
#endif
};

// open, then finish: the whole file at once.
bool writeOutputFile(const std::filesystem::path& path, const std::string& text,
                     std::string& error);

}  // namespace verrin::tools
