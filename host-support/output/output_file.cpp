/*
 * Writes a text to a path so that a regular file there is either replaced whole or left as it was.
 * open() looks at what is under the path: a free name or a regular file gets a temporary file
 * beside it, while a device, a pipe or a link is opened directly. finish() writes and closes, then
 * renames the temporary over the path. An empty temporary_ marks direct writing, with nothing to
 * rename or delete. discard() closes and deletes what is unfinished, and the destructor calls it,
 * so an abandoned output leaves no temporary behind.
 */
#include "output/output_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#include "text/display_text.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace verrin::tools {

namespace {

// Tries of a new name before giving up: another file there by chance is
// rare, one planted there on purpose does not get a second chance anyway.
constexpr int namingTries = 16;

// The name of the file that becomes path: in path's folder, so that the
// rename stays on one file system, and unpredictable, so that nothing can be
// planted under it in advance.
std::filesystem::path temporaryName(const std::filesystem::path& path) {
    static std::random_device random;
    // The first draw fills the upper 32 bits and the second the lower 32, which the format prints
    // as 16 hex digits.
    const std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    std::filesystem::path folder = path.parent_path();
    // A bare name such as report.csv has no parent; its temporary then goes into the current
    // folder.
    if (folder.empty()) folder = ".";
    return folder / fmt::format(".verrin-{:016x}.part", bits);
}

#if defined(_WIN32)

// The name in messages: UTF-8, with what a terminal would act on escaped.
std::string shown(const std::filesystem::path& path) {
    const std::wstring wide = path.wstring();
    // WideCharToMultiByte treats a length of zero as an error, so an empty name ends here.
    if (wide.empty()) return {};
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminating null is counted in n.
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return displayText(text);
}

std::string systemMessage(DWORD code) {
    return std::system_category().message(static_cast<int>(code));
}

// none and regular may be replaced by a rename, a folder is refused, and other is written directly
// or, if it turns up in finish(), left alone.
enum class Existing { none, regular, folder, other };

// What is under path, without following a link: a link is "other".
Existing existing(const std::filesystem::path& path, std::string& error) {
    // Access 0 asks for attributes only, and full sharing keeps the query from disturbing other
    // users of the file. Backup semantics are needed to open a folder at all; the reparse flag
    // opens a link itself instead of its target.
    HANDLE query = CreateFileW(
        path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (query == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A missing folder also counts as none; creating the temporary then fails and reports it.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Existing::none;
        // A filled error tells the caller that the look itself failed, as against other with an
        // empty error, which means a device, a pipe or a link.
        error = systemMessage(code);
        return Existing::other;
    }
    Existing kind = Existing::other;
    if (GetFileType(query) == FILE_TYPE_DISK) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(query, &info) != 0) {
            const DWORD attributes = info.dwFileAttributes;
            // Tested before the folder attribute, because a link to a folder carries both.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                kind = Existing::other;
            } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                kind = Existing::folder;
            } else {
                kind = Existing::regular;
            }
        }
    }
    CloseHandle(query);
    return kind;
}

#else

std::string shown(const std::filesystem::path& path) { return displayText(path.native()); }

std::string systemMessage(int code) { return std::generic_category().message(code); }

bool closeDescriptor(int descriptor) {
    // A close interrupted by a signal has still closed the descriptor.
    return ::close(descriptor) == 0 || errno == EINTR;
}

#endif

}  // namespace

OutputFile::~OutputFile() { discard(); }

#if defined(_WIN32)

