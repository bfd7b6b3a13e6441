// The library's exports as one table of the public header's pointer types:
// filled from the library the program links (linkedExports) or from one it
// loaded at run time (support/loaded_library.h), so that the same test
// helpers serve both.
#pragma once

#include "support/host_events.h"
#include "verrin/verrin.h"

namespace verrin_test {

// The sixteen exports in ordinal order, 1 first, from the library's one list.
inline constexpr int kExportCount = 16;
#define VERRIN_TEST_EXPORT_NAME(ordinal, stem, result, parameters) "Kova" #stem,
inline constexpr const char* kExportNames[kExportCount] = {VERRIN_EXPORTS(VERRIN_TEST_EXPORT_NAME)};
#undef VERRIN_TEST_EXPORT_NAME

// A pointer per export, of the public header's type, named after the export
// without its prefix; on Linux the event functions come first.
struct VerrinExports : EventFunctions {
#define VERRIN_TEST_EXPORT_POINTER(ordinal, stem, result, parameters) \
    Verrin##stem##Fn stem = nullptr;
    VERRIN_EXPORTS(VERRIN_TEST_EXPORT_POINTER)
#undef VERRIN_TEST_EXPORT_POINTER
};

// Those of the library the program links. Only a program that calls this
// needs the library at link time.
inline const VerrinExports& linkedExports() {
    static const VerrinExports linked = [] {
        VerrinExports e;
        static_cast<EventFunctions&>(e) = linkedEventFunctions();
#define VERRIN_TEST_EXPORT_LINKED(ordinal, stem, result, parameters) e.stem = Kova##stem;
        VERRIN_EXPORTS(VERRIN_TEST_EXPORT_LINKED)
#undef VERRIN_TEST_EXPORT_LINKED
        return e;
    }();
    return linked;
}

}  // namespace verrin_test
