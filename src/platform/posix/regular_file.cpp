#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace verrin::platform {

std::FILE* openRegularFile(const char* name, bool append) {
    // O_NONBLOCK: opening a FIFO for writing fails at once when it has no
    // reader (where a blocking open would wait for one), and succeeds when it
    // has; the test of the opened file turns both away.
    // Not O_TRUNC: closeReplacedFile() cuts the file instead (see platform.h).
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    const int fd = open(name, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Writes to a regular file do not depend on O_NONBLOCK; cleared all the
    // same, so the stream sees the file as fopen would have opened it.
    const int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, append ? "a" : "w");
    if (file == nullptr) close(fd);
    return file;
}

bool closeReplacedFile(std::FILE* file) {
    // Cut where the bytes that reached the file end, also when a write failed
    // part way (a full disk): the file then holds a prefix of the new text and
    // nothing of the old, as a file emptied on open would.
    const bool flushed = std::fflush(file) == 0;
    const off_t end = lseek(fileno(file), 0, SEEK_CUR);
    const bool cut = end >= 0 && ftruncate(fileno(file), end) == 0;
    const bool closed = std::fclose(file) == 0;
    return flushed && cut && closed;
}

}  // namespace verrin::platform
