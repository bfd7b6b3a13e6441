/*
 * Builds events from a flag guarded by a mutex, with a condition variable on which waiters sleep
 * until the flag is set. Setting an event wakes its waiters, and the wait that gets through clears
 * the flag unless the event is manual-reset. The platform functions at the end cast the opaque
 * handle and forward to these operations.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/platform.h"
#include "platform/posix/posix_event.h"

namespace verrin::platform::posix {

struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool manualReset = true;
    bool signalled = false;
};

Event* createEvent(bool manualReset, bool initiallySignalled) {
    Event* event = new (std::nothrow) Event;
    if (event != nullptr) {
        event->manualReset = manualReset;
        event->signalled = initiallySignalled;
    }
    return event;
}

bool setEvent(Event* event) {
    if (event == nullptr) return false;
    // Notify under the lock: a host woken by this event may destroy it as
    // soon as it can take the lock.
    std::lock_guard lock(event->mutex);
    event->signalled = true;
    if (event->manualReset) {
        event->changed.notify_all();
    } else {
        // One waiter is enough, since it clears the flag for the others. With nobody waiting, the
        // flag stays set for the next wait.
        event->changed.notify_one();
    }
    return true;
}

bool resetEvent(Event* event) {
    if (event == nullptr) return false;
    std::lock_guard lock(event->mutex);
    // A waiter already notified but not yet holding the lock finds the flag clear and sleeps on.
    event->signalled = false;
    return true;
}

std::uint32_t waitEvent(Event* event, std::uint32_t timeoutMs) {
    if (event == nullptr) return waitFailed;
    std::unique_lock lock(event->mutex);
    const auto isSignalled = [event] { return event->signalled; };
    if (timeoutMs == 0) {
        // A zero wait only looks: no timed wait, which costs a system call.
        if (!event->signalled) return waitTimeout;
    } else if (timeoutMs == waitInfinite) {
        // The predicate is tested again after each wakeup, so a spurious one does not end the
        // wait.
        event->changed.wait(lock, isSignalled);
    } else if (!event->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignalled)) {
        return waitTimeout;
    }
    // Still under the lock, so two waiters cannot both take one auto-reset signal.
    if (!event->manualReset) event->signalled = false;
    return waitObject0;
}

// No thread may still be waiting on the event; null is ignored.
void closeEvent(Event* event) { delete event; }

}  // namespace verrin::platform::posix

namespace verrin::platform {

// Not a pure query: on an auto-reset event, a true answer uses up the signal.
bool isEventSignalled(EventHandle event) {
    return posix::waitEvent(static_cast<posix::Event*>(event), 0) == posix::waitObject0;
}

void setEvent(EventHandle event) { posix::setEvent(static_cast<posix::Event*>(event)); }

EventHandle createHostEvent(bool manualReset, bool initiallySignalled) {
    return posix::createEvent(manualReset, initiallySignalled);
}
bool signalHostEvent(EventHandle event) {
    return posix::setEvent(static_cast<posix::Event*>(event));
}
bool resetHostEvent(EventHandle event) {
    return posix::resetEvent(static_cast<posix::Event*>(event));
}
std::uint32_t waitHostEvent(EventHandle event, std::uint32_t timeoutMs) {
    return posix::waitEvent(static_cast<posix::Event*>(event), timeoutMs);
}
void closeHostEvent(EventHandle event) { posix::closeEvent(static_cast<posix::Event*>(event)); }

}  // namespace verrin::platform
