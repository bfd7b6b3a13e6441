// Under Wine a program that dies of an unhandled exception is reported by the
// debugger and then ends with exit code 0, which CTest would count as a pass.
// This filter, for every thread of the process (the library's worker too),
// ends it with a failing code instead.
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI failOnUnhandledException(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "unhandled exception 0x%08lx at %p\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

struct InstallFilter {
    InstallFilter() { SetUnhandledExceptionFilter(failOnUnhandledException); }
} installFilter;

}  // namespace
