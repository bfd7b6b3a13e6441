#include "cdecl_call.h"

#include <cstddef>

static_assert(sizeof(void*) == 4, "the call thunk is 32-bit x86 code");
static_assert(offsetof(verrin_test::CdeclCall, function) == 0);
static_assert(offsetof(verrin_test::CdeclCall, arguments) == 4);
static_assert(offsetof(verrin_test::CdeclCall, argumentWords) == 8);
static_assert(offsetof(verrin_test::CdeclCall, returnsDouble) == 12);
static_assert(offsetof(verrin_test::CdeclCall, eax) == 16);
static_assert(offsetof(verrin_test::CdeclCall, edx) == 20);
static_assert(offsetof(verrin_test::CdeclCall, st0) == 24);
static_assert(offsetof(verrin_test::CdeclCall, stackShift) == 32);
static_assert(offsetof(verrin_test::CdeclCall, clobbered) == 36);
static_assert(offsetof(verrin_test::CdeclCall, x87Status) == 40);

extern "C" void verrinHostCallThunk(verrin_test::CdeclCall* call) asm("verrin_test_call_thunk");

// The arguments are copied onto a 16-byte aligned stack, the preserved
// registers get marker values, and after the call nothing is restored before
// ESP and the markers have been looked at. The x87 exception flags are
// cleared before the call so that a stack fault of the pop shows afterwards.
asm(R"(
    .text
    .globl verrin_test_call_thunk
verrin_test_call_thunk:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $4, %esp
    movl 8(%ebp), %eax
    movl 8(%eax), %ecx
    movl 4(%eax), %esi
    leal 0(,%ecx,4), %edx
    subl %edx, %esp
    andl $-16, %esp
    xorl %edx, %edx
1:  cmpl %ecx, %edx
    jae 2f
    movl (%esi,%edx,4), %edi
    movl %edi, (%esp,%edx,4)
    incl %edx
    jmp 1b
2:  movl %esp, -16(%ebp)
    movl (%eax), %eax
    movl $0x5EB05EB0, %ebx
    movl $0x5E15E150, %esi
    movl $0x5ED15ED0, %edi
    fnclex
    call *%eax
    movl %esp, %ecx
    subl -16(%ebp), %ecx
    movl %ecx, -16(%ebp)
    xorl %ecx, %ecx
    cmpl $0x5EB05EB0, %ebx
    je 3f
    orl $1, %ecx
3:  cmpl $0x5E15E150, %esi
    je 4f
    orl $2, %ecx
4:  cmpl $0x5ED15ED0, %edi
    je 5f
    orl $4, %ecx
5:  movl 8(%ebp), %ebx
    movl %eax, 16(%ebx)
    movl %edx, 20(%ebx)
    movl %ecx, 36(%ebx)
    movl -16(%ebp), %ecx
    movl %ecx, 32(%ebx)
    cmpl $0, 12(%ebx)
    je 6f
    fstpl 24(%ebx)
6:  fnstsw %ax
    movzwl %ax, %eax
    movl %eax, 40(%ebx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace verrin_test {

void callCdecl(CdeclCall& call) { verrinHostCallThunk(&call); }

}  // namespace verrin_test
