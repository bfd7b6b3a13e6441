// Every export's declaration in verrin.h has the type its entry in the one
// list of exports gives (verrin_exports.h), calling convention included: a
// stdcall or mistyped export fails to compile here.
#include <type_traits>

#include "verrin/verrin.h"

#define VERRIN_CHECK_EXPORT_TYPE(ordinal, stem, result, parameters)        \
    static_assert(std::is_same_v<decltype(&Kova##stem), Verrin##stem##Fn>, \
                  "Kova" #stem " differs from its entry in the export list");
VERRIN_EXPORTS(VERRIN_CHECK_EXPORT_TYPE)
#if !defined(_WIN32)
VERRIN_EVENT_EXPORTS(VERRIN_CHECK_EXPORT_TYPE)
#endif
