#include "InstantPort.h"

#include <cstring>

namespace morvane::bench {
namespace {

thread_local CInstantPort* boundPort = nullptr;

// Any non-null value allows port use.
int portReadyToken = 1;

constexpr uint8_t kSettingQuery[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06};
constexpr char16_t kPrinterName[] = u"Bench printer";
constexpr char kMaker[] = "Morvane Labs";
constexpr char kSerial[] = "MV0001";

}  // namespace

CInstantPort::CInstantPort(const InstantProfile& played) : profile(played) {
    table.PortReady = &portReadyToken;
    table.ReadPort = &InstantPortRead;
    table.WritePort = &InstantPortWrite;
    table.CheckPort = &InstantPortCheck;
    table.GetPrinterName = &InstantPortName;
    previous = boundPort;
    boundPort = this;
}

CInstantPort::~CInstantPort() { boundPort = previous; }

void CInstantPort::ResetCounts() {
    bytesWritten = 0;
    writes = 0;
}

void CInstantPort::PutReplyByte(uint8_t byte) {
    if (replyLength < kReplyCapacity) reply[replyLength++] = byte;
}

void CInstantPort::PutReplyDecimal(uint32_t value) {
    char digits[10];
    uint32_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) PutReplyByte(static_cast<uint8_t>(digits[--count]));
}

void CInstantPort::PutReplyText(const char* text) {
    for (; *text != '\0'; ++text) PutReplyByte(static_cast<uint8_t>(*text));
}

// 7' n US value NUL for a settings query, _ text NUL for maker and serial.
void CInstantPort::Answer(const uint8_t* bytes, uint32_t count) {
    if (count == 7 && std::memcmp(bytes, kSettingQuery, sizeof kSettingQuery) == 0) {
        const uint8_t setting = bytes[6];
        uint32_t value = 0;
        switch (setting) {
        case 3: value = profile.paperWidthCode; break;
        case 111: value = profile.fontAType; break;
        case 112: value = profile.fontBType; break;
        case 11: value = profile.widthMode; break;
        default: break;
        }
        PutReplyByte(0x37);
        PutReplyByte(0x27);
        PutReplyDecimal(setting);
        PutReplyByte(0x1F);
        PutReplyDecimal(value);
        PutReplyByte(0x00);
    } else if (count == 3 && bytes[0] == 0x1D && bytes[1] == 0x49 && (bytes[2] == 0x42 || bytes[2] == 0x44)) {
        PutReplyByte(0x5F);
        PutReplyText(bytes[2] == 0x42 ? kMaker : kSerial);
        PutReplyByte(0x00);
    }
}

uint32_t MORVANE_CALL InstantPortWrite(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t) {
    CInstantPort& port = *boundPort;
    port.bytesWritten += count;
    ++port.writes;
    // Only a query can be short; page data goes by untouched.
    if (count <= 7) port.Answer(bytes, count);
    *accepted = count;
    return MORVANE_PORT_OK;
}

uint32_t MORVANE_CALL InstantPortRead(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t) {
    CInstantPort& port = *boundPort;
    if (port.replyLength == 0) return MORVANE_PORT_NO_DATA;
    const uint32_t take = port.replyLength < capacity ? port.replyLength : capacity;
    std::memcpy(area, port.reply, take);
    std::memmove(port.reply, port.reply + take, port.replyLength - take);
    port.replyLength -= take;
    *received = take;
    return MORVANE_PORT_OK;
}

uint32_t MORVANE_CALL InstantPortCheck() { return MORVANE_PORT_OK; }

uint32_t MORVANE_CALL InstantPortName(uint16_t* name) {
    static_assert(sizeof kPrinterName / sizeof kPrinterName[0] <= MORVANE_PRINTER_NAME_UNITS);
    for (size_t i = 0; i < sizeof kPrinterName / sizeof kPrinterName[0]; ++i) name[i] = kPrinterName[i];
    return MORVANE_PORT_OK;
}

}  // namespace morvane::bench
