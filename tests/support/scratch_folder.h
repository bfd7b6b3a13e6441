// The files of the tests: a private, empty folder under the system's
// temporary folder for the files one test writes, removed with everything in
// it afterwards; files the build names; whole files read and written.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace verrin_test {

// A path the build hands over (CMake's, in a definition) as this program
// opens it. The Windows programs get Unix paths of the build tree, which Wine
// reaches through its Z: drive.
inline std::filesystem::path buildPath(const char* path) {
    std::u8string text(reinterpret_cast<const char8_t*>(path));
#if defined(_WIN32)
    if (!text.empty() && text[0] == u8'/') text = u8"Z:" + text;
#endif
    return std::filesystem::path(text).make_preferred();
}

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& label = "scratch") {
#if defined(_WIN32)
        const long pid = _getpid();
#else
        const long pid = static_cast<long>(getpid());
#endif
        static std::atomic<int> made{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("verrin-" + label + "-" + std::to_string(pid) + "-" +
                 std::to_string(made.fetch_add(1)) + "-" + std::to_string(stamp));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        // A test may have left a read-only file behind.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // The name of a file in the folder, as a log file name or a path to open.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes a file into the folder and returns its name.
    std::string write(const std::string& name, const std::string& contents) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << contents;
        return file(name);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    std::filesystem::path path_;
};

inline std::string readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace verrin_test
