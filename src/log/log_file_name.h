// A model's log file name: set by host threads, read by the solve on the
// worker thread. The lock makes every reader see an old or a new name whole.
#pragma once

#include <cstddef>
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

private:
    mutable std::mutex mutex_;
    char name_[capacity] = {};
};

}  // namespace verrin
