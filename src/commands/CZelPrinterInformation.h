// Printer information queries (ids 120 to 128) and their reply parsers.
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

class CZelPrinterInformation final : public CVaroCmdBase {
public:
    static constexpr int32_t kSerialNumber = 120;
    static constexpr int32_t kMarkedText = 121;
    static constexpr int32_t kMakerName = 122;

    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);
};

// Copy the text between the first 5F and the next 00 (the 00 included) to
// destination, which must hold at least `length` bytes.
int32_t ExtractTextAfterUnderscore(const uint8_t* reply, int32_t length, uint8_t* destination);
// The same after the first "7MC".
int32_t ExtractTextAfterMarker(const uint8_t* reply, int32_t length, uint8_t* destination);

}  // namespace morvane
