/*
 * Builds the queries for customized settings and parses the numbered replies to them. BuildCommand
 * takes a command's size from a table derived from the same rows that hold its bytes, checks the
 * capacity, then leaves the writing to WriteRow. For a reply, ParseCustomizedValueReply calls
 * ParseNumberedValue, which finds the header and reads two numbers through ParseDecimal; the
 * position ParseDecimal moves forward shows whether a digit was there at all. Nothing is
 * remembered between query and reply, so the caller must pass the setting number it asked for.
 */
#include "commands/CZelCustumValue.h"

#include <cstring>
#include <limits>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

using commandtable::Bytes;
using commandtable::SizeOnly;

// GS ( E 02 00 06 n: read customized setting n.
constexpr commandtable::CommandRow SettingQuery(int32_t commandId, uint8_t settingNumber) {
    // The 02 00 is the little-endian count of the bytes after it, 06 and the number, which makes 7
    // in all: id 60 gives 1D 28 45 02 00 06 03.
    return Bytes(commandId, 7, {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, settingNumber});
}

constexpr std::array kCustomizedRows{
    SettingQuery(45, 111),
    SettingQuery(46, 112),
    Bytes(40, 8, {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}),
    Bytes(41, 9, {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}),
    SizeOnly(42, 6),
    SettingQuery(47, 8),
    SettingQuery(48, 9),
    SettingQuery(60, 3),
    SettingQuery(61, 5),
    SettingQuery(62, 6),
    SettingQuery(63, 97),
    SettingQuery(70, 101),
    SettingQuery(71, 102),
    SettingQuery(72, 103),
    SettingQuery(73, 104),
    SettingQuery(74, 105),
    SettingQuery(80, 100),
    SettingQuery(85, 10),
    SettingQuery(64, 98),
    SettingQuery(190, 119),
    SettingQuery(191, 120),
    SettingQuery(192, 121),
    SettingQuery(193, 122),
    SettingQuery(194, 123),
    SettingQuery(195, 124),
    SettingQuery(196, 125),
    SettingQuery(197, 126),
    SettingQuery(65, 117),
    SettingQuery(66, 11),
};
static_assert(commandtable::CheckRows(kCustomizedRows));
static_assert(kCustomizedRows.size() == 29);

constexpr auto kCustomizedSizes = commandtable::MakeSizeTable(kCustomizedRows);

constexpr uint8_t kReplyHeaderBytes[] = {0x37, 0x27};  // "7'"
constexpr ReplyHeader kReplyHeader{static_cast<int32_t>(sizeof kReplyHeaderBytes), kReplyHeaderBytes};
constexpr uint8_t kSeparator = 0x1F;
constexpr uint8_t kTerminator = 0x00;
constexpr uint32_t kMaxSettingNumber = 255;
constexpr uint32_t kMaxValue = 65535;

}  // namespace

int32_t CZelCustumValue::BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) {
    if (commandId == 0 || buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    // An id without a row has size 0, which passes the capacity test, so its result comes from
    // WriteRow.
    const uint32_t need = GetCommandSize(commandId);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    return commandtable::WriteRow(commandId, need, kCustomizedRows, buffer, size);
}

uint32_t CZelCustumValue::GetCommandSize(int32_t commandId) {
    return SearchSizeTable(commandId, kCustomizedSizes.data());
}

// For setting 3 the reply 37 27 33 1F 38 30 00 stores 80. *value is written only on success.
int32_t ParseCustomizedValueReply(const uint8_t* reply, int32_t length, uint8_t settingNumber, uint16_t* value) {
    if (reply == nullptr || length == 0 || value == nullptr) {
        return kBuilderMissingArgument;
    }
    NumberedValue parsed{};
    const int32_t code = ParseNumberedValue(&kReplyHeader, reply, length, &parsed);
    if (code != kBuilderSuccess) {
        return code;
    }
    // The range is tested before the number, so a reply wrong in both is malformed.
    if (parsed.value > kMaxValue) {
        return kBuilderMalformedReply;
    }
    if (parsed.number != settingNumber) {
        return kBuilderWrongSetting;
    }
    *value = static_cast<uint16_t>(parsed.value);
    return kBuilderSuccess;
}

int32_t ParseNumberedValue(const ReplyHeader* header, const uint8_t* reply, int32_t length, NumberedValue* out) {
    if (reply == nullptr || length == 0 || header == nullptr || header->bytes == nullptr || out == nullptr) {
        return kBuilderMissingArgument;
    }
    // With the two-byte header, a negative length also ends here.
    if (length < header->length) {
        return kBuilderMalformedReply;
    }
    if (header->length <= 1) {
        return kBuilderUnsupported;
    }
    // Only the first header counts: a malformed tail is not rescued by a later one.
    int32_t start = -1;
    // The bound keeps the comparison inside the reply: with 7 bytes and a header of 2, the last
    // start tried is 5.
    for (int32_t i = 0; i <= length - header->length; ++i) {
        if (std::memcmp(reply + i, header->bytes, static_cast<std::size_t>(header->length)) == 0) {
            start = i;
            break;
        }
    }
    if (start < 0) {
        return kBuilderMalformedReply;
    }

    const int32_t numberStart = start + header->length;
    int32_t numberEnd = numberStart;
    const uint32_t number = ParseDecimal(reply, length, &numberEnd);
    // An unmoved position means no digits. The end is compared with length before the separator is
    // read, since the digits may run up to the last byte.
    if (numberEnd == numberStart || numberEnd >= length || reply[numberEnd] != kSeparator ||
        number > kMaxSettingNumber) {
        return kBuilderMalformedReply;
    }
    // The number is stored before the value is parsed, so a caller may use *out only after
    // success.
    out->number = static_cast<uint8_t>(number);

    const int32_t valueStart = numberEnd + 1;
    int32_t valueEnd = valueStart;
    const uint32_t parsedValue = ParseDecimal(reply, length, &valueEnd);
    // Requiring the NUL inside length rejects a reply cut off in the middle of its value, which
    // would otherwise pass as a smaller number.
    if (valueEnd == valueStart || valueEnd >= length || reply[valueEnd] != kTerminator) {
        return kBuilderMalformedReply;
    }
    out->value = parsedValue;
    return kBuilderSuccess;
}

uint32_t ParseDecimal(const uint8_t* reply, int32_t length, int32_t* position) {
    if (reply == nullptr || position == nullptr || *position < 0) {
        return 0;
    }
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    uint32_t number = 0;
    int32_t at = *position;
    while (at < length && reply[at] >= '0' && reply[at] <= '9') {
        const uint32_t digit = static_cast<uint32_t>(reply[at] - '0');
        // The test runs before the multiplication, so nothing wraps: after 429496729 a digit 5
        // still gives 4294967295, while a 6 saturates.
        number = (number > (kMax - digit) / 10) ? kMax : number * 10 + digit;
        ++at;
    }
    *position = at;
    return number;
}

}  // namespace morvane
