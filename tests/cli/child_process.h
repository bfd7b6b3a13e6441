// Runs the verrin command as a child process with its output in files, as a
// shell would: posix_spawn on Linux, CreateProcess on Windows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verrin_test {

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

class ChildProcess {
public:
    // Starts args[0] with the arguments that follow; output goes to files in
    // scratchDir.
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& scratchDir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    bool running();
#if !defined(_WIN32)
    void interrupt();  // SIGINT, as Ctrl-C in a terminal sends it
#endif
    ChildResult wait();

private:
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    bool started_ = false;
    bool finished_ = false;
    int exitCode_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

ChildResult runChild(const std::vector<std::string>& args, const std::filesystem::path& scratchDir);

#if !defined(_WIN32)
// As runChild, with stderr a pseudo-terminal whose output comes back in err.
// With interruptOnceErrHas, the child gets SIGINT once err contains that text.
ChildResult runChildWithTerminalStderr(const std::vector<std::string>& args,
                                       const std::filesystem::path& scratchDir,
                                       const std::string& interruptOnceErrHas = {});
#endif

}  // namespace verrin_test
