#include "support/failing_allocation.h"

#include <cstddef>
#include <new>

namespace {

int failAt = 0;  // 0: disarmed
int seen = 0;

}  // namespace

namespace verrin_test {

void failNthArrayAllocation(int n) {
    failAt = n;
    seen = 0;
}

void stopFailingAllocations() { failAt = 0; }

int arrayAllocationsSinceArmed() { return seen; }

}  // namespace verrin_test

// Goes through the throwing form, so that the memory comes from the same
// allocator that delete[] returns it to (sanitizers check the pairing).
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (failAt != 0 && ++seen == failAt) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
