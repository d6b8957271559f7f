// Drawer kicks on a port whose every status and accepted count comes from the
// input, with the drawer number and an allocation to fail.
#include <cstdint>

#include "fuzz/FuzzPort.h"
#include "fuzz/PageChecks.h"
#include "morvane/morvane.h"
#include "platform/Memory.h"

namespace {

using namespace morvane::fuzz;

constexpr int kKicksPerInput = 3;
constexpr int32_t kDrawers[] = {0, 1, 2, -1};

void FixedMoment(morvane::LocalDateTime* out) { *out = {}; }

}  // namespace

// Input: a drawer selector, an allocation to fail (0: none), then port calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seamsSet = InstallSeams(&FixedMoment);
    static_cast<void>(seamsSet);
    CFuzzInput input(data, size);
    const int32_t drawer = kDrawers[input.Byte(0) % (sizeof kDrawers / sizeof kDrawers[0])];
    const uint8_t fault = input.Byte(0);

    const int64_t live = morvane::LiveBlockCount();
    {
        CFuzzPort port(input);
        MorvaneHandle handle = Initialize(port.Table());
        Require(handle != nullptr, "no engine");
        if (fault != 0) morvane::FailAllocation(fault);
        for (int kick = 0; kick < kKicksPerInput && (kick == 0 || !input.Empty()); ++kick) {
            CReportLog log;
            Require(RegisterCallback(handle, &CReportLog::Record, &log) == MORVANE_RESULT_SUCCESS, "no callback");
            const uint64_t before = port.Calls();
            const int32_t result = DrawerTest(handle, drawer);
            if (drawer != 0 && drawer != 1) {
                Require(result == MORVANE_RESULT_UNSUPPORTED, "another drawer was not refused");
                Require(log.count == 0 && port.Calls() == before, "a refused drawer reported or used the port");
                continue;
            }
            CheckResult(port, result, fault != 0);
            Require(log.count >= 1 && log.reports[0] == 0, "no first report");
            // Only a kick that could not be built leaves out the last report.
            const bool built = port.Calls() != before || result != MORVANE_RESULT_OUT_OF_MEMORY;
            Require(log.count == (built ? 2 : 1), "reports other than 0 and 100");
            if (built) Require(log.reports[1] == 100, "the last report is not 100");
            port.Revive();
        }
        morvane::FailAllocation(0);
        Finalize(&handle);
    }
    Require(morvane::LiveBlockCount() == live, "blocks left allocated");
    return 0;
}
