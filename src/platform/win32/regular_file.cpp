#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/platform.h"

namespace verrin::platform {

std::FILE* openRegularFile(const char* name, bool append) {
    // The flags and sharing fopen(name, "wt") and "at" use. Opening a named
    // pipe connects without waiting (or fails when every instance is busy);
    // it is the writes that would wait for a server that never reads, and
    // none is made: the opened handle is tested first.
    // Not _O_TRUNC: closeReplacedFile() cuts the file instead (see platform.h).
    const int flags = _O_WRONLY | _O_CREAT | _O_TEXT | _O_NOINHERIT | (append ? _O_APPEND : 0);
    const int fd = _sopen(name, flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // FILE_TYPE_DISK is a file on a disk; pipes, consoles and devices are not.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        _close(fd);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, append ? "at" : "wt");
    if (file == nullptr) _close(fd);
    return file;
}

bool closeReplacedFile(std::FILE* file) {
    // Written from the start, so once the stream is flushed the handle's file
    // pointer stands where the writes ended, line ends translated. Cut there
    // also when a write failed part way (a full disk): the file then holds a
    // prefix of the new text and nothing of the old.
    const bool flushed = std::fflush(file) == 0;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const bool cut = handle != INVALID_HANDLE_VALUE && SetEndOfFile(handle) != 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && cut && closed;
}

}  // namespace verrin::platform
