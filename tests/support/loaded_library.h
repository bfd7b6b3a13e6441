// The library as a host that loads it at run time sees it: loaded by its full
// path, every export reached by name (or, in Verrin.dll, by ordinal) into the
// public header's pointer types: LoadLibraryW and GetProcAddress on Windows,
// dlopen and dlsym on Linux. Nothing here links against the library.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include <string>

#include "support/export_table.h"
#include "verrin/verrin.h"

namespace verrin_test {

#if defined(_WIN32)
using LibraryHandle = HMODULE;
#else
using LibraryHandle = void*;
#endif

// Loads the library at path, as the build names it (CMake's
// $<TARGET_FILE:verrin_shared>); null when it cannot be loaded, and
// loaderError() says why.
LibraryHandle loadLibrary(const char* path);
// FreeLibrary or dlclose; true when the loader took it.
bool unloadLibrary(LibraryHandle library);
std::string loaderError();
// Whether the library at path is loaded in this process.
bool libraryLoaded(const char* path);

// The address the loader gives for a name; null when there is none.
const void* symbolAddress(LibraryHandle library, const char* name);

// Every export by name (with the event functions, on Linux). Pointers that
// do not resolve stay null.
VerrinExports resolveByName(LibraryHandle library);
// The names of the exports that did not resolve.
std::string unresolved(const VerrinExports& exports);

// The address of export ordinal (1-16) in exports, as a plain code pointer.
const void* exportAddress(const VerrinExports& exports, int ordinal);

#if defined(_WIN32)
// GetProcAddress for every export by ordinal.
VerrinExports resolveByOrdinal(LibraryHandle library);
// What GetProcAddress returned, as a plain code pointer.
const void* codeAddress(FARPROC proc);
#endif

}  // namespace verrin_test
