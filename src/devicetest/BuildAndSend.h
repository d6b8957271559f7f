// The size-then-build protocol: exact size, a buffer of that size, the build,
// one write, the release.
#pragma once

#include <cstdint>

#include "engine/CBaseEngine.h"
#include "engine/ResultCodes.h"
#include "link/Transfer.h"
#include "platform/Memory.h"

namespace morvane {

// `build(buffer, &count)` returns a builder code; a size of 0 gives `noSizeResult`.
template <typename Build>
int32_t BuildAndSend(CBaseEngine& engine, uint32_t size, int32_t noSizeResult, Build&& build) {
    if (size == 0) return noSizeResult;
    auto* buffer = static_cast<uint8_t*>(AllocateBytes(size));
    if (buffer == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
    uint32_t count = size;
    const int32_t code = build(buffer, &count);
    if (code != kBuilderSuccess) {
        ReleaseBytes(buffer);
        return ConvertBuilderCode(code);
    }
    uint32_t written = 0;
    const int32_t result = SendBytes(engine, buffer, count, &written);
    ReleaseBytes(buffer);
    return result;
}

}  // namespace morvane
