/*
 * Runs the worker on a thread that owns a counted reference to the module holding this code. The
 * starter takes the reference and passes it with the routine in a heap block, which the new thread
 * copies and frees before running the routine.
 */
#include <windows.h>

#include <new>

#include "platform/platform.h"

namespace verrin::platform {
namespace {

struct ThreadStart {
    ThreadRoutine routine = nullptr;
    void* argument = nullptr;
    HMODULE module = nullptr;
};

DWORD WINAPI threadEntry(LPVOID parameter) {
    auto* start = static_cast<ThreadStart*>(parameter);
    const ThreadStart copy = *start;
    delete start;
    const DWORD exitCode = copy.routine(copy.argument);
    // Drops the reference taken in startWorkerThread and ends the thread
    // without returning into code the host may have unloaded meanwhile.
    FreeLibraryAndExitThread(copy.module, exitCode);
}

}  // namespace

ThreadHandle startWorkerThread(ThreadRoutine routine, void* argument) {
    auto* start = new (std::nothrow) ThreadStart;
    if (start == nullptr) return nullptr;
    start->routine = routine;
    start->argument = argument;
    // The flag makes the second argument an address inside the module instead of a name; the call
    // also raises the module's reference count.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&threadEntry), &start->module)) {
        delete start;
        return nullptr;
    }
    HANDLE thread = CreateThread(nullptr, 0, threadEntry, start, 0, nullptr);
    if (thread == nullptr) {
        // No thread took over the block, so both are released here, the module first because its
        // handle is stored in the block.
        FreeLibrary(start->module);
        delete start;
        return nullptr;
    }
    return thread;
}

bool joinWorkerThread(std::uint32_t /*timeoutMs*/) { return true; }

void setForkHandlers(const ForkHandlers& /*handlers*/) {}

void closeThreadHandle(ThreadHandle thread) {
    if (thread != nullptr) CloseHandle(thread);
}

}  // namespace verrin::platform
