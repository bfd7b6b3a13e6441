// A model's log file name: set by host threads, read by the solve on the
// worker thread. The lock makes every reader see an old or a new name whole.
// The solve reads the name many times per pass (every nested solve and its
// replays do), and the name seldom changes: a reader that keeps a Snapshot
// takes the lock only when the name was set since its snapshot was taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace verrin {

class LogFileName {
public:
    static constexpr std::size_t capacity = 256;  // 255 bytes and the terminator

    // Replaces the name entirely, cut to its first 255 bytes. Null or empty
    // switches the log off.
    void set(const char* name);

    // Copies the current name, terminated, into buffer; returns false when the
    // name is empty (no log).
    bool copyTo(char (&buffer)[capacity]) const;
    // True when a name is set (the log is on).
    bool isSet() const;

    // A copy of the name as one reader last saw it; owned by that reader and
    // used by one thread at a time.
    struct Snapshot {
        std::uint64_t version = 0;
        char name[capacity] = {};
    };
    // Brings snapshot up to the current name and returns it (terminated,
    // empty when no log): what copyTo() would copy now.
    const char* current(Snapshot& snapshot) const;
    // copyTo(), the name read through snapshot.
    bool copyTo(char (&buffer)[capacity], Snapshot& snapshot) const;

private:
    mutable std::mutex mutex_;
    char name_[capacity] = {};
    // Counts the calls of set(), stored under the lock after the name: a
    // reader that loads the count its snapshot holds has that name's bytes.
    std::atomic<std::uint64_t> version_{0};
};

}  // namespace verrin
