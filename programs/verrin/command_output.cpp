/*
 * Prints the bad lines of a readings file on standard error and writes results to standard output
 * or a file. Text that may quote the input passes through displayText before it is shown. The two
 * writers print their own message and return false on failure, so the caller has only to choose
 * the exit code.
 */
#include "command_output.h"

#include <fmt/format.h>

#include <cstdio>

#include "host_platform.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "text/display_text.h"

namespace verrin::cli {

namespace {
constexpr std::size_t shownErrors = 20;
}

void printReadErrors(const std::string& path, const std::vector<tools::ReadError>& errors) {
    // A bad line quotes the file's bytes, which may hold escape sequences.
    const std::string name = tools::displayText(path);
    std::size_t shown = 0;
    for (const tools::ReadError& e : errors) {
        // The 21st error prints the count and ends the loop: 25 errors give 20 lines and "5 more".
        // Exactly 20 give no closing line.
        if (shown++ == shownErrors) {
            fmt::print(stderr, "{}: ... and {} more bad lines\n", name,
                       errors.size() - shownErrors);
            break;
        }
        const std::string reason = tools::displayText(e.reason);
        if (e.line == 0) {
            fmt::print(stderr, "{}: {}\n", name, reason);
        } else {
            fmt::print(stderr, "{}:{}: {}\n", name, e.line, reason);
        }
    }
}

void printFileErrors(const std::string& path, const tools::ReadingsFile& file) {
    const std::string text = tools::formatReadErrors(path, file);
    std::string shown;
    // Cut at the newlines so that displayText never sees one and the line breaks survive.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        shown += tools::displayText(std::string_view(text).substr(at, stop - at));
        if (end != std::string::npos) shown += '\n';
        at = stop + 1;
    }
    fmt::print(stderr, "{}", shown);
}

bool writeStandardOutput(const std::string& text, const char* command) {
    // Closed when the program started: what would be written there is lost.
    const bool open = !standardOutputWasClosed();
    const bool wrote = open && std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Buffered text may fail only on its way out, so a complete fwrite isn't proof enough.
    const bool flushed = std::fflush(stdout) == 0;
    if (wrote && flushed && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "verrin %s: could not write the result to standard output%s\n", command,
                 open ? "" : " (it is closed)");
    return false;
}

bool writeFileWhole(const std::string& path, const std::string& text, const char* command) {
    std::string error;
    if (tools::writeOutputFile(tools::pathFromUtf8(path), text, error)) return true;
    fmt::print(stderr, "verrin {}: {}\n", command, error);
    return false;
}

}  // namespace verrin::cli