bool OutputFile::open(const std::filesystem::path& path, std::string& error) {
    // Drops an earlier output that was never finished, so one object can be opened again.
    discard();
    path_ = path;
    std::string problem;
    switch (existing(path, problem)) {
        case Existing::folder:
            error = fmt::format("{} is a folder", shown(path));
            return false;
        case Existing::other: {
            if (!problem.empty()) {
                error = fmt::format("cannot write {}: {}", shown(path), problem);
                return false;
            }
            // A device, a pipe or a link: written as it is, never replaced.
            HANDLE direct = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (direct == INVALID_HANDLE_VALUE) {
                error =
                    fmt::format("cannot write {}: {}", shown(path), systemMessage(GetLastError()));
                return false;
            }
            // OPEN_EXISTING keeps the old content. Cutting at position 0 prevents a 10-byte text
            // written over 50 bytes from leaving 40 old ones behind it.
            if (GetFileType(direct) == FILE_TYPE_DISK) SetEndOfFile(direct);
            handle_ = direct;
            return true;
        }
        case Existing::none:
        case Existing::regular:
            break;
    }
    // Starts as a collision so that the loop is entered. Another collision draws a new name; a
    // different error ends the loop at once and is reported.
    DWORD code = ERROR_FILE_EXISTS;
    for (int i = 0; i < namingTries && (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
         ++i) {
        const std::filesystem::path name = temporaryName(path);
        // CREATE_NEW fails when the name exists, so a file already there is never opened or
        // overwritten.
        HANDLE created = CreateFileW(name.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created != INVALID_HANDLE_VALUE) {
            handle_ = created;
            temporary_ = name;
            return true;
        }
        code = GetLastError();
    }
    error = fmt::format("cannot write {}: {}", shown(path), systemMessage(code));
    return false;
}

bool OutputFile::finish(const std::string& text, std::string& error) {
    if (handle_ == nullptr) {
        error = fmt::format("{} is not open", shown(path_));
        return false;
    }
    bool ok = true;
    DWORD code = 0;
    for (std::size_t done = 0; ok && done < text.size();) {
        // At most 1 MiB a call, which also keeps the size within a DWORD: 2.5 MiB takes three
        // calls if each writes its whole chunk.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        DWORD wrote = 0;
        // A write of zero bytes counts as a failure; otherwise the loop would not advance.
        ok = WriteFile(handle_, text.data() + done, chunk, &wrote, nullptr) != 0 && wrote > 0;
        if (!ok) code = GetLastError();
        done += wrote;
    }
    // The close comes before the rename, since the temporary was opened without sharing and could
    // not be moved while open. An earlier write error keeps its own code.
    if (CloseHandle(handle_) == 0 && ok) {
        ok = false;
        code = GetLastError();
    }
    // Cleared so that discard() cannot close the handle a second time.
    handle_ = nullptr;
    if (ok && !temporary_.empty()) {
        // Something other than a file may have taken the name meanwhile.
        std::string problem;
        const Existing now = existing(path_, problem);
        if (now != Existing::none && now != Existing::regular) {
            error = fmt::format("{} is no longer a file; left as it is", shown(path_));
            discard();
            return false;
        }
        ok = MoveFileExW(temporary_.wstring().c_str(), path_.wstring().c_str(),
                         MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok) code = GetLastError();
    }
    if (!ok) {
        error = fmt::format("writing {} failed: {}", shown(path_), systemMessage(code));
        discard();
        return false;
    }
    // The temporary name is used up by the rename; clearing it leaves discard() nothing to delete.
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    // Closed before the deletion, which the unshared handle would block. Both members are reset,
    // so repeated calls do nothing.
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
    if (!temporary_.empty()) DeleteFileW(temporary_.wstring().c_str());
    temporary_.clear();
}

#else

bool OutputFile::open(const std::filesystem::path& path, std::string& error) {
    discard();
    path_ = path;
    struct stat here {};
    bool replace = true;
    // O_NOCTTY keeps a terminal opened by name from becoming the controlling terminal.
    int directFlags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    // lstat sees a link itself, where stat would report its target. Of the failures, ENOENT alone
    // means a free name.
    if (::lstat(path.c_str(), &here) == 0) {
        if (S_ISDIR(here.st_mode)) {
            error = fmt::format("{} is a folder", shown(path));
            return false;
        }
        if (S_ISLNK(here.st_mode)) {
            // Written through, as the shell's ">" would: a link is never
            // replaced, and one to nothing would create a file elsewhere.
            struct stat target {};
            if (::stat(path.c_str(), &target) != 0) {
                error = fmt::format("{} is a link to nothing; it is left as it is", shown(path));
                return false;
            }
            // Truncation is for a regular target, so that a shorter text leaves no old tail.
            if (S_ISREG(target.st_mode)) directFlags |= O_TRUNC;
            replace = false;
        } else if (!S_ISREG(here.st_mode)) {
            replace = false;  // a device, a FIFO: written as it is
        }
    } else if (errno != ENOENT) {
        error = fmt::format("cannot write {}: {}", shown(path), systemMessage(errno));
        return false;
    }
    if (!replace) {
        // The program's own standard output or error by another name
        // (/dev/stdout): written through that descriptor, so that it shares
        // its place in the file.
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0) {
            for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
                struct stat open {};
                // Device and inode together identify a file, whatever name led to it.
                if (::fstat(standard, &open) == 0 && open.st_dev == target.st_dev &&
                    open.st_ino == target.st_ino) {
                    // The duplicate shares the file offset, and returning here skips O_TRUNC, so
                    // output already printed stays. finish() closes the duplicate and leaves the
                    // standard descriptor open.
                    descriptor_ = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
                    if (descriptor_ >= 0) return true;
                }
            }
        }
        // A FIFO without a reader is refused rather than waited for.
        const int direct = ::open(path.c_str(), directFlags | O_NONBLOCK);
        // Without a reader the open fails at once with ENXIO. After a successful open O_NONBLOCK
        // is cleared, or a full pipe would make the writes in finish() fail with EAGAIN.
        if (direct < 0) {
            error = fmt::format("cannot write {}: {}", shown(path), systemMessage(errno));
            return false;
        }
        ::fcntl(direct, F_SETFL, ::fcntl(direct, F_GETFL) & ~O_NONBLOCK);
        descriptor_ = direct;
        return true;
    }
    int code = EEXIST;
    for (int i = 0; i < namingTries && code == EEXIST; ++i) {
        const std::filesystem::path name = temporaryName(path);
        // O_EXCL refuses a name that exists, even as a link, with EEXIST, which leads to another
        // try. The mode 0666 is narrowed by the umask.
        const int created = ::open(
            name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (created >= 0) {
            descriptor_ = created;
            temporary_ = name;
            return true;
        }
        code = errno;
    }
    error = fmt::format("cannot write {}: {}", shown(path), systemMessage(code));
    return false;
}

