/*
 * Prints the pattern part of the test page: the serial number as a barcode, rows of box glyphs, a
 * raster band and rows of characters. The last three take the paper width, width mode, font types
 * or column counts from the engine, so those fields must be filled in before the blocks run. Each
 * block sends its commands one after another, and the first result other than success ends it and
 * goes back to the caller, after the block has released its buffers.
 */
#include <algorithm>
#include <cstring>

#include "commands/CZelBarcode.h"
#include "commands/CZelNVGraphic.h"
#include "commands/CZelPRNCtrl.h"
#include "commands/CZelPrinterInformation.h"
#include "devicetest/BuildAndSend.h"
#include "devicetest/DeviceTests.h"
#include "devicetest/Layout.h"

namespace morvane {
namespace {

constexpr uint8_t kSpace = 0x20;
// The larger glyph, 12 columns of 24 dots, takes 12 * 3 = 36 bytes, so it fits. A larger glyph
// size in the layout tables has to be checked against this area.
constexpr uint32_t kGlyphWorkArea = 128;
// Character codes 20 to FE.
constexpr uint32_t kCharacterSourceLimit = 223;

// One buffer serves both fonts, so it is sized for the wider one, plus one byte for the line feed.
uint32_t RowBufferSize(const CDeviceTest& engine) { return std::max(engine.fontAColumns, engine.fontBColumns) + 1; }

// One row: `columns` bytes (copied from `source` unless null) and a line feed.
int32_t SendRow(CDeviceTest& engine, uint8_t* row, const uint8_t* source, uint32_t columns) {
    if (source != nullptr) std::memcpy(row, source, columns);
    row[columns] = kLineFeed;
    return SendData(engine, row, columns + 1);
}

// Rectangle outline, column after column, top byte first, top dot in bit 80.
// A byte at a time: the edge columns are solid down to the last dot, the
// others hold only the top and the bottom dot.
void DrawBoxGlyph(const GlyphSize& size, uint8_t* area) {
    // A height that is not a multiple of 8 leaves the last byte partly used, filled from the top
    // bit down. Height 17 gives 3 bytes per column and 1 last bit, so both the solid byte and the
    // bottom dot are 80. Height 24 gives 8 last bits, a solid byte of FF and a bottom dot of 01.
    const uint32_t bytesPerColumn = (size.height + 7u) / 8u;
    const uint32_t lastBits = size.height % 8u == 0 ? 8u : size.height % 8u;
    const auto solidLastByte = static_cast<uint8_t>(0xFF00u >> lastBits);
    const auto bottomDot = static_cast<uint8_t>(0x80u >> (lastBits - 1));
    for (uint32_t j = 0; j < size.width; ++j) {
        const bool edge = j == 0 || j + 1u == size.width;
        for (uint32_t k = 0; k < bytesPerColumn; ++k) {
            const bool lastByte = k == bytesPerColumn - 1;
            uint8_t byte = 0;
            if (edge) {
                byte = lastByte ? solidLastByte : 0xFF;
            } else {
                // Two separate tests, since in a column of a single byte the top and the bottom
                // dot share that byte.
                if (k == 0) byte |= 0x80;
                if (lastByte) byte |= bottomDot;
            }
            area[j * bytesPerColumn + k] = byte;
        }
    }
}

}  // namespace

int32_t PrintSerialBarcodeBlock(CDeviceTest& engine) {
    char* text = nullptr;
    const int32_t queried = QueryPrinterInformation(engine, CZelPrinterInformation::kSerialNumber, &text);
    if (queried != MORVANE_RESULT_SUCCESS) return queried;
    // The replacement is allocated like the queried text, so the one release at the end fits both
    // cases.
    if (text[0] == '\0') {
        ReleaseBytes(text);
        text = static_cast<char*>(AllocateBytes(sizeof kNoSerial));
        if (text == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
        std::memcpy(text, kNoSerial, sizeof kNoSerial);
    }

    int32_t result =
        BuildAndSend(engine, CZelBarcode::GetBarcodeSetupSize(), MORVANE_RESULT_UNSUPPORTED,
                     [](uint8_t* buffer, uint32_t* size) { return CZelBarcode::BuildBarcodeSetup(buffer, size); });
    if (result == MORVANE_RESULT_SUCCESS) {
        // The length leaves out the terminating 0. The build reads text through the captured
        // reference, so the string must not be released before BuildAndSend returns.
        const auto length = static_cast<uint32_t>(std::strlen(text));
        result = BuildAndSend(
            engine, CZelBarcode::GetBarcodePrintSize(length), MORVANE_RESULT_UNSUPPORTED,
            [&](uint8_t* buffer, uint32_t* size) { return CZelBarcode::BuildBarcodePrint(buffer, size, text); });
    }
    ReleaseBytes(text);
    return result;
}

int32_t DefineBoxGlyph(CDeviceTest& engine, int32_t fontSelector) {
    if (fontSelector != 0 && fontSelector != 1) return MORVANE_RESULT_UNSUPPORTED;
    const uint16_t fontType = fontSelector == 0 ? engine.fontAType : engine.fontBType;
    GlyphSize size{};
    // A font type other than 0 and 1 has no glyph: that font is left alone.
    if (!LookUpGlyphSize(engine.paperWidthCode, engine.widthMode, fontType, fontSelector, &size)) {
        return MORVANE_RESULT_SUCCESS;
    }

    uint8_t area[kGlyphWorkArea] = {};
    DrawBoxGlyph(size, area);
    // The glyph only points at the local area. That holds because the build runs inside this call,
    // before the area goes out of scope.
    const UserCharGlyph glyph{static_cast<uint8_t>((size.height + 7u) / 8u), size.width, area};

    // The glyph is loaded while its own font is selected.
    const int32_t selected = SelectFont(engine, fontSelector);
    if (selected != MORVANE_RESULT_SUCCESS) return selected;
    return BuildAndSend(engine, CZelPRNCtrl::GetUserCharSize(static_cast<uint32_t>(glyph.heightBytes) * glyph.width),
                        MORVANE_RESULT_UNSUPPORTED, [&](uint8_t* buffer, uint32_t* size) {
                            return CZelPRNCtrl::BuildUserCharDefine(buffer, size, &glyph);
                        });
}

int32_t PrintBoxRowsBlock(CDeviceTest& engine) {
    // Both fonts get their glyph before the set is switched on. A font without a glyph counts as
    // success here, so the rows are still printed.
    int32_t result = DefineBoxGlyph(engine, 0);
    if (result == MORVANE_RESULT_SUCCESS) result = DefineBoxGlyph(engine, 1);
    if (result == MORVANE_RESULT_SUCCESS) result = SendControlCommand(engine, CZelPRNCtrl::kUserCharSetOn);
    if (result != MORVANE_RESULT_SUCCESS) return result;

    auto* row = static_cast<uint8_t*>(AllocateBytes(RowBufferSize(engine)));
    if (row == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;

    // While the set is on, each space prints the glyph of the selected font.
    struct FontRows {
        int32_t selector;
        uint32_t columns;
    };
    const FontRows fonts[] = {{1, engine.fontBColumns}, {0, engine.fontAColumns}};
    for (const FontRows& font : fonts) {
        result = SelectFont(engine, font.selector);
        if (result != MORVANE_RESULT_SUCCESS) break;
        // The buffer is refilled for each font because SendRow has put a line feed behind the
        // previous row. With 31 columns for font B and 42 for font A, the byte at index 31 would
        // otherwise break the font A row.
        std::memset(row, kSpace, font.columns);
        // With a null source the spaces already in the buffer are sent, and they are still there
        // for the second row.
        result = SendRow(engine, row, nullptr, font.columns);
        if (result == MORVANE_RESULT_SUCCESS) result = SendRow(engine, row, nullptr, font.columns);
        if (result != MORVANE_RESULT_SUCCESS) break;
    }
    ReleaseBytes(row);
    if (result != MORVANE_RESULT_SUCCESS) return result;
    return SendControlCommand(engine, CZelPRNCtrl::kUserCharSetOff);
}

int32_t PrintRasterBlock(CDeviceTest& engine) {
    const int32_t widthDots = DotsPerLine(engine.paperWidthCode, engine.widthMode);
    // An unknown paper width code stops here, before anything is sent.
    if (widthDots == 0) return MORVANE_RESULT_UNSUPPORTED;
    return BuildAndSend(
        engine, CZelNVGraphic::GetRasterBandSize(widthDots), MORVANE_RESULT_UNSUPPORTED,
        [&](uint8_t* buffer, uint32_t* size) { return CZelNVGraphic::BuildRasterBand(buffer, size, widthDots); });
}

int32_t PrintCharacterRowsBlock(CDeviceTest& engine) {
    // The extra byte matters for the source as well: the second row starts at source + 1 and reads
    // up to index `columns`.
    const uint32_t size = RowBufferSize(engine);
    auto* row = static_cast<uint8_t*>(AllocateBytes(size));
    if (row == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
    auto* source = static_cast<uint8_t*>(AllocateBytes(size));
    if (source == nullptr) {
        ReleaseBytes(row);
        return MORVANE_RESULT_OUT_OF_MEMORY;
    }
    // The limit keeps the codes from passing FE: 20 + 222 is FE in the last place. With 71
    // columns, size is 72 and the codes run from 20 to 67; the first row ends at 66 and the second
    // at 67.
    const uint32_t filled = std::min(size, kCharacterSourceLimit);
    for (uint32_t i = 0; i < filled; ++i) source[i] = static_cast<uint8_t>(kSpace + i);

    struct FontRows {
        int32_t selector;
        uint32_t columns;
    };
    const FontRows fonts[] = {{1, engine.fontBColumns}, {0, engine.fontAColumns}};
    int32_t result = MORVANE_RESULT_SUCCESS;
    for (const FontRows& font : fonts) {
        result = SelectFont(engine, font.selector);
        if (result != MORVANE_RESULT_SUCCESS) break;
        // The second row starts one code later than the first.
        result = SendRow(engine, row, source, font.columns);
        if (result == MORVANE_RESULT_SUCCESS) result = SendRow(engine, row, source + 1, font.columns);
        if (result != MORVANE_RESULT_SUCCESS) break;
    }
    ReleaseBytes(source);
    ReleaseBytes(row);
    return result;
}

}  // namespace morvane
