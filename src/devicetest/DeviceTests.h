// The two device tests and the steps and blocks of the test page.
#pragma once

#include <cstdint>

#include "devicetest/CDeviceTest.h"

namespace morvane {

inline constexpr uint8_t kLineFeed = 0x0A;
// What the page prints for a serial number the printer leaves empty.
inline constexpr char kNoSerial[] = "NG";

int32_t RunTestPrint(CDeviceTest& engine);
int32_t RunDrawerTest(CDeviceTest& engine, int32_t drawerNumber);

void ReportProgress(const CBaseEngine& engine, int32_t percent);

// Queries: the settings read checks that the reply answers `settingNumber`;
// the information text is a new string the caller releases with ReleaseBytes.
int32_t ReadCustomizedValue(CBaseEngine& engine, int32_t commandId, uint16_t* value, uint8_t settingNumber);
int32_t QueryPrinterInformation(CDeviceTest& engine, int32_t commandId, char** text);

// Steps shared by the sequence and the blocks.
// A control command built by the engine's printer control builder.
int32_t SendControlCommand(CDeviceTest& engine, int32_t commandId);
int32_t SendPrinterInit(CDeviceTest& engine);
int32_t SelectFont(CDeviceTest& engine, int32_t fontSelector);
int32_t SendLineFeed(CBaseEngine& engine);
int32_t SendPartialCut(CBaseEngine& engine);
int32_t SendData(CBaseEngine& engine, const uint8_t* bytes, uint32_t count);

// Identification blocks.
int32_t PrintDateTimeBlock(CDeviceTest& engine);
int32_t PrintIdentityBlock(CDeviceTest& engine);
int32_t SendTextLine(CDeviceTest& engine, uint8_t* lineBuffer, const char* text);

// Pattern blocks.
int32_t PrintSerialBarcodeBlock(CDeviceTest& engine);
int32_t DefineBoxGlyph(CDeviceTest& engine, int32_t fontSelector);
int32_t PrintBoxRowsBlock(CDeviceTest& engine);
int32_t PrintRasterBlock(CDeviceTest& engine);
int32_t PrintCharacterRowsBlock(CDeviceTest& engine);

}  // namespace morvane
