#include "common/Printable.h"

#include <array>

namespace morvane::tool {
namespace {

struct LeadRow {
    unsigned char first;  // lead bytes from `first` up to the next row's
    size_t length;        // 0: no character starts with it
    unsigned char secondLow;
    unsigned char secondHigh;
};

// Well-formed UTF-8, by its lead byte: the second byte's range is what
// rules out overlong forms, surrogates and code points past U+10FFFF.
constexpr std::array<LeadRow, 10> kLeads{{
    {.first = 0x00, .length = 1, .secondLow = 0, .secondHigh = 0},
    {.first = 0x80, .length = 0, .secondLow = 0, .secondHigh = 0},
    {.first = 0xC2, .length = 2, .secondLow = 0x80, .secondHigh = 0xBF},
    {.first = 0xE0, .length = 3, .secondLow = 0xA0, .secondHigh = 0xBF},
    {.first = 0xE1, .length = 3, .secondLow = 0x80, .secondHigh = 0xBF},
    {.first = 0xED, .length = 3, .secondLow = 0x80, .secondHigh = 0x9F},
    {.first = 0xEE, .length = 3, .secondLow = 0x80, .secondHigh = 0xBF},
    {.first = 0xF0, .length = 4, .secondLow = 0x90, .secondHigh = 0xBF},
    {.first = 0xF1, .length = 4, .secondLow = 0x80, .secondHigh = 0xBF},
    {.first = 0xF4, .length = 4, .secondLow = 0x80, .secondHigh = 0x8F},
}};
// F1 to F3 share a row; F5 and above start nothing.
constexpr unsigned char kPastLeads = 0xF5;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

struct CodeRange {
    char32_t first;
    char32_t last;
};

// What a terminal obeys rather than shows, and what shows as nothing or
// turns the text around: the controls, the line and paragraph separators,
// the bidirectional overrides and isolates, the byte-order mark.
constexpr std::array<CodeRange, 7> kHidden{{
    {.first = 0x00, .last = 0x1F},
    {.first = 0x7F, .last = 0x9F},
    {.first = 0x2028, .last = 0x2029},
    {.first = 0x202A, .last = 0x202E},
    {.first = 0x2066, .last = 0x2069},
    {.first = 0xFEFF, .last = 0xFEFF},
    {.first = 0xFFF9, .last = 0xFFFB},
}};

// The code point of a well-formed character.
char32_t CodePoint(std::string_view character) {
    static constexpr unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t point = static_cast<unsigned char>(character[0]) & kLeadBits[character.size() - 1];
    for (size_t i = 1; i < character.size(); ++i)
        point = (point << 6) | (static_cast<unsigned char>(character[i]) & 0x3F);
    return point;
}

bool IsHidden(std::string_view character) {
    const char32_t point = CodePoint(character);
    for (const CodeRange& range : kHidden) {
        if (point >= range.first && point <= range.last) return true;
    }
    return false;
}

void AppendEscaped(std::string* out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out->append("\\x");
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0x0F]);
    }
}

}  // namespace

size_t Utf8Length(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= kPastLeads) return 0;
    const LeadRow* row = &kLeads[0];
    for (const LeadRow& candidate : kLeads) {
        if (candidate.first <= lead) row = &candidate;
    }
    if (row->length <= 1) return row->length;
    if (text.size() - at < row->length) return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < row->secondLow || second > row->secondHigh) return 0;
    for (size_t i = 2; i < row->length; ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
    }
    return row->length;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8Length(text, at);
        const std::string_view character = text.substr(at, length == 0 ? 1 : length);
        if (length == 0 || IsHidden(character)) {
            AppendEscaped(&out, character);
        } else {
            out.append(character);
        }
        at += character.size();
    }
    return out;
}

}  // namespace morvane::tool
