// Verrin.dll as a host sees it: loaded at run time by its full path, every
// function reached through GetProcAddress into the public header's pointer
// types. Nothing here links against the library.
#pragma once

#include <windows.h>

#include <string>

#include "verrin/verrin.h"

namespace verrin_test {

// The sixteen exports in ordinal order, 1 first, from the library's one list.
inline constexpr int kExportCount = 16;
#define VERRIN_TEST_EXPORT_NAME(ordinal, stem, result, parameters) "Kova" #stem,
inline constexpr const char* kExportNames[kExportCount] = {VERRIN_EXPORTS(VERRIN_TEST_EXPORT_NAME)};
#undef VERRIN_TEST_EXPORT_NAME

// A pointer per export, of the public header's type, named after the export
// without its prefix.
struct VerrinExports {
#define VERRIN_TEST_EXPORT_POINTER(ordinal, stem, result, parameters) \
    Verrin##stem##Fn stem = nullptr;
    VERRIN_EXPORTS(VERRIN_TEST_EXPORT_POINTER)
#undef VERRIN_TEST_EXPORT_POINTER
};

// Windows path of the DLL the build produced. The build passes a Unix path
// when it cross-compiles; Wine maps it to a drive.
std::wstring libraryPath();

// GetProcAddress for every export, by name or by ordinal. Pointers that do
// not resolve stay null.
VerrinExports resolveByName(HMODULE module);
VerrinExports resolveByOrdinal(HMODULE module);

// The address of export ordinal (1-16) in exports, as a plain code pointer.
const void* exportAddress(const VerrinExports& exports, int ordinal);

// What GetProcAddress returned, as a plain code pointer.
const void* codeAddress(FARPROC proc);

}  // namespace verrin_test
