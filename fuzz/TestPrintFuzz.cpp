// Whole test pages on a port whose every status, accepted count, reply and
// printer name comes from the input, with an allocation to fail and the
// moment the page prints; the pause is a no-op so busy runs take no time.
#include <cstdint>

#include "FuzzPort.h"
#include "PageChecks.h"
#include "morvane/morvane.h"
#include "platform/LocalTime.h"
#include "platform/Memory.h"
#include "platform/Pause.h"

namespace {

using namespace morvane::fuzz;

constexpr int kPagesPerInput = 2;
constexpr int32_t kPageReports = 11;

const morvane::LocalDateTime kMoments[] = {
    {2024, 3, 9, 7, 5, 3},
    {0, 0, 0, 0, 0, 0},
    {-2147483647 - 1, -1, 99, 100, -59, 2147483647},
    {99999, 12, 31, 23, 59, 60},
};
morvane::LocalDateTime moment{};

void Moment(morvane::LocalDateTime* out) { *out = moment; }

}  // namespace

// Input: a moment selector, an allocation to fail (0: none), then port calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool seamsSet = InstallSeams(&Moment);
    static_cast<void>(seamsSet);
    CFuzzInput input(data, size);
    moment = kMoments[input.Byte(0) % (sizeof kMoments / sizeof kMoments[0])];
    const uint8_t fault = input.Byte(0);

    const int64_t live = morvane::LiveBlockCount();
    {
        CFuzzPort port(input);
        MorvaneHandle handle = Initialize(port.Table());
        Require(handle != nullptr, "no engine");
        if (fault != 0) morvane::FailAllocation(fault);
        for (int page = 0; page < kPagesPerInput && (page == 0 || !input.Empty()); ++page) {
            CReportLog log;
            Require(RegisterCallback(handle, &CReportLog::Record, &log) == MORVANE_RESULT_SUCCESS, "no callback");
            const int32_t result = DeviceTestPrint(handle);
            CheckResult(port, result, fault != 0);
            Require(log.count >= 1, "no first report");
            Require(log.count <= kPageReports, "more reports than a page has");
            Require((result == MORVANE_RESULT_SUCCESS) == (log.count == kPageReports), "the last report and the result disagree");
            for (int32_t i = 0; i < log.count; ++i) Require(log.reports[i] == 10 * i, "reports out of order");
            port.Revive();
        }
        morvane::FailAllocation(0);
        Finalize(&handle);
    }
    Require(morvane::LiveBlockCount() == live, "blocks left allocated");
    return 0;
}
