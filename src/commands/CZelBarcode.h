// The barcode setup block and the CODE39 print command.
#pragma once

#include "commands/CVaroCmdBase.h"

namespace morvane {

class CZelBarcode final : public CVaroCmdBase {
public:
    // Answers 4 for every id: the barcode commands come from the statics below.
    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);

    static uint32_t GetBarcodeSetupSize();
    static int32_t BuildBarcodeSetup(uint8_t* buffer, uint32_t* size);
    static uint32_t GetBarcodePrintSize(uint32_t textLength);
    // text: NUL-terminated, sent unchanged and followed by one NUL.
    static int32_t BuildBarcodePrint(uint8_t* buffer, uint32_t* size, const char* text);
};

}  // namespace morvane
