// Runs a program (the verrin command, verrin-host.exe) as a child process with
// its output in files, as a shell would: posix_spawn on Linux, CreateProcess
// on Windows. The one launcher of the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace verrin_test {

struct ChildResult {
    int exitCode = -1;      // -1 when the child did not exit normally
    int signal = 0;         // the signal that ended it, if one did (POSIX)
    bool timedOut = false;  // it was ended for running past the time allowed
    std::string out;
    std::string err;
};

// No limit on a wait.
inline constexpr unsigned noTimeLimit = ~0u;

class ChildProcess {
public:
    // Starts args[0] (a path, UTF-8) with the arguments that follow; its
    // standard output and error go to files in scratchDir.
    ChildProcess(const std::vector<std::string>& args, const std::filesystem::path& scratchDir);
    // Ends a child that is still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // The process ID, for finding the child's windows.
    unsigned long id() const { return id_; }
    bool running();
    // What the child has written to its standard error so far.
    std::string errSoFar() const;
#if !defined(_WIN32)
    void interrupt();  // SIGINT, as Ctrl-C in a terminal sends it
#endif
    // Waits for the child to end and returns its exit code and output. A
    // child still running after timeoutMs (a guard against a hang, not a
    // measure) is ended, and the result says so.
    ChildResult wait(unsigned timeoutMs = noTimeLimit);

private:
    void end();

    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    bool started_ = false;
    bool finished_ = false;
    int exitCode_ = -1;
    int signal_ = 0;
    unsigned long id_ = 0;
#if defined(_WIN32)
    void* process_ = nullptr;
#endif
};

ChildResult runChild(const std::vector<std::string>& args, const std::filesystem::path& scratchDir,
                     unsigned timeoutMs = noTimeLimit);

#if defined(_WIN32)
// UTF-8 and the UTF-16 of Windows command lines, file names and window texts.
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
#else
// As runChild, with stderr a pseudo-terminal whose output comes back in err.
// With interruptOnceErrHas, the child gets SIGINT once err contains that text.
ChildResult runChildWithTerminalStderr(const std::vector<std::string>& args,
                                       const std::filesystem::path& scratchDir,
                                       const std::string& interruptOnceErrHas = {});
#endif

}  // namespace verrin_test
