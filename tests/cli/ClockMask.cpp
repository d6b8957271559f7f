/*
 * Overwrites with '#' the digits between each of two fixed labels' first occurrence and the end of
 * that line, so the length stays the same.
 */
#include "cli/ClockMask.h"

#include <algorithm>
#include <cstring>

namespace morvane::clitest {

std::vector<uint8_t> MaskClock(std::vector<uint8_t> stream) {
    for (const char* label : {"Date            : ", "Time            : "}) {
        const size_t length = std::strlen(label);
        auto at = std::search(stream.begin(), stream.end(), label, label + length);
        // A label not found leaves at on the end, and the loop does nothing.
        for (at += at == stream.end() ? 0 : static_cast<long>(length); at != stream.end() && *at != '\n'; ++at) {
            if (*at >= '0' && *at <= '9') *at = '#';
        }
    }
    return stream;
}

}  // namespace morvane::clitest
