// What every device test run must show, whatever the port did.
#pragma once

#include <cstdint>

#include "fuzz/FuzzPort.h"
#include "platform/LocalTime.h"

namespace morvane::fuzz {

// Keeps the reports of one run; the callback checks its user data.
struct CReportLog {
    static constexpr int32_t kMaxReports = 16;
    int32_t reports[kMaxReports] = {};
    int32_t count = 0;
    static void MORVANE_CALL Record(int32_t percent, void* userData);
};

// The pause becomes a no-op and the clock `moment`; returns true.
bool InstallSeams(LocalTimeFunction moment);

// The result is a code the contract lists and the one the port's failing
// status stands for, if one failed.
void CheckResult(const CFuzzPort& port, int32_t result, bool allocationFault);

}  // namespace morvane::fuzz
