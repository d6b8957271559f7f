#include <cstring>

#include "commands/CZelPrinterInformation.h"
#include "devicetest/DeviceTests.h"
#include "devicetest/FormatArea.h"
#include "engine/ResultCodes.h"
#include "platform/LocalTime.h"
#include "platform/Memory.h"

namespace morvane {
namespace {

constexpr char kDateLabel[] = "Date            : ";
constexpr char kTimeLabel[] = "Time            : ";
constexpr char kMakerLabel[] = "Maker name      : ";
constexpr char kPrinterNameLabel[] = "Printer name    : ";
constexpr char kSerialLabel[] = "Serial No       : ";

constexpr uint32_t kNameUnits = MORVANE_PRINTER_NAME_UNITS;

// A name is printed, never obeyed: narrowed, a byte below 20 (hex) would
// reach the printer as a command (the units 041D 0456 0430 give GS V 0, a
// full cut), 7F is a control byte too, and a 0 would end the name early.
char NarrowNameUnit(uint16_t unit) {
    const auto low = static_cast<uint8_t>(unit & 0xFF);
    return low < 0x20 || low == 0x7F ? '?' : static_cast<char>(low);
}

// Room for fontAColumns characters and the line feed.
uint8_t* AllocateLineBuffer(const CDeviceTest& engine) {
    return static_cast<uint8_t*>(AllocateBytes(static_cast<std::size_t>(engine.fontAColumns) + 2));
}

// The printer name narrowed to bytes; the port library may leave the area
// without a terminating 0, so no more than its 260 units are read.
int32_t ReadPrinterName(CDeviceTest& engine, char** narrowed) {
    auto* area = static_cast<uint16_t*>(AllocateBytes(kNameUnits * sizeof(uint16_t)));
    if (area == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
    const PortFunctionTable* table = engine.portTable;
    uint32_t status = MORVANE_PORT_UNUSABLE;
    if (table != nullptr && table->PortReady != nullptr) {
        // What the port library leaves unwritten reads as the end of the name.
        std::memset(area, 0, kNameUnits * sizeof(uint16_t));
        status = table->GetPrinterName(area);
    }
    if (status == MORVANE_PORT_OK) {
        uint32_t units = 0;
        while (units < kNameUnits && area[units] != 0) ++units;
        auto* name = static_cast<char*>(AllocateBytes(units + 1));
        if (name == nullptr) {
            ReleaseBytes(area);
            return MORVANE_RESULT_OUT_OF_MEMORY;
        }
        for (uint32_t i = 0; i < units; ++i) name[i] = NarrowNameUnit(area[i]);
        name[units] = '\0';
        *narrowed = name;
    }
    ReleaseBytes(area);
    return ConvertPortStatus(status);
}

}  // namespace

int32_t SendTextLine(CDeviceTest& engine, uint8_t* lineBuffer, const char* text) {
    std::size_t n = std::strlen(text);
    if (n >= engine.fontAColumns) n = engine.fontAColumns;
    std::memcpy(lineBuffer, text, n);
    lineBuffer[n] = kLineFeed;
    return SendData(engine, lineBuffer, static_cast<uint32_t>(n + 1));
}

int32_t PrintDateTimeBlock(CDeviceTest& engine) {
    uint8_t* lineBuffer = AllocateLineBuffer(engine);
    if (lineBuffer == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;

    // One reading serves both lines, so they show the same moment.
    LocalDateTime now{};
    CurrentLocalDateTime(&now);

    CFormatArea date;
    date.Append(kDateLabel)
        .AppendNumber(now.year, 4)
        .Append("/")
        .AppendNumber(now.month, 2)
        .Append("/")
        .AppendNumber(now.day, 2);
    int32_t result = SendTextLine(engine, lineBuffer, date.Text());
    if (result != MORVANE_RESULT_SUCCESS) {
        ReleaseBytes(lineBuffer);
        return result;
    }
    CFormatArea time;
    time.Append(kTimeLabel)
        .AppendNumber(now.hour, 2)
        .Append(":")
        .AppendNumber(now.minute, 2)
        .Append(":")
        .AppendNumber(now.second, 2);
    result = SendTextLine(engine, lineBuffer, time.Text());
    ReleaseBytes(lineBuffer);
    return result;
}

int32_t PrintIdentityBlock(CDeviceTest& engine) {
    uint8_t* lineBuffer = AllocateLineBuffer(engine);
    if (lineBuffer == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;

    char* text = nullptr;
    int32_t result = QueryPrinterInformation(engine, CZelPrinterInformation::kMakerName, &text);
    if (result == MORVANE_RESULT_SUCCESS) {
        CFormatArea line;
        line.Append(kMakerLabel).Append(text);
        ReleaseBytes(text);
        result = SendTextLine(engine, lineBuffer, line.Text());
    }
    if (result == MORVANE_RESULT_SUCCESS) {
        char* name = nullptr;
        result = ReadPrinterName(engine, &name);
        if (result == MORVANE_RESULT_SUCCESS) {
            CFormatArea line;
            line.Append(kPrinterNameLabel).Append(name);
            ReleaseBytes(name);
            result = SendTextLine(engine, lineBuffer, line.Text());
        }
    }
    if (result == MORVANE_RESULT_SUCCESS) {
        text = nullptr;
        result = QueryPrinterInformation(engine, CZelPrinterInformation::kSerialNumber, &text);
        if (result == MORVANE_RESULT_SUCCESS) {
            CFormatArea line;
            line.Append(kSerialLabel).Append(text[0] == '\0' ? kNoSerial : text);
            ReleaseBytes(text);
            result = SendTextLine(engine, lineBuffer, line.Text());
        }
    }
    ReleaseBytes(lineBuffer);
    return result;
}

}  // namespace morvane
