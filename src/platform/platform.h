// The library's only door to the operating system: events, the tick count,
// the worker thread and keeping the library loaded while that thread runs.
// One backend per system lives in win32/ and posix/, with the same file names.
#pragma once

#include <cstdint>

namespace verrin::platform {

// A host's event: a Windows event HANDLE, or an Event of the POSIX backend.
using EventHandle = void*;
// The worker thread's handle; closed by the worker itself when it ends.
using ThreadHandle = void*;
using ThreadRoutine = std::uint32_t (*)(void* argument);

// True only when the event is signalled now (a zero wait). A null or failing
// handle counts as not signalled.
bool isEventSignalled(EventHandle event);

// Signals the event; a null handle is ignored.
void setEvent(EventHandle event);

// Milliseconds from an arbitrary start, wrapping at 2^32: compare differences
// in unsigned 32-bit arithmetic.
std::uint32_t tickCount();

// Starts routine(argument) on a new thread with the default stack size. The
// library stays loaded until the routine has returned and the thread is gone,
// even if the host unloads it meanwhile. Returns null when no thread starts.
ThreadHandle startPinnedThread(ThreadRoutine routine, void* argument);

// Releases a thread handle; the thread runs on.
void closeThreadHandle(ThreadHandle thread);

}  // namespace verrin::platform
