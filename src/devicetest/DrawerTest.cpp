#include "commands/CZelDrawerKick.h"
#include "devicetest/BuildAndSend.h"
#include "devicetest/DeviceTests.h"

namespace morvane {

int32_t RunDrawerTest(CDeviceTest& engine, int32_t drawerNumber) {
    // The engine makes this builder for the call and never calls it, by design; the kick comes from its static build.
    const CZelDrawerKick builder;
    static_cast<void>(builder);
    if (drawerNumber != 0 && drawerNumber != 1) return MORVANE_RESULT_UNSUPPORTED;
    ReportProgress(engine, 0);

    const uint32_t size = CZelDrawerKick::GetCommandSize(CZelDrawerKick::kDrawerKick);
    if (size == 0) return MORVANE_RESULT_UNSUPPORTED;
    auto* buffer = static_cast<uint8_t*>(AllocateBytes(size));
    if (buffer == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
    uint32_t count = size;
    const int32_t code = CZelDrawerKick::BuildDrawerKick(buffer, &count, drawerNumber);
    if (code != kBuilderSuccess) {
        ReleaseBytes(buffer);
        return ConvertBuilderCode(code);
    }
    const int32_t result = SendData(engine, buffer, count);
    ReleaseBytes(buffer);
    // The kick has been tried either way; the host learns how from the result.
    ReportProgress(engine, 100);
    return result;
}

}  // namespace morvane
