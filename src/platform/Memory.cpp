/*
 * Wraps malloc and free, numbering the allocations so that a chosen one can fail, and counting the
 * blocks still held.
 */
#include "platform/Memory.h"

#include <atomic>
#include <cstdlib>

namespace morvane {
namespace {

std::atomic<uint64_t> failAt{0};
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> liveBlocks{0};

}  // namespace

void* AllocateBytes(std::size_t count) {
    // The number is the count including this call. After FailAllocation(2) the first call
    // succeeds, the second returns null and the third succeeds again.
    const uint64_t number = allocations.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint64_t target = failAt.load(std::memory_order_relaxed);
    if (target != 0 && number == target) return nullptr;
    // malloc(0) may answer null, which would read as a failure.
    void* block = std::malloc(count == 0 ? 1 : count);
    if (block != nullptr) liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void ReleaseBytes(void* block) {
    if (block == nullptr) return;
    // Null has returned above, so only blocks that were counted on allocation are subtracted.
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void FailAllocation(uint64_t k) {
    allocations.store(0, std::memory_order_relaxed);
    failAt.store(k, std::memory_order_relaxed);
}

uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

int64_t LiveBlockCount() { return liveBlocks.load(std::memory_order_relaxed); }

}  // namespace morvane
