/*
 * Runs a device test several times on one engine and judges each result against what the port did.
 * RunTests gives every run its own report log, and the test it is handed is expected to call
 * CheckResult before returning, because the port is revived right after and forgets its failing
 * status.
 */
#include "fuzz/PageChecks.h"

#include "platform/Memory.h"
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
    // A failing status decides alone, so out of memory reported by the port passes here even
    // without an allocation fault.
    if (port.EndingResult() != 0) {
        Require(result == port.EndingResult(), "a failing port call gave another result");
        return;
    }
    switch (result) {
    case MORVANE_RESULT_SUCCESS:
    case MORVANE_RESULT_UNSUPPORTED:  // a paper width the page does not know
    case MORVANE_RESULT_MALFORMED_REPLY:
    case MORVANE_RESULT_NO_REPLY:
    case MORVANE_RESULT_PORT_ERROR:  // busy or stalled writes, a reply for another setting
        break;
    case MORVANE_RESULT_OUT_OF_MEMORY: Require(allocationFault, "out of memory without a failed allocation"); break;
    case MORVANE_RESULT_PORT_UNUSABLE:
        Require(port.PortReadyTurnedOff(), "port unusable while PortReady is set");
        break;
    default: Fail("a result no test may end with");
    }
}

void RunTests(const CFuzzInput& input, CFuzzPort& port, uint8_t fault, int times,
              const std::function<void(MorvaneHandle handle, CReportLog& log)>& test) {
    MorvaneHandle handle = Initialize(port.Table());
    Require(handle != nullptr, "no engine");
    // Armed only once the engine exists, so the fault falls in the runs and not in Initialize.
    if (fault != 0) morvane::FailAllocation(fault);
    for (int run = 0; run < times && (run == 0 || !input.Empty()); ++run) {
        CReportLog log;
        // The previous run's log is gone by now, so the callback must be pointed at the new one
        // before the test reports anything.
        Require(RegisterCallback(handle, &CReportLog::Record, &log) == MORVANE_RESULT_SUCCESS, "no callback");
        test(handle, log);
        port.Revive();
    }
    // A fault that was not reached must not carry over into the next input.
    morvane::FailAllocation(0);
    Finalize(&handle);
}

}  // namespace morvane::fuzz
