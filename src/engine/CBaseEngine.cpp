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
    std::atomic_thread_fence(std::memory_order_release);
    progressCallback.store(callback, std::memory_order_relaxed);
    callbackUserData.store(userData, std::memory_order_relaxed);
    callbackSequence.store(sequence + 2, std::memory_order_release);
}

void CBaseEngine::RemoveCallback() {
    CLockHolder held(lock);
    const uint32_t sequence = callbackSequence.load(std::memory_order_relaxed);
    callbackSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    // The user data keeps its value; nothing reads it without a callback.
    progressCallback.store(nullptr, std::memory_order_relaxed);
    callbackSequence.store(sequence + 2, std::memory_order_release);
}

ProgressPair CBaseEngine::LoadCallback() const {
    for (uint32_t attempt = 0;; ++attempt) {
        const uint32_t before = callbackSequence.load(std::memory_order_acquire);
        if ((before & 1u) == 0) {
            ProgressPair pair{progressCallback.load(std::memory_order_relaxed), nullptr};
            if (pair.callback != nullptr) pair.userData = callbackUserData.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (callbackSequence.load(std::memory_order_relaxed) == before) return pair;
        }
        // A store holds the sequence odd for a few instructions only.
        if (attempt >= 64) std::this_thread::yield();
    }
}

}  // namespace morvane
