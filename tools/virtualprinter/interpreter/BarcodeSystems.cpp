#include "virtualprinter/interpreter/BarcodeSystems.h"

#include <algorithm>

namespace morvane::vp {
namespace {

bool IsCode39Char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || std::string_view(" $%+-./").find(c) != std::string_view::npos;
}

bool IsCodabarStartStop(char c) { return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd'); }

bool IsCodabarChar(char c) {
    return (c >= '0' && c <= '9') || IsCodabarStartStop(c) || std::string_view("$+-./:").find(c) != std::string_view::npos;
}

bool Ascii(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

bool AllDigits(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool LengthIn(std::string_view data, size_t low, size_t high) { return data.size() >= low && data.size() <= high; }

bool Code128Characters(std::string_view data, std::string* characters) {
    if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C')) return false;
    char set = 0;
    size_t count = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t c = uint8_t(data[i]);
        if (c == '{' && i + 1 < data.size()) {
            const char next = data[++i];
            if (next == 'A' || next == 'B' || next == 'C') set = next;
            else if (next == '{' && ++count > 0 && characters != nullptr) characters->push_back('{');
            else if (next != '{' && std::string_view("S1234").find(next) == std::string_view::npos) return false;
            continue;
        }
        ++count;
        if (set == 'C') {
            if (c > 99) return false;
            if (characters != nullptr) {
                characters->push_back(char('0' + c / 10));
                characters->push_back(char('0' + c % 10));
            }
            continue;
        }
        if ((set == 'A' && c > 0x5F) || (set == 'B' && (c < 0x20 || c > 0x7F))) return false;
        if (characters != nullptr) characters->push_back(char(c));
    }
    return count > 0;
}

const char* BarcodeSystemName(int m) {
    static constexpr const char* kNames[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR"};
    static constexpr const char* kLengthNames[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR",
                                                   "CODE93", "CODE128", "GS1-128", "GS1 omni", "GS1 truncated",
                                                   "GS1 limited", "GS1 expanded", "CODE128 auto"};
    if (m >= 0 && m <= 6) return kNames[m];
    if (m >= 65 && m <= 79) return kLengthNames[m - 65];
    return "unknown";
}

const char* SymbolName(SymbolKind kind) {
    static constexpr const char* kNames[] = {"PDF417", "QR code", "MaxiCode", "GS1 DataBar", "composite", "Aztec",
                                             "DataMatrix"};
    return kind < SymbolKind::Count ? kNames[size_t(kind)] : "unknown symbol";
}

bool BarcodeDataFits(int m, std::string_view data) {
    const int system = m >= 65 ? m - 65 : m;
    switch (system) {
    case 0: return AllDigits(data) && LengthIn(data, 11, 12);
    case 1: return AllDigits(data) && (LengthIn(data, 6, 8) || LengthIn(data, 11, 12));
    case 2: return AllDigits(data) && LengthIn(data, 12, 13);
    case 3: return AllDigits(data) && LengthIn(data, 7, 8);
    case 4: return !data.empty() && std::all_of(data.begin(), data.end(), IsCode39Char);
    case 5: return AllDigits(data) && !data.empty() && data.size() % 2 == 0;
    case 6:
        return data.size() >= 2 && IsCodabarStartStop(data.front()) && IsCodabarStartStop(data.back()) &&
               std::all_of(data.begin(), data.end(), IsCodabarChar);
    case 7: return !data.empty() && Ascii(data);
    case 8: return Code128Characters(data, nullptr);
    case 10:
    case 11:
    case 12: return AllDigits(data) && data.size() == 13;
    case 9:
    case 13: return !data.empty() && Ascii(data);
    case 14: return !data.empty();
    default: return false;
    }
}

}  // namespace morvane::vp
