#include "fuzz/PageChecks.h"

#include "platform/Pause.h"

namespace morvane::fuzz {
namespace {

void NoPause(uint32_t) {}

}  // namespace

void MORVANE_CALL CReportLog::Record(int32_t percent, void* userData) {
    Require(userData != nullptr, "a report without its user data");
    auto* log = static_cast<CReportLog*>(userData);
    Require(log->count < kMaxReports, "too many reports");
    log->reports[log->count++] = percent;
}

bool InstallSeams(LocalTimeFunction moment) {
    SetPauseFunction(&NoPause);
    SetLocalTimeFunction(moment);
    return true;
}

void CheckResult(const CFuzzPort& port, int32_t result, bool allocationFault) {
    if (port.EndingResult() != 0) {
        Require(result == port.EndingResult(), "a failing port call gave another result");
        return;
    }
    switch (result) {
    case MORVANE_RESULT_SUCCESS:
    case MORVANE_RESULT_UNSUPPORTED:      // a paper width the page does not know
    case MORVANE_RESULT_MALFORMED_REPLY:
    case MORVANE_RESULT_NO_REPLY:
    case MORVANE_RESULT_PORT_ERROR:       // busy or stalled writes, a reply for another setting
        break;
    case MORVANE_RESULT_OUT_OF_MEMORY: Require(allocationFault, "out of memory without a failed allocation"); break;
    case MORVANE_RESULT_PORT_UNUSABLE: Require(port.PortReadyTurnedOff(), "port unusable while PortReady is set"); break;
    default: Fail("a result no test may end with");
    }
}

}  // namespace morvane::fuzz
