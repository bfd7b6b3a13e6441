#include <dlfcn.h>
#include <pthread.h>

#include <new>

#include "platform/platform.h"

namespace verrin::platform {
namespace {

struct PosixThread {
    pthread_t thread{};
    ThreadRoutine routine = nullptr;
    void* argument = nullptr;
};

void* threadEntry(void* start) {
    auto* thread = static_cast<PosixThread*>(start);
    // The routine may close (free) its own handle, so copy what it needs first.
    ThreadRoutine routine = thread->routine;
    void* argument = thread->argument;
    routine(argument);
    return nullptr;
}

// A thread cannot unmap the code it runs in and then return, so once a worker
// has started, the library stays loaded for the rest of the process: dlclose
// by the host then leaves it mapped.
void pinLibrary() {
    static const bool pinned = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&threadEntry), &info) != 0 &&
            info.dli_fname != nullptr) {
            dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return true;
    }();
    (void)pinned;
}

}  // namespace

ThreadHandle startPinnedThread(ThreadRoutine routine, void* argument) {
    pinLibrary();
    auto* thread = new (std::nothrow) PosixThread;
    if (thread == nullptr) return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    if (pthread_create(&thread->thread, nullptr, threadEntry, thread) != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void closeThreadHandle(ThreadHandle handle) {
    auto* thread = static_cast<PosixThread*>(handle);
    if (thread == nullptr) return;
    pthread_detach(thread->thread);
    delete thread;
}

}  // namespace verrin::platform
