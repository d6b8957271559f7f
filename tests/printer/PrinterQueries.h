// The queries the test page sends, as a test printer reads them, and the
// replies it gives: the one place the tests, the benchmarks and the Windows
// host test learn the settings' numbers and the reply encodings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "printer/Bytes.h"

namespace morvane::test {

// The settings the page reads, by their number in the printer's command set.
inline constexpr uint8_t kPaperWidthSetting = 3;
inline constexpr uint8_t kWidthModeSetting = 11;
inline constexpr uint8_t kFontASetting = 111;
inline constexpr uint8_t kFontBSetting = 112;
// In the order the page asks for them.
inline constexpr uint8_t kPageSettings[] = {kPaperWidthSetting, kFontASetting, kFontBSetting, kWidthModeSetting};

// The two information requests the page makes.
inline constexpr uint8_t kMakerInfo = 0x42;
inline constexpr uint8_t kSerialInfo = 0x44;

// What a printer holds for the four settings.
struct PageSettings {
    uint32_t paperWidthCode = 6;
    uint32_t fontAType = 0x30;
    uint32_t fontBType = 0x31;
    uint32_t widthMode = 0;

    // The value of setting `number`; 0 for one the page does not read.
    uint32_t Value(uint8_t number) const;
};

bool IsPageSetting(uint8_t number);

// GS ( E 02 00 06 n: the query for setting n.
Bytes SettingQuery(uint8_t number);

enum class QueryKind { kNone, kPartial, kSetting, kInfo };

struct QueryMatch {
    QueryKind kind = QueryKind::kNone;
    uint8_t code = 0;   // the setting's number, or the information request
    size_t length = 0;  // bytes of the query
};

// The query the bytes start with; kPartial when they end inside one.
QueryMatch MatchQuery(const uint8_t* bytes, size_t count);

// 7' n US value NUL, the number and the value in decimal digits.
void AppendSettingReply(Bytes* out, uint8_t number, uint32_t value);
// _ text NUL.
void AppendInfoReply(Bytes* out, const std::string& text);

// What a test printer answers: the four settings, its maker and its serial.
struct PrinterAnswers : PageSettings {
    std::string maker = "Morvane Labs";
    std::string serial = "MV0001";

    // Appends the reply to a whole query; false (and nothing appended) for
    // an information request other than the maker and the serial.
    bool Reply(const QueryMatch& query, Bytes* out) const;
};

}  // namespace morvane::test
