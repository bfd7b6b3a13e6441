#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace verrin::platform {
namespace {

struct PosixThread {
    ThreadRoutine routine = nullptr;
    void* argument = nullptr;
};

// The last worker started, joinable until someone joins it: the next start,
// or the library's shutdown.
std::mutex workerLock;
pthread_t lastWorker{};
bool lastWorkerJoinable = false;

void* threadEntry(void* start) {
    auto* thread = static_cast<PosixThread*>(start);
    // The routine closes (frees) its own handle, so copy what it needs first.
    ThreadRoutine routine = thread->routine;
    void* argument = thread->argument;
    routine(argument);
    return nullptr;
}

}  // namespace

ThreadHandle startWorkerThread(ThreadRoutine routine, void* argument) {
    std::lock_guard lock(workerLock);
    // A worker starts only once the previous one has released the calibration,
    // its last step before returning: this join waits at most for its return.
    if (lastWorkerJoinable) {
        pthread_join(lastWorker, nullptr);
        lastWorkerJoinable = false;
    }
    auto* thread = new (std::nothrow) PosixThread;
    if (thread == nullptr) return nullptr;
    thread->routine = routine;
    thread->argument = argument;
    pthread_t id{};
    if (pthread_create(&id, nullptr, threadEntry, thread) != 0) {
        delete thread;
        return nullptr;
    }
    lastWorker = id;
    lastWorkerJoinable = true;
    return thread;
}

bool joinWorkerThread(std::uint32_t timeoutMs) {
    std::lock_guard lock(workerLock);
    if (!lastWorkerJoinable) return true;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000u);
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    if (pthread_timedjoin_np(lastWorker, nullptr, &deadline) != 0) return false;
    lastWorkerJoinable = false;
    return true;
}

namespace {
ForkHandlers callerHandlers;

// The worker's lock is held across fork(), so that the child gets it free,
// with no worker recorded: the parent's is not the child's to join.
void beforeFork() {
    if (callerHandlers.prepare != nullptr) callerHandlers.prepare();
    workerLock.lock();
}
void afterForkInParent() {
    workerLock.unlock();
    if (callerHandlers.parent != nullptr) callerHandlers.parent();
}
void afterForkInChild() {
    lastWorkerJoinable = false;
    lastWorker = pthread_t{};
    workerLock.unlock();
    if (callerHandlers.child != nullptr) callerHandlers.child();
}
}  // namespace

void setForkHandlers(const ForkHandlers& handlers) {
    callerHandlers = handlers;
    // Registered from the library's own code: glibc drops the handlers when
    // the library is unloaded.
    static const bool registered =
        pthread_atfork(beforeFork, afterForkInParent, afterForkInChild) == 0;
    (void)registered;
}

void closeThreadHandle(ThreadHandle handle) { delete static_cast<PosixThread*>(handle); }

}  // namespace verrin::platform
