// The library's only door to the operating system: events, the tick count,
// the worker thread and keeping the library loaded while that thread runs.
// One backend per system lives in win32/ and posix/, with the same file names.
#pragma once

#include <cstdint>
#include <cstdio>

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

#if !defined(_WIN32)
// Events for hosts that have no Windows events (the Linux library exports
// these). Wait results as WaitForSingleObject's: an auto-reset event is
// cleared by the wait it releases.
inline constexpr std::uint32_t waitSignalled = 0x00000000u;
inline constexpr std::uint32_t waitTimedOut = 0x00000102u;
inline constexpr std::uint32_t waitFailure = 0xFFFFFFFFu;
inline constexpr std::uint32_t waitForever = 0xFFFFFFFFu;
EventHandle createHostEvent(bool manualReset, bool initiallySignalled);  // null on failure
bool signalHostEvent(EventHandle event);                                 // false for null
bool resetHostEvent(EventHandle event);                                  // false for null
std::uint32_t waitHostEvent(EventHandle event, std::uint32_t timeoutMs);
void closeHostEvent(EventHandle event);
#endif

// Opens a log file for writing as fopen(name, "wt") or "at" would, creating
// it when missing, without ever blocking: the name is opened non-blocking and
// the opened file tested, so that whatever the name has become by then (a
// FIFO, a device, a folder, a named pipe) is closed again without a byte
// written. Null for anything but a regular file, or when it cannot be opened.
//
// A file opened to be replaced (append false) is closed by closeReplacedFile(),
// which leaves it holding exactly what was written since the open, as
// fopen(name, "wt") would have. The file is not emptied as it opens but cut
// where the writes ended: ext4 (like other file systems that allocate blocks
// late) takes a file emptied and written again for a replacement by
// rewriting, starts writing the new content to the disk when it is closed,
// and the next open that empties it waits for that write, a millisecond or
// more for each of the few rewrites of a calibration's logs (Wine empties a
// file the same way, on the same file systems).
std::FILE* openRegularFile(const char* name, bool append);
// Closes a file openRegularFile(name, false) opened, cut where its writes
// ended; false when a write, the cut or the close failed (after a failed
// write the file holds a prefix of the new text, never old bytes).
bool closeReplacedFile(std::FILE* file);

// Milliseconds from an arbitrary start, wrapping at 2^32: compare differences
// in unsigned 32-bit arithmetic.
std::uint32_t tickCount();

// Microseconds from an arbitrary start on a monotonic clock that is cheap to
// read (no system call on either system), for spacing out the polls of an
// event; it does not wrap in practice.
std::uint64_t steadyMicroseconds();

// Starts routine(argument) on a new thread with the default stack size, the
// library's worker; returns null when no thread starts. What keeps the
// library's code mapped while the worker runs differs by backend:
// - win32: the thread holds its own reference to the module and ends with
//   FreeLibraryAndExitThread, so a host's FreeLibrary during a run unloads
//   the DLL only once the worker is gone; nothing waits at unload (the
//   loader lock is held there, and at process exit the worker is gone).
// - posix: nothing is pinned. The thread stays joinable; unloading the
//   library or leaving the process while it runs must first stop it and
//   joinWorkerThread() (the calibration's shutdown does), so that no thread is
//   left in code that is about to be unmapped or state about to be freed.
ThreadHandle startWorkerThread(ThreadRoutine routine, void* argument);

// Waits up to timeoutMs for the last worker started to have ended entirely
// (returned from the library's code). True when no worker is left; always
// true on win32, where nothing may wait at unload.
bool joinWorkerThread(std::uint32_t timeoutMs);

// posix: around every fork() while the library is loaded, the caller's
// handlers (as pthread_atfork's) run outside the backend's own, so that a
// lock the caller takes before the backend's can be held across the fork; in
// the child, the worker the parent may have running is forgotten (the child
// has no thread but the one that forked). win32: nothing.
struct ForkHandlers {
    void (*prepare)() = nullptr;  // before the backend takes its lock
    void (*parent)() = nullptr;   // after it released it, in the parent
    void (*child)() = nullptr;    // after it released it, in the child
};
void setForkHandlers(const ForkHandlers& handlers);

// Releases a thread handle; the thread runs on (the worker calls this on
// its own handle as its last step).
void closeThreadHandle(ThreadHandle thread);

}  // namespace verrin::platform
