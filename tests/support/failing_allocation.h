// The test programs replace the non-throwing array new, the form the library
// uses for all its storage, so that a test can make the n-th allocation fail.
#pragma once

namespace verrin_test {

// From now on the n-th non-throwing array new (1 = the next one) returns null;
// the ones before and after it succeed.
void failNthArrayAllocation(int n);
// No allocation fails.
void stopFailingAllocations();
// Non-throwing array news since the last failNthArrayAllocation.
int arrayAllocationsSinceArmed();

// Arms on construction, disarms on destruction.
class FailingArrayAllocation {
public:
    explicit FailingArrayAllocation(int n) { failNthArrayAllocation(n); }
    FailingArrayAllocation(const FailingArrayAllocation&) = delete;
    FailingArrayAllocation& operator=(const FailingArrayAllocation&) = delete;
    ~FailingArrayAllocation() { stopFailingAllocations(); }
};

}  // namespace verrin_test
