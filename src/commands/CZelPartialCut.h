// The partial cut (id 170).
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

class CZelPartialCut final : public CVaroCmdBase {
public:
    static constexpr int32_t kPartialCut = 170;

    // An unknown id has size 0 and passes the capacity test, so the id is checked after it.
    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);
};

}  // namespace morvane
