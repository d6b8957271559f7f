// Root of the engine object: the borrowed port table, the callback pair and
// the reply buffer.
#pragma once

#include <atomic>
#include <cstdint>

#include "morvane/morvane.h"
#include "platform/Lock.h"

namespace morvane {

struct ProgressPair {
    ProgressCallback callback;
    void* userData;
};

class CBaseEngine {
public:
    CBaseEngine() = default;
    virtual ~CBaseEngine();
    CBaseEngine(const CBaseEngine&) = delete;
    CBaseEngine& operator=(const CBaseEngine&) = delete;

    // Stores the pair under the lock; a report sees either the old pair or
    // the new one, never the callback of one with the user data of the other.
    void StoreCallback(ProgressCallback callback, void* userData);
    void RemoveCallback();
    // Read without the lock, so a callback may register or remove callbacks.
    ProgressPair LoadCallback() const;

    const PortFunctionTable* portTable = nullptr;
    CLock lock;
    std::atomic<ProgressCallback> progressCallback{nullptr};
    std::atomic<void*> callbackUserData{nullptr};
    uint8_t* replyBuffer = nullptr;
    uint32_t replyLength = 0;

private:
    // Odd while a store is in progress; readers retry until they see the same
    // even value before and after reading the pair.
    std::atomic<uint32_t> callbackSequence{0};
};

}  // namespace morvane
