/*
 * Supplies the local date and time through an atomic function pointer, which normally leads to the
 * system clock and can be exchanged while other threads read it.
 */
#include "platform/LocalTime.h"

#include <atomic>
#include <ctime>

namespace morvane {
namespace {

void SystemLocalTime(LocalDateTime* out) {
    *out = LocalDateTime{};
    const int64_t seconds = static_cast<int64_t>(std::time(nullptr));
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm parts{};
#if defined(_WIN32)
    if (localtime_s(&parts, &moment) != 0) return;
#else
    if (localtime_r(&moment, &parts) == nullptr) return;
#endif
    // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    out->year = parts.tm_year + 1900;
    out->month = parts.tm_mon + 1;
    out->day = parts.tm_mday;
    out->hour = parts.tm_hour;
    out->minute = parts.tm_min;
    out->second = parts.tm_sec;
}

std::atomic<LocalTimeFunction> timeSource{&SystemLocalTime};

}  // namespace

void CurrentLocalDateTime(LocalDateTime* out) { timeSource.load(std::memory_order_acquire)(out); }

LocalTimeFunction SetLocalTimeFunction(LocalTimeFunction source) {
    // Swapping in one step gives the caller exactly the source it replaced, ready to be restored.
    return timeSource.exchange(source != nullptr ? source : &SystemLocalTime, std::memory_order_acq_rel);
}

}  // namespace morvane
