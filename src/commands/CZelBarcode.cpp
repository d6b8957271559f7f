#include "commands/CZelBarcode.h"

#include <cstring>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

constexpr int32_t kPrintHead = 164;

// Ids 160 to 163 are the four setup commands; only their sum matters.
constexpr SizeEntry kBarcodeSizes[] = {
    {160, 3}, {161, 3}, {162, 3}, {163, 3}, {kPrintHead, 3}, {0, 0},
};

// Module width 2, height 60 dots, HRI font B, HRI below the bars.
constexpr uint8_t kSetupBytes[] = {
    0x1D, 0x77, 0x02,  // GS w
    0x1D, 0x68, 0x3C,  // GS h
    0x1D, 0x66, 0x01,  // GS f
    0x1D, 0x48, 0x02,  // GS H
};
static_assert(sizeof kSetupBytes ==
              commandtable::FindSize(160, kBarcodeSizes) + commandtable::FindSize(161, kBarcodeSizes) +
                  commandtable::FindSize(162, kBarcodeSizes) + commandtable::FindSize(163, kBarcodeSizes));

// GS k, then barcode system 04; the text and its NUL follow.
constexpr uint8_t kPrintHeadBytes[] = {0x1D, 0x6B, 0x04};
static_assert(sizeof kPrintHeadBytes == commandtable::FindSize(kPrintHead, kBarcodeSizes));

}  // namespace

int32_t CZelBarcode::BuildCommand(int32_t, uint8_t*, uint32_t*) { return kBuilderUnsupported; }

uint32_t CZelBarcode::GetCommandSize(int32_t commandId) { return SearchSizeTable(commandId, kBarcodeSizes); }

uint32_t CZelBarcode::GetBarcodeSetupSize() {
    return GetCommandSize(160) + GetCommandSize(161) + GetCommandSize(162) + GetCommandSize(163);
}

int32_t CZelBarcode::BuildBarcodeSetup(uint8_t* buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetBarcodeSetupSize();
    if (need > *size) {
        return kBuilderTooSmall;
    }
    std::memcpy(buffer, kSetupBytes, sizeof kSetupBytes);
    *size = need;
    return kBuilderSuccess;
}

uint32_t CZelBarcode::GetBarcodePrintSize(uint32_t textLength) { return GetCommandSize(kPrintHead) + textLength + 1; }

int32_t CZelBarcode::BuildBarcodePrint(uint8_t* buffer, uint32_t* size, const char* text) {
    if (buffer == nullptr || size == nullptr || text == nullptr) {
        return kBuilderMissingArgument;
    }
    const std::size_t textLength = std::strlen(text);
    // In 64 bits, so that a text near 4 GiB cannot wrap the need below the capacity.
    const uint64_t need = uint64_t{GetCommandSize(kPrintHead)} + textLength + 1;
    if (need > *size) {
        return kBuilderTooSmall;
    }
    std::memcpy(buffer, kPrintHeadBytes, sizeof kPrintHeadBytes);
    std::memcpy(buffer + sizeof kPrintHeadBytes, text, textLength);
    buffer[sizeof kPrintHeadBytes + textLength] = 0x00;
    *size = static_cast<uint32_t>(need);
    return kBuilderSuccess;
}

}  // namespace morvane
