#include "output/file_names.h"

#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace verrin::tools {

#if defined(_WIN32)

std::filesystem::path pathFromUtf8(std::string_view name) {
    // path's char8_t constructor decodes UTF-8 into the UTF-16 of Windows.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* openFile(std::string_view name, const char* mode) {
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(pathFromUtf8(name).c_str(), wideMode.c_str());
}

bool narrowFileName(std::string_view name, std::string& narrow) {
    narrow.clear();
    if (name.empty()) return true;
    const std::wstring wide = pathFromUtf8(name).native();
    const int length = static_cast<int>(wide.size());
    // No best fit: "ø" must not quietly become "o", nor a character the code
    // page lacks a "?".
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                      nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    narrow.assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, narrow.data(), n,
                        nullptr, &lossy);
    return !lossy;
}

#else

std::filesystem::path pathFromUtf8(std::string_view name) {
    return std::filesystem::path(std::string(name));
}

std::string utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::FILE* openFile(std::string_view name, const char* mode) {
    return std::fopen(std::string(name).c_str(), mode);
}

bool narrowFileName(std::string_view name, std::string& narrow) {
    narrow = std::string(name);
    return true;
}

#endif

bool namesSameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    // equivalent() compares device and file number (the volume serial number
    // and file index on Windows); it fails when either is missing, and then
    // nothing would be replaced.
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same;
}

}  // namespace verrin::tools
