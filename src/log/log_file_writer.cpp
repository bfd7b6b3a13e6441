#include "log/log_file_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/platform.h"

namespace verrin {
namespace {

std::atomic<std::uint64_t> writingNanoseconds{0};

// What the library last wrote to a few file names, to skip rewriting the same
// bytes. Only the worker thread writes logs.
struct WrittenFile {
    std::string name;
    std::string text;
    std::uintmax_t sizeOnDisk = 0;
};
constexpr std::size_t rememberedFiles = 4;
struct WrittenFiles {
    WrittenFile files[rememberedFiles];
    std::size_t nextSlot = 0;
};
WrittenFiles& writtenFiles() {
    static WrittenFiles files;
    return files;
}

WrittenFile* rememberedFor(const char* name) {
    for (WrittenFile& file : writtenFiles().files) {
        if (!file.name.empty() && file.name == name) return &file;
    }
    return nullptr;
}

void forget(const char* name) {
    if (WrittenFile* file = rememberedFor(name)) {
        file->name.clear();
        file->text.clear();
    }
}

std::uintmax_t sizeOnDisk(const std::string& text) {
#if defined(_WIN32)
    // Text mode stores every line end as CR LF.
    return text.size() + static_cast<std::uintmax_t>(std::count(text.begin(), text.end(), '\n'));
#else
    return text.size();
#endif
}

// A name that exists as anything but a regular file is not even opened (a
// device may do something on open). What the name is once it is opened is
// tested again on the opened file: it may have changed in between.
bool mayOpen(const char* name) {
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (error) return status.type() == std::filesystem::file_type::not_found;
    return status.type() == std::filesystem::file_type::regular ||
           status.type() == std::filesystem::file_type::not_found;
}

class WriteTimer {
public:
    WriteTimer() : start_(std::chrono::steady_clock::now()) {}
    ~WriteTimer() {
        const auto spent = std::chrono::steady_clock::now() - start_;
        writingNanoseconds.fetch_add(
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count()),
            std::memory_order_relaxed);
    }
    WriteTimer(const WriteTimer&) = delete;
    WriteTimer& operator=(const WriteTimer&) = delete;

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace

bool LogFiles::writeWhole(const char* name, const std::string& text, bool append) {
    if (!mayOpen(name)) return false;
    nameChecked(name);
    std::FILE* file = platform::openRegularFile(name, append);
    if (file == nullptr) return false;
    const bool wrote =
        text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = append ? std::fclose(file) == 0 : platform::closeReplacedFile(file);
    return wrote && closed;
}

bool LogFiles::replace(const char* name, const std::string& text) {
    if (WrittenFile* file = rememberedFor(name); file != nullptr && file->text == text) {
        // Rewrite only when the file is no longer what was written last.
        std::error_code error;
        if (std::filesystem::is_regular_file(name, error) &&
            std::filesystem::file_size(name, error) == file->sizeOnDisk && !error)
            return true;
    }
    if (!writeWhole(name, text, false)) {
        forget(name);
        return false;
    }
    WrittenFile* file = rememberedFor(name);
    if (file == nullptr) {
        WrittenFiles& files = writtenFiles();
        file = &files.files[files.nextSlot];
        files.nextSlot = (files.nextSlot + 1) % rememberedFiles;
        file->name = name;
    }
    file->text = text;
    file->sizeOnDisk = sizeOnDisk(text);
    return true;
}

bool LogFiles::append(const char* name, const std::string& text) {
    forget(name);
    return writeWhole(name, text, true);
}

namespace {}  // namespace

LogFileSink& logFiles() {
    static LogFiles files;
    return files;
}

bool replaceLogFile(LogFileSink& sink, const char* name, const std::string& text) {
    WriteTimer timer;
    return sink.replace(name, text);
}

bool appendToLogFile(LogFileSink& sink, const char* name, const std::string& text) {
    WriteTimer timer;
    return sink.append(name, text);
}

std::uint32_t logWritingMs() {
    return static_cast<std::uint32_t>(writingNanoseconds.load(std::memory_order_relaxed) /
                                      1000000u);
}

void initialiseLogFileWriter() {
    writtenFiles();
    logFiles();
}

}  // namespace verrin
