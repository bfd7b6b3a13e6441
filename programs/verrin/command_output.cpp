#include "command_output.h"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace verrin::cli {

namespace {
constexpr std::size_t shownErrors = 20;
}

void printReadErrors(const std::string& path, const std::vector<tools::ReadError>& errors) {
    std::size_t shown = 0;
    for (const tools::ReadError& e : errors) {
        if (shown++ == shownErrors) {
            fmt::print(stderr, "{}: ... and {} more bad lines\n", path,
                       errors.size() - shownErrors);
            break;
        }
        if (e.line == 0) {
            fmt::print(stderr, "{}: {}\n", path, e.reason);
        } else {
            fmt::print(stderr, "{}:{}: {}\n", path, e.line, e.reason);
        }
    }
}

bool writeStandardOutput(const std::string& text, const char* command) {
    const bool wrote = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    if (wrote && flushed && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "verrin %s: could not write the result to standard output\n", command);
    return false;
}

bool writeFileWhole(const std::string& path, const std::string& text, const char* command) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (out) {
            std::error_code error;
            std::filesystem::rename(temporary, path, error);
            if (!error) return true;
        }
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    fmt::print(stderr, "verrin {}: cannot write {}\n", command, path);
    return false;
}

}  // namespace verrin::cli
