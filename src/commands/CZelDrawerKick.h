// The drawer kick (id 180), built only by its static operation.
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

class CZelDrawerKick final : public CVaroCmdBase {
public:
    static constexpr int32_t kDrawerKick = 180;

    // Answers 4 for every id: the kick is built by BuildDrawerKick.
    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);
    // drawerNumber's low 8 bits are written as the connector byte, unchecked.
    static int32_t BuildDrawerKick(uint8_t* buffer, uint32_t* size, int32_t drawerNumber);
};

}  // namespace morvane
