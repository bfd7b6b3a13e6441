/*
 * Finds the DLL's exports at run time and turns them into typed pointers or plain code addresses.
 * Both lookups fill an array in ordinal order and hand it to fromProcs, where a macro expanded
 * over the export list casts each slot into its own member. exportAddress goes the other way, from
 * an ordinal back to the member's address.
 */
#include "verrin_module.h"

#include "support/scratch_folder.h"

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
// Ordinals count from 1 and the array from 0, so ordinal 16 takes procs[15].
#define VERRIN_TEST_ASSIGN(ordinal, stem, result, parameters) assign(e.stem, procs[ordinal - 1]);
    VERRIN_EXPORTS(VERRIN_TEST_ASSIGN)
#undef VERRIN_TEST_ASSIGN
    return e;
}

}  // namespace

std::wstring libraryPath() { return buildPath(VERRIN_DLL_PATH).wstring(); }

VerrinExports resolveByName(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) procs[i] = GetProcAddress(module, kExportNames[i]);
    return fromProcs(procs);
}

VerrinExports resolveByOrdinal(HMODULE module) {
    FARPROC procs[kExportCount];
    for (int i = 0; i < kExportCount; ++i) {
        // The ordinal travels in the name argument, as a small integer in place of a string
        // pointer.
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
