/*
 * Starts a program as a child process, with its output sent to files in a scratch folder, and
 * gathers exit code, signal and text into a ChildResult. The constructor spawns; running() and
 * wait() notice the end, and the status is collected once, after which finished_ guards the
 * process id from further use. The destructor kills a child that is still going. On POSIX, a
 * separate function gives the child a pseudo-terminal as stderr and reads it live.
 */
#include "support/child_process.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace verrin_test {

namespace {

// Binary mode keeps line ends as the child wrote them. A file that can't be opened reads as an
// empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

// The counter is shared by all callers in this process, so children using one folder get child-0,
// child-1 and so on, and don't overwrite each other's output.
std::filesystem::path uniqueOutputBase(const std::filesystem::path& dir) {
    static std::atomic<int> counter{0};
    return dir / ("child-" + std::to_string(counter++));
}

#if defined(_WIN32)
// Quotes one argument so that the C runtime's parser gives it back unchanged.
std::string quoteArgument(const std::string& arg) {
    // An empty argument must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so a run is held back until the next
        // character is known. With say "hi" no backslashes are pending, so each quote gets 2 * 0 +
        // 1 = 1 and becomes \".
        if (c == '"')
            quoted.append(2 * backslashes + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

HANDLE openInheritable(const std::filesystem::path& path) {
    // TRUE makes the handle inheritable, without which the child could not write through it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#else
// A child killed by SIGKILL gives exit code -1 here and 9 from signalOf; one that exits by itself
// gives its own code and signal 0.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
int signalOf(int status) { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
#endif

}  // namespace

#if defined(_WIN32)
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures. Passing the length leaves the terminator out of the count, and
    // empty input has returned already because the API rejects a zero length.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}
#endif

// args must not be empty: args[0] is both the path to run, with no PATH search, and the child's
// first argument. Output goes to files rather than pipes, so a child can't block because nobody is
// reading.
ChildProcess::ChildProcess(const std::vector<std::string>& args,
                           const std::filesystem::path& scratchDir) {
    const std::filesystem::path base = uniqueOutputBase(scratchDir);
    outPath_ = base.string() + ".out";
    errPath_ = base.string() + ".err";
#if defined(_WIN32)
    std::string commandLine;
    for (const std::string& a : args) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += quoteArgument(a);
    }
    // CreateProcessW may write to the command line, so it needs a modifiable buffer.
    std::wstring line = widen(commandLine);
    HANDLE out = openInheritable(outPath_);
    HANDLE err = openInheritable(errPath_);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    started_ = CreateProcessW(widen(args[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                              nullptr, nullptr, &startup, &info) != 0;
    // The child holds its own inherited copies, so the parent's can go at once.
    CloseHandle(out);
    CloseHandle(err);
    if (started_) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The pointers refer into args, which outlives the spawn call, and the list must end with a
    // null.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    started_ = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (started_) id_ = static_cast<unsigned long>(pid);
#endif
}

ChildProcess::~ChildProcess() {
    if (started_ && !finished_) end();
#if defined(_WIN32)
    if (process_ != nullptr) CloseHandle(process_);
#endif
}

// Not a pure query: the call that finds the child ended also stores its exit status and sets
// finished_.
bool ChildProcess::running() {
    if (!started_ || finished_) return false;
#if defined(_WIN32)
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode_ = static_cast<int>(code);
#else
    int status = 0;
    // With WNOHANG, 0 means the child has not ended yet. Otherwise the child is reaped, and its id
    // may be reused by the system.
    if (waitpid(static_cast<pid_t>(id_), &status, WNOHANG) == 0) return true;
    exitCode_ = exitCodeOf(status);
    signal_ = signalOf(status);
#endif
    finished_ = true;
    return false;
}

#if !defined(_WIN32)
void ChildProcess::interrupt() {
    // Until it is reaped, an ended child keeps its id, so this test keeps the signal from reaching
    // an unrelated process.
    if (started_ && !finished_) kill(static_cast<pid_t>(id_), SIGINT);
}
#endif

// Ends the child at once and reaps it.
void ChildProcess::end() {
#if defined(_WIN32)
    TerminateProcess(process_, 99);
    WaitForSingleObject(process_, INFINITE);
#else
    kill(static_cast<pid_t>(id_), SIGKILL);
    int status = 0;
    waitpid(static_cast<pid_t>(id_), &status, 0);
#endif
    // Replaces whatever status the kill produced, so a child ended here reports -1 on both
    // platforms.
    exitCode_ = -1;
    finished_ = true;
}

// May be called again after the child has ended: the stored status is returned and the files are
// read afresh. timedOut is set only by the call that had to kill the child.
ChildResult ChildProcess::wait(unsigned timeoutMs) {
    ChildResult result;
    if (!started_) {
        result.err = "could not start the program";
        return result;
    }
    if (!finished_) {
#if defined(_WIN32)
        if (WaitForSingleObject(process_, timeoutMs == noTimeLimit ? INFINITE : timeoutMs) ==
            WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_, &code);
            exitCode_ = static_cast<int>(code);
            finished_ = true;
        }
#else
        if (timeoutMs == noTimeLimit) {
            int status = 0;
            waitpid(static_cast<pid_t>(id_), &status, 0);
            exitCode_ = exitCodeOf(status);
            signal_ = signalOf(status);
            finished_ = true;
        } else {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // running() comes first, so even a limit of 0 collects a child that has already ended.
            while (running() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
#endif
        if (!finished_) {
            end();
            result.timedOut = true;
        }
    }
    result.exitCode = exitCode_;
    result.signal = signal_;
    result.out = slurp(outPath_);
    result.err = slurp(errPath_);
    return result;
}

// Can be called while the child runs, and then gives what has reached the file so far.
std::string ChildProcess::errSoFar() const { return slurp(errPath_); }

ChildResult runChild(const std::vector<std::string>& args, const std::filesystem::path& scratchDir,
                     unsigned timeoutMs) {
    ChildProcess child(args, scratchDir);
    return child.wait(timeoutMs);
}

#if !defined(_WIN32)
// Only stderr is the terminal; stdout goes to a file. An empty interruptOnceErrHas means no SIGINT
// is sent.
ChildResult runChildWithTerminalStderr(const std::vector<std::string>& args,
                                       const std::filesystem::path& scratchDir,
                                       const std::string& interruptOnceErrHas) {
    ChildResult result;
    // O_NOCTTY keeps the terminal from becoming this process's controlling one.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        result.err = "no pseudo-terminal";
        return result;
    }
    const std::string terminal = ptsname(master);
    const std::filesystem::path outPath = uniqueOutputBase(scratchDir).string() + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started =
        posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        close(master);
        result.err = "could not start the program";
        return result;
    }
    // Drains the terminal while the child runs, so that it never blocks on a full one.
    int status = 0;
    bool exited = false;
    bool interrupted = false;
    while (true) {
        pollfd ready{master, POLLIN, 0};
        // The 20 ms limit lets the loop go on to check for the child's exit when it is silent.
        if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                result.err.append(buffer, static_cast<std::size_t>(n));
                // Searches all text so far, not just this chunk, so a marker split across two
                // reads is still found.
                if (!interrupted && !interruptOnceErrHas.empty() &&
                    result.err.find(interruptOnceErrHas) != std::string::npos) {
                    kill(pid, SIGINT);
                    interrupted = true;
                }
                continue;
            }
        }
        // Tested before waitpid, so after the exit is seen the terminal is polled once more and
        // the child's last output is not lost.
        if (exited) break;
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(master);
    result.exitCode = exitCodeOf(status);
    result.signal = signalOf(status);
    result.out = slurp(outPath);
    return result;
}
#endif

}  // namespace verrin_test
