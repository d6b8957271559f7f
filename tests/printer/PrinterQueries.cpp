/*
 * Recognises setting and information queries at the start of a byte buffer and builds the replies
 * to them. MatchQuery sorts the leading bytes into a QueryMatch, and PrinterAnswers::Reply turns
 * that match into reply bytes from the values it holds. Matching consumes nothing: the match's
 * length tells the caller how many bytes the query took. Replies are appended, so what the buffer
 * already holds stays.
 */
#include "printer/PrinterQueries.h"

#include <algorithm>
#include <cstring>

namespace morvane::test {
namespace {

constexpr uint8_t kSettingPrefix[] = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06};
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kInfo = 0x49;

void AppendDecimal(Bytes* out, uint32_t value) {
    // By hand rather than through a string, so that a reply costs no
    // allocation once the buffer has room: the benchmarks count allocations.
    uint8_t digits[10];
    // The do loop runs once even for 0, which gives "0". Digits come lowest first, hence the
    // reversed push; ten places hold the largest value, 4294967295.
    size_t count = 0;
    do {
        digits[count++] = static_cast<uint8_t>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) out->push_back(digits[--count]);
}

}  // namespace

uint32_t PageSettings::Value(uint8_t number) const {
    switch (number) {
    case kPaperWidthSetting: return paperWidthCode;
    case kFontASetting: return fontAType;
    case kFontBSetting: return fontBType;
    case kWidthModeSetting: return widthMode;
    default: return 0;
    }
}

bool IsPageSetting(uint8_t number) {
    return std::find(std::begin(kPageSettings), std::end(kPageSettings), number) != std::end(kPageSettings);
}

Bytes SettingQuery(uint8_t number) {
    Bytes query(std::begin(kSettingPrefix), std::end(kSettingPrefix));
    query.push_back(number);
    return query;
}

QueryMatch MatchQuery(const uint8_t* bytes, size_t count) {
    if (count == 0 || bytes[0] != kGs) return {};
    if (count >= 2 && bytes[1] == kInfo) {
        if (count < 3) return {QueryKind::kPartial, 0, 0};
        return {QueryKind::kInfo, bytes[2], 3};
    }
    // Compares only the bytes present, so 1D 28 45 alone passes here and is reported as partial
    // below, while 1D 28 46 is no query.
    if (std::memcmp(bytes, kSettingPrefix, std::min(count, sizeof kSettingPrefix)) != 0) return {};
    if (count < sizeof kSettingPrefix + 1) return {QueryKind::kPartial, 0, 0};
    return {QueryKind::kSetting, bytes[sizeof kSettingPrefix], sizeof kSettingPrefix + 1};
}

void AppendSettingReply(Bytes* out, uint8_t number, uint32_t value) {
    out->push_back(0x37);
    out->push_back(0x27);
    AppendDecimal(out, number);
    out->push_back(0x1F);
    AppendDecimal(out, value);
    out->push_back(0x00);
}

void AppendInfoReply(Bytes* out, const std::string& text) {
    out->push_back(0x5F);
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0x00);
}

// A kNone or kPartial match also gives false. A setting query is answered whatever its number,
// with the 0 that Value returns for an unknown one.
bool PrinterAnswers::Reply(const QueryMatch& query, Bytes* out) const {
    if (query.kind == QueryKind::kSetting) {
        AppendSettingReply(out, query.code, Value(query.code));
        return true;
    }
    if (query.kind != QueryKind::kInfo || (query.code != kMakerInfo && query.code != kSerialInfo)) return false;
    AppendInfoReply(out, query.code == kMakerInfo ? maker : serial);
    return true;
}

}  // namespace morvane::test
