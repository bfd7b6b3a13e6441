#include "verrin_library.h"

#include <fmt/format.h>

#include "text.h"

namespace verrin::host {

namespace {

// GetProcAddress hands out one generic pointer type; the cast through
// void (*)() tells the compiler that the real type is known to the caller.
template <typename Function>
bool resolve(HMODULE module, const char* name, Function& out, std::string& error) {
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        error = fmt::format("Verrin.dll has no export {}", name);
        return false;
    }
    out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return true;
}

}  // namespace

VerrinLibrary::~VerrinLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
}

bool VerrinLibrary::load(const std::wstring& path, std::string& error) {
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        error = fmt::format("cannot load {} (error {})", narrow(path), GetLastError());
        return false;
    }
    tools::LibraryExports resolved;
    bool all = true;
#define VERRIN_HOST_RESOLVE(ordinal, stem, result, parameters) \
    all = all && resolve(module, "Kova" #stem, resolved.stem, error);
    VERRIN_EXPORTS(VERRIN_HOST_RESOLVE)
#undef VERRIN_HOST_RESOLVE
    if (!all) {
        FreeLibrary(module);
        return false;
    }
    if (resolved.GetVersionDLL() != VERRIN_VERSION) {
        error = fmt::format("{} has interface version {}; this host needs {}", narrow(path),
                            resolved.GetVersionDLL(), VERRIN_VERSION);
        FreeLibrary(module);
        return false;
    }
    exports = resolved;
    module_ = module;
    return true;
}

std::string VerrinLibrary::string(UINT id) const {
    // With a length of 0 LoadStringW points into the resource itself, which
    // is not terminated.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(module_, id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
}

HBITMAP VerrinLibrary::bitmap(UINT id) const {
    return static_cast<HBITMAP>(
        LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

tools::CalibrationValues VerrinLibrary::values() const {
    return tools::readCalibrationValues(exports);
}

std::wstring libraryBesideProgram() {
    wchar_t path[MAX_PATH] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result(path, length);
    const std::size_t slash = result.find_last_of(L"\\/");
    result.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return result + L"Verrin.dll";
}

}  // namespace verrin::host
