// The engine object behind a handle, put together here: the class chain
// CBaseEngine, CModeChangeEngine, CCustValueBaseEngine, CDeviceTest, the
// command builders it owns and the page layout.
//
// The engine's class names are how it is known, and stay:
// - CVaroCmdBase is the root of the command builders, and a CZel class
//   builds one family of the printer's commands: CZelPRNCtrl the printer
//   control commands, CZelCustumValue the customized-value queries (the
//   spelling is the class's name, not a slip to correct).
// - CModeChangeEngine and CCustValueBaseEngine are steps of the chain that
//   hold nothing of their own.
// - CWinApp, with CMorvaneApp (exports/), is the library's application
//   object under one name on every system: a static object starts it on
//   Linux and DllMain on Windows, so both run the same start-up.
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
