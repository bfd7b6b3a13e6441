// Paths for Windows test programs: CMake hands them build-tree paths, which
// under Wine are Unix paths that the Z: drive reaches.
#pragma once

#include <windows.h>

#include <string>

namespace verrin_test {

inline std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::wstring windowsPath(const char* path) {
    std::wstring result = widen(path);
    if (!result.empty() && result[0] == L'/') result = L"Z:" + result;
    for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
    }
    return result;
}

}  // namespace verrin_test
