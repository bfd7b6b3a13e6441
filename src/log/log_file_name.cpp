/*
 * Keeps a log file name that set() replaces under a lock and counts in version_. Readers either
 * copy it under that lock or compare counts and copy only after a change.
 */
#include "log/log_file_name.h"

#include <cstring>

namespace verrin {

void LogFileName::set(const char* name) {
    std::lock_guard lock(mutex_);
    std::memset(name_, 0, sizeof name_);
    if (name != nullptr) {
        // Stops at 255 bytes, so the zero from memset ends even a 300-byte name.
        for (std::size_t i = 0; i + 1 < capacity && name[i] != '\0'; ++i) name_[i] = name[i];
    }
    version_.store(version_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool LogFileName::copyTo(char (&buffer)[capacity]) const {
    std::lock_guard lock(mutex_);
    std::memcpy(buffer, name_, sizeof name_);
    return buffer[0] != '\0';
}

const char* LogFileName::current(Snapshot& snapshot) const {
    if (version_.load(std::memory_order_acquire) != snapshot.version) {
        std::lock_guard lock(mutex_);
        std::memcpy(snapshot.name, name_, sizeof name_);
        // Read again under the lock, so the count belongs to the bytes just copied even if set()
        // ran after the test.
        snapshot.version = version_.load(std::memory_order_relaxed);
    }
    return snapshot.name;
}

bool LogFileName::copyTo(char (&buffer)[capacity], Snapshot& snapshot) const {
    std::memcpy(buffer, current(snapshot), capacity);
    return buffer[0] != '\0';
}

bool LogFileName::isSet() const {
    std::lock_guard lock(mutex_);
    return name_[0] != '\0';
}

}  // namespace verrin
