#include "verrin_module.h"

namespace verrin_test {
namespace {

// Through void(*)() so that the cast between unrelated function types is
// one the compiler accepts without a warning.
template <typename Fn>
void assign(Fn& target, FARPROC proc) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

template <typename Fn>
const void* address(Fn fn) {
    return reinterpret_cast<const void*>(reinterpret_cast<void (*)()>(fn));
}

VerrinExports fromProcs(const FARPROC (&procs)[kExportCount]) {
    VerrinExports e;
#define VERRIN_TEST_ASSIGN(ordinal, stem, result, parameters) assign(e.stem, procs[ordinal - 1]);
    VERRIN_EXPORTS(VERRIN_TEST_ASSIGN)
#undef VERRIN_TEST_ASSIGN
    return e;
}

std::wstring widen(const char* text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring wide(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), size);
    return wide;
}

}  // namespace

std::wstring libraryPath() {
    const char* path = VERRIN_DLL_PATH;
    if (path[0] != '/') return widen(path);
    // A Unix path: Wine knows where its drives point.
    using DosNameFn = WCHAR*(__cdecl*)(const char*);
    DosNameFn toDos = nullptr;
    if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
        assign(toDos, GetProcAddress(kernel, "wine_get_dos_file_name"));
    }
    if (toDos != nullptr) {
        if (WCHAR* dos = toDos(path)) {
            std::wstring result(dos);
            HeapFree(GetProcessHeap(), 0, dos);
            return result;
        }
    }
    std::wstring result = L"Z:" + widen(path);
    for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
    }
    return result;
}

VerrinExports resolveByName(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) procs[i] = GetProcAddress(module, kExportNames[i]);
    return fromProcs(procs);
}

VerrinExports resolveByOrdinal(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) {
        procs[i] = GetProcAddress(module, MAKEINTRESOURCEA(i + 1));
    }
    return fromProcs(procs);
}

const void* codeAddress(FARPROC proc) { return address(proc); }

const void* exportAddress(const VerrinExports& e, int ordinal) {
    switch (ordinal) {
#define VERRIN_TEST_ADDRESS(number, stem, result, parameters) \
    case number:                                              \
        return address(e.stem);
        VERRIN_EXPORTS(VERRIN_TEST_ADDRESS)
#undef VERRIN_TEST_ADDRESS
        default:
            return nullptr;
    }
}

}  // namespace verrin_test
