// Calls a function the way a cdecl caller does, from hand-written code, and
// reports what the callee left behind: the stack pointer (a callee that
// removed its own arguments moves it by their size) and the registers the
// callee must preserve.
#pragma once

#include <cstdint>

namespace verrin_test {

struct CdeclCall {
    const void* function = nullptr;
    const std::uint32_t* arguments =
        nullptr;  // pushed so that arguments[0] is at the lowest address
    std::uint32_t argumentWords = 0;
    std::uint32_t returnsDouble = 0;  // the result is popped from the x87 stack when set
    // Filled by the call:
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    double st0 = 0.0;
    std::int32_t stackShift = 0;  // ESP after the call minus ESP before it, in bytes
    std::uint32_t clobbered = 0;  // bit 0 EBX, bit 1 ESI, bit 2 EDI changed by the callee
    std::uint32_t x87Status = 0;  // FPU status word once the result, if any, has been popped
};

// The x87 register stack must be empty again after the call: TOP 0 and no
// stack fault (a double not returned in ST0 faults when it is popped).
inline bool x87StackClean(const CdeclCall& call) { return (call.x87Status & 0x3840u) == 0; }

// Only for 32-bit x86.
void callCdecl(CdeclCall& call);

}  // namespace verrin_test
