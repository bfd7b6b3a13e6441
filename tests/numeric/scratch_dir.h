// A private, empty folder for the files one test writes, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define VERRIN_TEST_PID _getpid()
#else
#include <unistd.h>
#define VERRIN_TEST_PID getpid()
#endif

namespace verrin_test {

class ScratchDir {
public:
    // The folder name joins process id, suite and test name, so test processes running at once
    // don't collide. A second object in the same test gets the same path and empties it, so keep
    // one alive at a time.
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "verrin-" + std::to_string(VERRIN_TEST_PID) + "-";
        name += info != nullptr ? std::string(info->test_suite_name()) + "-" + info->name()
                                : std::string("scratch");
        // Parameterized tests have slashes in their names, which would nest folders: suite
        // Sizes/KnownSolutionTest becomes Sizes_KnownSolutionTest.
        for (char& c : name) {
            if (c == '/' || c == '\\') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        // Process ids get reused, so a folder left by an earlier run may already be here.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // A copy's destructor would delete the folder while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        // A test may have left a read-only file behind.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        // The error_code overload keeps a failed delete from throwing out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    // The name of a file in the folder, as a log file name.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Bare names in unspecified order, subfolders not descended into; sort before comparing with a
    // list.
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

// Binary mode keeps CR LF intact on Windows. A file that can't be opened reads as an empty string.
inline std::string readBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace verrin_test
