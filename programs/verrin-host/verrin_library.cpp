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
    if (path.empty()) {
        error = "cannot find the folder of this program, where Verrin.dll must be";
        return false;
    }
    // By its full path only, and its own imports from its folder or System32:
    // never a DLL of that name from the current folder or the PATH, whose
    // DllMain would run before the version check could refuse it.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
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
    // A program in a folder deeper than MAX_PATH gets its name cut short by a
    // buffer of that size, and the cut name's folder is one of its ancestors:
    // the buffer grows until the whole name fits, and a name that never does
    // is none.
    std::wstring result(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(result.size());
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetModuleFileNameW(nullptr, result.data(), size);
        if (length == 0) return {};
        if (length < size && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            result.resize(length);
            break;
        }
        if (size >= 32768) return {};
        result.resize(static_cast<std::size_t>(size) * 2);
    }
    const std::size_t slash = result.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    result.erase(slash + 1);
    return result + L"Verrin.dll";
}

}  // namespace verrin::host
