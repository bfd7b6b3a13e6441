/*
 * Builds a table of the linked Kova functions once, on the first call, and returns a reference
 * that stays valid until the program ends.
 */
#include "linked_library.h"

namespace verrin::cli {

const tools::LibraryExports& linkedLibraryExports() {
    static const tools::LibraryExports exports = [] {
        tools::LibraryExports e;
#define VERRIN_LINKED_EXPORT(ordinal, stem, result, parameters) e.stem = &Kova##stem;
        VERRIN_EXPORTS(VERRIN_LINKED_EXPORT)
#if !defined(_WIN32)
        VERRIN_EVENT_EXPORTS(VERRIN_LINKED_EXPORT)
#endif
#undef VERRIN_LINKED_EXPORT
        return e;
    }();
    return exports;
}

}  // namespace verrin::cli
