// The engine object behind a handle: builder members and the page layout.
#pragma once

#include <cstdint>

#include "commands/CZelBarcode.h"
#include "commands/CZelNVGraphic.h"
#include "commands/CZelPRNCtrl.h"
#include "commands/CZelPrinterInformation.h"
#include "engine/CCustValueBaseEngine.h"

namespace morvane {

class CDeviceTest final : public CCustValueBaseEngine {
public:
    CDeviceTest() = default;
    ~CDeviceTest() override = default;

    CZelPRNCtrl prnCtrl;
    CZelPrinterInformation printerInformation;
    // The engine keeps these two for its life by design; the page uses their static builds only.
    CZelBarcode barcode;
    CZelNVGraphic nvGraphic;

    // Written by the test print before anything reads them; zero until then
    // so that a look at a fresh engine reads defined values.
    uint32_t paperWidthCode = 0;
    uint16_t fontAType = 0;
    uint16_t fontBType = 0;
    uint32_t fontAColumns = 0;
    uint32_t fontBColumns = 0;
    uint16_t widthMode = 0;
};

}  // namespace morvane