bool OutputFile::finish(const std::string& text, std::string& error) {
    if (descriptor_ < 0) {
        error = fmt::format("{} is not open", shown(path_));
        return false;
    }
    int code = 0;
    for (std::size_t done = 0; code == 0 && done < text.size();) {
        const ssize_t wrote = ::write(descriptor_, text.data() + done, text.size() - done);
        // A short write moves done forward and the rest follows in the next round. EINTR repeats
        // the same piece, and zero becomes EIO so that the loop ends.
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote == 0) {
            code = EIO;
        } else if (errno != EINTR) {
            code = errno;
        }
    }
    // Some file systems report a failed write only at close, so its error counts too, unless a
    // write failed first.
    if (!closeDescriptor(descriptor_) && code == 0) code = errno;
    descriptor_ = -1;
    if (code == 0 && !temporary_.empty()) {
        // Something other than a file may have taken the name meanwhile.
        struct stat now {};
        // A path that has vanished meanwhile is no obstacle: lstat fails and the rename creates
        // the name.
        if (::lstat(path_.c_str(), &now) == 0 && !S_ISREG(now.st_mode)) {
            error = fmt::format("{} is no longer a file; it is left as it is", shown(path_));
            discard();
            return false;
        }
        // rename swaps the file in one step, so a reader sees the old content or the new, never a
        // part.
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) code = errno;
    }
    if (code != 0) {
        error = fmt::format("writing {} failed: {}", shown(path_), systemMessage(code));
        // Removes the temporary after a failed write or rename; with a temporary in use, the file
        // under the path is still the old one.
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

void OutputFile::discard() {
    if (descriptor_ >= 0) closeDescriptor(descriptor_);
    descriptor_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

#endif

bool writeOutputFile(const std::filesystem::path& path, const std::string& text,
                     std::string& error) {
    OutputFile file;
    // When open() fails, finish() is skipped and the message from open() stands. On each return
    // the destructor clears up what is left.
    return file.open(path, error) && file.finish(text, error);
}

}  // namespace verrin::tools
