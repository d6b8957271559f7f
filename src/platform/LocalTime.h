// The current moment as local date and time of day.
#pragma once

#include <cstdint>

namespace morvane {

struct LocalDateTime {
    int32_t year;   // e.g. 2024
    int32_t month;  // 1 to 12
    int32_t day;    // 1 to 31
    int32_t hour;   // 0 to 23
    int32_t minute;
    int32_t second;
};

using LocalTimeFunction = void (*)(LocalDateTime* out);

// Reads the clock once (64-bit seconds since the epoch) and converts it to
// local time with the thread-safe conversion. A moment the system cannot
// convert gives all fields 0 rather than failing the page.
void CurrentLocalDateTime(LocalDateTime* out);

// Test seam: replace the source of the moment (null restores the real one);
// returns the old one.
LocalTimeFunction SetLocalTimeFunction(LocalTimeFunction source);

}  // namespace morvane
