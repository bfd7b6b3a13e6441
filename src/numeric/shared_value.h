// Doubles that the worker thread writes while host threads read them through
// the getters. Every access is a relaxed atomic load or store, so a reader
// sees each value whole, and the arithmetic around it stays as written.
#pragma once

#include <atomic>

namespace verrin {

inline double loadShared(const double& value) {
    return std::atomic_ref<const double>(value).load(std::memory_order_relaxed);
}

inline void storeShared(double& value, double newValue) {
    std::atomic_ref<double>(value).store(newValue, std::memory_order_relaxed);
}

}  // namespace verrin
