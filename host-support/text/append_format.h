// Appending formatted text to a string, with the format checked at compile time.
#pragma once

#include <fmt/format.h>

#include <iterator>
#include <string>
#include <utility>

namespace verrin::tools {

template <typename... Args>
void appendFormat(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
}

}  // namespace verrin::tools
