/*
 * Turns the outcome of reading a file into true, or false with one message that tells a failure of
 * the whole file from bad lines.
 */
#include "readings_input.h"

#include <fmt/format.h>

#include "text.h"

namespace verrin::host {

namespace {

// Limits the lines quoted: seven errors give five lines and then "...".
constexpr std::size_t shownErrors = 5;

}  // namespace

bool readCalibrationReadings(const std::wstring& path, tools::ReadingsFile& file,
                             std::string& problem) {
    const std::string name = narrow(path);
    file = tools::readReadingsFile(name);
    if (!file.errors.empty()) {
        if (file.errors.front().line == 0) {
            problem = fmt::format("The readings file {}: {}.", name, file.errors.front().reason);
            return false;
        }
        problem = fmt::format("The readings file {} has {} bad line{}:", name, file.badLineCount,
                              file.badLineCount == 1 ? "" : "s");
        for (std::size_t i = 0; i < file.errors.size() && i < shownErrors; ++i) {
            problem += fmt::format("\nline {}: {}", file.errors[i].line, file.errors[i].reason);
        }
        if (file.errors.size() > shownErrors) problem += "\n...";
        return false;
    }
    return true;
}

}  // namespace verrin::host
