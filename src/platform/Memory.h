// The one place the engine obtains memory from. It never throws: a failure
// is a null pointer, which every caller turns into -45.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvane {

void* AllocateBytes(std::size_t count);
void ReleaseBytes(void* block);

// Test seam: the k-th allocation from now on (1 = the next one) fails;
// 0 turns the failure off. AllocationCount() counts allocations since the
// last call of FailAllocation.
void FailAllocation(uint64_t k);
uint64_t AllocationCount();
// Blocks obtained and not yet released, for leak checks in the tests.
int64_t LiveBlockCount();

}  // namespace morvane
