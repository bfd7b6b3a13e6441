#include "output/file_names.h"

#include <string>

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

#else

std::filesystem::path pathFromUtf8(std::string_view name) {
    return std::filesystem::path(std::string(name));
}

std::string utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::FILE* openFile(std::string_view name, const char* mode) {
    return std::fopen(std::string(name).c_str(), mode);
}

#endif

}  // namespace verrin::tools
