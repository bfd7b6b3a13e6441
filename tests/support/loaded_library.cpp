/*
 * Loads and unloads the library at run time and turns the loader's untyped addresses into typed
 * pointers. The resolvers expand the export list once per task, so filling the table, naming its
 * gaps and looking up an ordinal follow the same list. A failed lookup leaves a null that
 * unresolved() reports. Resolved pointers are usable only while the library stays loaded.
 */
#include "support/loaded_library.h"

#include "support/scratch_folder.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

namespace verrin_test {
namespace {

// Through void(*)() so that the cast between unrelated function types is
// one the compiler accepts without a warning.
template <typename Fn, typename Proc>
void assign(Fn& target, Proc proc) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

template <typename Fn>
const void* address(Fn fn) {
    return reinterpret_cast<const void*>(reinterpret_cast<void (*)()>(fn));
}

#if defined(_WIN32)
using Proc = FARPROC;
Proc lookUp(LibraryHandle library, const char* name) { return GetProcAddress(library, name); }
#else
using Proc = void*;
Proc lookUp(LibraryHandle library, const char* name) { return dlsym(library, name); }
#endif

}  // namespace

LibraryHandle loadLibrary(const char* path) {
#if defined(_WIN32)
    return LoadLibraryW(buildPath(path).c_str());
#else
    // RTLD_NOW makes an unresolved function reference fail here, not at its first call; RTLD_LOCAL
    // keeps the symbols from resolving references in libraries loaded later.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

bool unloadLibrary(LibraryHandle library) {
#if defined(_WIN32)
    return FreeLibrary(library) != 0;
#else
    return dlclose(library) == 0;
#endif
}

std::string loaderError() {
#if defined(_WIN32)
    // Call this right after the failure: a later system call can overwrite the thread's last
    // error.
    return "error " + std::to_string(GetLastError());
#else
    // Reading dlerror clears it, so a second call in a row gives "no error".
    const char* error = dlerror();
    return error != nullptr ? error : "no error";
#endif
}

bool libraryLoaded(const char* path) {
#if defined(_WIN32)
    return GetModuleHandleW(buildPath(path).c_str()) != nullptr;
#else
    // RTLD_NOLOAD loads nothing, but a handle it returns holds a reference; without the dlclose, a
    // later unloadLibrary would leave the library loaded.
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
#endif
}

const void* symbolAddress(LibraryHandle library, const char* name) {
    return address(lookUp(library, name));
}

VerrinExports resolveByName(LibraryHandle library) {
    VerrinExports e;
#define VERRIN_TEST_RESOLVE(ordinal, stem, result, parameters) \
    assign(e.stem, lookUp(library, "Kova" #stem));
    VERRIN_EXPORTS(VERRIN_TEST_RESOLVE)
#if !defined(_WIN32)
    VERRIN_EVENT_EXPORTS(VERRIN_TEST_RESOLVE)
#endif
#undef VERRIN_TEST_RESOLVE
    return e;
}

std::string unresolved(const VerrinExports& e) {
    std::string names;
// Two missing exports with stems A and B give "KovaA, KovaB".
#define VERRIN_TEST_MISSING(ordinal, stem, result, parameters) \
    if (e.stem == nullptr) names += (names.empty() ? "Kova" : ", Kova") + std::string(#stem);
    VERRIN_EXPORTS(VERRIN_TEST_MISSING)
#if !defined(_WIN32)
    VERRIN_EVENT_EXPORTS(VERRIN_TEST_MISSING)
#endif
#undef VERRIN_TEST_MISSING
    return names;
}

const void* exportAddress(const VerrinExports& e, int ordinal) {
    switch (ordinal) {
// One case per listed ordinal; others, such as 0 or 17, give null.
#define VERRIN_TEST_ADDRESS(number, stem, result, parameters) \
    case number:                                              \
        return address(e.stem);
        VERRIN_EXPORTS(VERRIN_TEST_ADDRESS)
#undef VERRIN_TEST_ADDRESS
        default:
            return nullptr;
    }
}

#if defined(_WIN32)
VerrinExports resolveByOrdinal(LibraryHandle library) {
    VerrinExports e;
// MAKEINTRESOURCEA passes the number in place of a name pointer, which GetProcAddress takes as an
// ordinal.
#define VERRIN_TEST_RESOLVE(ordinal, stem, result, parameters) \
    assign(e.stem, GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
    VERRIN_EXPORTS(VERRIN_TEST_RESOLVE)
#undef VERRIN_TEST_RESOLVE
    return e;
}

const void* codeAddress(FARPROC proc) { return address(proc); }
#endif

}  // namespace verrin_test
