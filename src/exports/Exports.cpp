// The six functions a host calls. Each checks its arguments and runs its body
// guarded, so that no exception ever reaches the host.
#include <new>

#include "devicetest/CDeviceTest.h"
#include "devicetest/DeviceTests.h"
#include "morvane/morvane.h"
#include "platform/Memory.h"

namespace {

using morvane::CDeviceTest;

CDeviceTest* EngineOf(MorvaneHandle handle) { return reinterpret_cast<CDeviceTest*>(handle); }

// The result of `body`, or the code of the exception that ended it.
template <typename Body>
int32_t Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return MORVANE_RESULT_OUT_OF_MEMORY;
    } catch (...) {
        return MORVANE_RESULT_PORT_UNUSABLE;
    }
}

}  // namespace

extern "C" {

MORVANE_EXPORT MorvaneHandle MORVANE_CALL Initialize(const PortFunctionTable* portTable) {
    if (portTable == nullptr) return nullptr;
    void* memory = morvane::AllocateBytes(sizeof(CDeviceTest));
    if (memory == nullptr) return nullptr;
    try {
        CDeviceTest* engine = new (memory) CDeviceTest();
        engine->portTable = portTable;
        return reinterpret_cast<MorvaneHandle>(engine);
    } catch (...) {
        morvane::ReleaseBytes(memory);
        return nullptr;
    }
}

MORVANE_EXPORT void MORVANE_CALL Finalize(MorvaneHandle* handle) {
    if (handle == nullptr || *handle == nullptr) return;
    CDeviceTest* engine = EngineOf(*handle);
    try {
        morvane::CBaseEngine* base = engine;
        base->~CBaseEngine();
    } catch (...) {
        // Destructors do not throw; the memory is released all the same.
    }
    morvane::ReleaseBytes(engine);
    *handle = nullptr;
}

MORVANE_EXPORT int32_t MORVANE_CALL RegisterCallback(MorvaneHandle handle, ProgressCallback callback, void* userData) {
    if (handle == nullptr || callback == nullptr || userData == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    return Guarded([&] {
        EngineOf(handle)->StoreCallback(callback, userData);
        return MORVANE_RESULT_SUCCESS;
    });
}

MORVANE_EXPORT int32_t MORVANE_CALL UnregisterCallback(MorvaneHandle handle) {
    if (handle == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    return Guarded([&] {
        EngineOf(handle)->RemoveCallback();
        return MORVANE_RESULT_SUCCESS;
    });
}

MORVANE_EXPORT int32_t MORVANE_CALL DeviceTestPrint(MorvaneHandle handle) {
    if (handle == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    return Guarded([&] { return morvane::RunTestPrint(*EngineOf(handle)); });
}

MORVANE_EXPORT int32_t MORVANE_CALL DrawerTest(MorvaneHandle handle, int32_t drawerNumber) {
    if (handle == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    return Guarded([&] { return morvane::RunDrawerTest(*EngineOf(handle), drawerNumber); });
}

}  // extern "C"
