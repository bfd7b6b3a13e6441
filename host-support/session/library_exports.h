// The library as the programs' shared support reaches it: a table of its
// exports, one pointer per function of the public header's types. The verrin command fills it from
// the library it links (linkedLibraryExports in programs/verrin); the Windows host from Verrin.dll
// with GetProcAddress. Nothing in host-support calls an export directly, so a program that loads
// the DLL at run time never imports it by accident. On Linux the table also holds the library's
// event functions, which stand in for Windows events there.
#pragma once

#include "verrin/verrin.h"

namespace verrin::tools {

struct LibraryExports {
#define VERRIN_TOOLS_EXPORT_POINTER(ordinal, stem, result, parameters) \
    Verrin##stem##Fn stem = nullptr;
    VERRIN_EXPORTS(VERRIN_TOOLS_EXPORT_POINTER)
#if !defined(_WIN32)
    VERRIN_EVENT_EXPORTS(VERRIN_TOOLS_EXPORT_POINTER)
#endif
#undef VERRIN_TOOLS_EXPORT_POINTER

    // Every pointer is set.
    bool complete() const {
        bool all = true;
#define VERRIN_TOOLS_EXPORT_SET(ordinal, stem, result, parameters) all = all && stem != nullptr;
        VERRIN_EXPORTS(VERRIN_TOOLS_EXPORT_SET)
#if !defined(_WIN32)
        VERRIN_EVENT_EXPORTS(VERRIN_TOOLS_EXPORT_SET)
#endif
#undef VERRIN_TOOLS_EXPORT_SET
        return all;
    }
};

}  // namespace verrin::tools
