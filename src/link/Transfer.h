// Moving command bytes to the printer and replies back, through the host's
// port table.
#pragma once

#include <cstdint>

#include "engine/CBaseEngine.h"

namespace morvane {

inline constexpr uint32_t kBusyPauseMilliseconds = 500;
inline constexpr uint32_t kBusyRetries = 5;
inline constexpr uint32_t kReadCapacity = 128;
inline constexpr uint32_t kMaxReads = 16;
inline constexpr int32_t kPortTimeoutArgument = -1;
// A port that keeps answering success while accepting nothing would hold the
// transfer forever: after this many such writes in a row it ends with -50,
// pausing kStalledPauseMilliseconds before each retry.
inline constexpr uint32_t kStalledWriteLimit = 10;
inline constexpr uint32_t kStalledPauseMilliseconds = 100;

// Writes all `count` bytes; on 1, *written holds the counts the port reported.
int32_t SendBytes(CBaseEngine& engine, const uint8_t* bytes, uint32_t count, uint32_t* written);

// Reads one reply into the engine's reply buffer (emptied first).
int32_t ReceiveReply(CBaseEngine& engine);

}  // namespace morvane
