#include "engine/CBaseEngine.h"

#include <thread>

#include "platform/Memory.h"

namespace morvane {

CBaseEngine::~CBaseEngine() {
    ReleaseBytes(replyBuffer);
    replyBuffer = nullptr;
    replyLength = 0;
}

void CBaseEngine::StoreCallback(ProgressCallback callback, void* userData) {
    CLockHolder held(lock);
    const uint32_t sequence = callbackSequence.load(std::memory_order_relaxed);
    callbackSequence.store(sequence + 1, std::memory_order_relaxed);
    // Release stores, not a fence, so that the thread sanitizer follows them:
    // a reader that sees either half of the new pair also sees the odd value.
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
            // Acquire loads keep the second look at the sequence after them.
            ProgressPair pair{progressCallback.load(std::memory_order_acquire), nullptr};
            if (pair.callback != nullptr) pair.userData = callbackUserData.load(std::memory_order_acquire);
            if (callbackSequence.load(std::memory_order_relaxed) == before) return pair;
        }
        // A store holds the sequence odd for a few instructions only.
        if (attempt >= 64) std::this_thread::yield();
    }
}

}  // namespace morvane
