// A private, empty folder for the files one test writes, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace verrin_test {

// The path comes from the process id and the running test, so parallel test processes stay apart.
// Two objects in one test would share a folder, the second emptying it for the first.
class ScratchFolder {
public:
    ScratchFolder() {
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "verrin-cli-" + std::to_string(pid) + "-";
        name += info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name()
                                : std::string("scratch");
        // Parameterized test names contain '/', which would otherwise nest folders:
        // "Table/Suite-Runs/0" becomes "Table_Suite-Runs_0".
        for (char& c : name) {
            if (c == '/' || c == '\\') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        // Process ids are reused, so an earlier run may have left this folder behind.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        // Without the error code a failed removal would throw out of the destructor and end the
        // program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string write(const std::string& name, const std::string& contents) const {
        // Binary mode keeps "\n" as one byte on Windows.
        std::ofstream out(path_ / name, std::ios::binary);
        out << contents;
        return file(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace verrin_test
