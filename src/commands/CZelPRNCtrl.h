// Printer control commands (ids 20 to 30) and the user-defined character command.
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

// A glyph to load as user-defined character 20 (the space).
struct UserCharGlyph {
    uint8_t heightBytes;  // bytes in each dot column (y)
    uint8_t width;        // dot columns (x)
    const uint8_t* data;  // heightBytes * width bytes, column after column, top byte first
};

class CZelPRNCtrl final : public CVaroCmdBase {
public:
    static constexpr int32_t kPrinterInit = 20;
    static constexpr int32_t kFontA = 24;
    static constexpr int32_t kFontB = 25;
    static constexpr int32_t kUserCharDefine = 27;
    static constexpr int32_t kUserCharSetOn = 28;
    static constexpr int32_t kUserCharSetOff = 29;

    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);

    static uint32_t GetUserCharSize(uint32_t dataLength);
    static int32_t BuildUserCharDefine(uint8_t* buffer, uint32_t* size, const UserCharGlyph* glyph);
};

}  // namespace morvane
