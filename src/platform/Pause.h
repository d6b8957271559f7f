// Pausing the calling thread; the only wait the engine ever makes.
#pragma once

#include <cstdint>

namespace morvane {

using PauseFunction = void (*)(uint32_t milliseconds);

void PauseMilliseconds(uint32_t milliseconds);

// Test seam: replace the pause (null restores the real one); returns the old one.
PauseFunction SetPauseFunction(PauseFunction pause);

}  // namespace morvane
