// Customized-value queries and the parser of their reply (7' n US value NUL).
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

struct ReplyHeader {
    int32_t length;
    const uint8_t* bytes;
};

struct NumberedValue {
    uint8_t number;
    uint32_t value;
};

class CZelCustumValue final : public CVaroCmdBase {
public:
    static constexpr int32_t kPaperWidth = 60;  // setting 3
    static constexpr int32_t kFontAType = 45;   // setting 111
    static constexpr int32_t kFontBType = 46;   // setting 112
    static constexpr int32_t kWidthMode = 66;   // setting 11

    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);
};

int32_t ParseCustomizedValueReply(const uint8_t* reply, int32_t length, uint8_t settingNumber, uint16_t* value);
int32_t ParseNumberedValue(const ReplyHeader* header, const uint8_t* reply, int32_t length, NumberedValue* out);
// Reads decimal digits from *position on. A number that does not fit 32 bits
// saturates at UINT32_MAX, so every caller's range test rejects it.
uint32_t ParseDecimal(const uint8_t* reply, int32_t length, int32_t* position);

}  // namespace morvane
