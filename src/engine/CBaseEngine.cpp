#include "engine/CBaseEngine.h"

#include <thread>

#include "platform/Memory.h"

namespace morvane {

CBaseEngine::~CBaseEngine() {
    ReleaseBytes(replyBuffer);
    replyBuffer = nullptr;
    replyLength = 0;
}

// A sequence lock over the pair. The writer makes the sequence odd before it
// stores the pair with release; a reader that sees a new value through its
// acquire load therefore also sees the odd sequence on its second read and
// tries again.
void CBaseEngine::StoreCallback(ProgressCallback callback, void* userData) {
    CLockHolder held(lock);
    const uint32_t sequence = callbackSequence.load(std::memory_order_relaxed);
    callbackSequence.store(sequence + 1, std::memory_order_relaxed);
    progressCallback.store(callback, std::memory_order_release);
    callbackUserData.store(userData, std::memory_order_release);
    callbackSequence.store(sequence + 2, std::memory_order_release);
}

void CBaseEngine::RemoveCallback() {
    CLockHolder held(lock);
    const uint32_t sequence = callbackSequence.load(std::memory_order_relaxed);
    callbackSequence.store(sequence + 1, std::memory_order_relaxed);
    // The user data keeps its value; nothing reads it without a callback.
    progressCallback.store(nullptr, std::memory_order_release);
    callbackSequence.store(sequence + 2, std::memory_order_release);
}

ProgressPair CBaseEngine::LoadCallback() const {
    for (uint32_t attempt = 0;; ++attempt) {
        const uint32_t before = callbackSequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            ProgressPair pair{progressCallback.load(std::memory_order_acquire), nullptr};
            if (pair.callback != nullptr) pair.userData = callbackUserData.load(std::memory_order_acquire);
            if (callbackSequence.load(std::memory_order_relaxed) == before) return pair;
        }
        // A store holds the sequence odd for a few instructions only.
        if (attempt >= 64) std::this_thread::yield();
    }
}

}  // namespace morvane
