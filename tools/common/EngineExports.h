// The six functions of the library as a host holds them once it has loaded
// the library at run time, with the names and ordinals to resolve them by:
// the command, the loading test and the Windows host test share it.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"

namespace morvane::tool {

struct EngineExports {
    decltype(&::Initialize) Initialize = nullptr;
    decltype(&::Finalize) Finalize = nullptr;
    decltype(&::RegisterCallback) RegisterCallback = nullptr;
    decltype(&::UnregisterCallback) UnregisterCallback = nullptr;
    decltype(&::DeviceTestPrint) DeviceTestPrint = nullptr;
    decltype(&::DrawerTest) DrawerTest = nullptr;
};

// Calls visit(name, ordinal, pointer) for each of the six, in the order of
// their ordinals (those of morvane.def); `pointer` is the member to set.
template <typename Visit>
void ForEachExport(EngineExports& exports, Visit&& visit) {
    visit("Initialize", uint16_t{2}, exports.Initialize);
    visit("Finalize", uint16_t{3}, exports.Finalize);
    visit("RegisterCallback", uint16_t{4}, exports.RegisterCallback);
    visit("UnregisterCallback", uint16_t{5}, exports.UnregisterCallback);
    visit("DeviceTestPrint", uint16_t{6}, exports.DeviceTestPrint);
    visit("DrawerTest", uint16_t{7}, exports.DrawerTest);
}

}  // namespace morvane::tool
