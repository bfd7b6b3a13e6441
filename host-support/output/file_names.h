// File names as the programs hold them: UTF-8 strings, on every platform.
// The command's arguments, the host's window texts and the reports carry
// names in UTF-8; a name becomes the system's own form only here, at the edge:
// UTF-16 on Windows (whose narrow file functions would read the bytes in the
// ANSI code page, which cannot spell most names), the bytes themselves on
// Linux.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace verrin::tools {

// The path of a UTF-8 name. Bytes that are not UTF-8 are kept as they are
// on Linux (a name there is any bytes) and become U+FFFD on Windows.
std::filesystem::path pathFromUtf8(std::string_view name);

// A path's name in UTF-8 (on Linux, its bytes).
std::string utf8FromPath(const std::filesystem::path& path);

// std::fopen of a UTF-8 name (_wfopen on Windows); null when it cannot be
// opened, errno telling why.
std::FILE* openFile(std::string_view name, const char* mode);

// Whether a and b name one file that exists (the same file through another
// spelling, a link or a hard link counts). An output that names an input
// would replace what it was made from, so the programs refuse it.
bool namesSameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// A UTF-8 name as the calibration library's log names take it, for the C
// runtime's narrow file functions: the same bytes on Linux, the ANSI code
// page on Windows. False when that code page cannot spell the name (the
// library would write a file of another name).
bool narrowFileName(std::string_view name, std::string& narrow);

}  // namespace verrin::tools
