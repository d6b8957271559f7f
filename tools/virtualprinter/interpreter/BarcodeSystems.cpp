/*
 * Decides whether data fits a barcode system and parses the two formats that need more than a
 * character check. CODE128 data becomes a list of characters, functions, set changes and shifts,
 * from which the printed text is rebuilt. GS1 data is read field by field into the same kind of
 * list, with the text made alongside and check digits filled in. Both parsers build a local list
 * and hand it over only on success, so a caller's parts stay as they were on failure.
 */
#include "virtualprinter/interpreter/BarcodeSystems.h"

#include <algorithm>

namespace morvane::vp {
namespace {

bool IsCode39Char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           std::string_view(" $%+-./").find(c) != std::string_view::npos;
}

bool IsCodabarStartStop(char c) { return (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd'); }

bool IsCodabarChar(char c) {
    return (c >= '0' && c <= '9') || IsCodabarStartStop(c) ||
           std::string_view("$+-./:").find(c) != std::string_view::npos;
}

// The cast matters where char is signed: byte 0x80 would be negative and pass the test.
bool Ascii(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

// True for empty data, so callers that need at least one digit test for that themselves.
bool AllDigits(std::string_view data) {
    return std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool LengthIn(std::string_view data, size_t low, size_t high) { return data.size() >= low && data.size() <= high; }

bool Code128Parts(std::string_view data, std::vector<Code128Part>* parts) {
    using Kind = Code128Part::Kind;
    if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C')) return false;
    std::vector<Code128Part> found;
    // 0 matches no code set, so the opening {A, {B or {C always becomes a part, while a later
    // switch to the set already in force adds none.
    char set = 0;
    bool shifted = false;
    size_t characters = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t c = uint8_t(data[i]);
        if (c == '{') {
            if (i + 1 == data.size()) return false;
            const char next = data[++i];
            if (next == 'A' || next == 'B' || next == 'C') {
                if (shifted) return false;
                if (next != set) found.push_back({Kind::CodeSet, uint8_t(next)});
                set = next;
                continue;
            }
            if (next == 'S') {
                // Shift swaps A and B, so it means nothing in set C, and a second shift before a
                // character is refused.
                if (set == 'C' || shifted) return false;
                found.push_back({Kind::Shift, 0});
                shifted = true;
                continue;
            }
            if (next >= '1' && next <= '4') {
                // Set C has FNC1 only.
                if (shifted || (set == 'C' && next != '1')) return false;
                found.push_back({Kind::Function, uint8_t(next - '0')});
                continue;
            }
            // Only {{ gets past here. c is still the brace, which set B takes and sets A and C
            // refuse, as 0x7B lies beyond their ranges.
            if (next != '{') return false;
        }
        // A shift holds for one character: in set B, {S followed by byte 0x0A is checked against
        // set A and passes.
        const char effective = shifted ? (set == 'A' ? 'B' : 'A') : set;
        shifted = false;
        if ((effective == 'C' && c > 99) || (effective == 'A' && c > 0x5F) ||
            (effective == 'B' && (c < 0x20 || c > 0x7F))) {
            return false;
        }
        found.push_back({Kind::Character, c});
        ++characters;
    }
    // Set changes and functions alone make no barcode, and a shift must have a character to act
    // on.
    if (characters == 0 || shifted) return false;
    if (parts != nullptr) *parts = std::move(found);
    return true;
}

std::string Code128Text(const std::vector<Code128Part>& parts) {
    std::string text;
    char set = 0;
    bool shifted = false;
    for (const Code128Part& part : parts) {
        switch (part.kind) {
        case Code128Part::Kind::CodeSet: set = char(part.value); break;
        case Code128Part::Kind::Shift: shifted = true; break;
        case Code128Part::Kind::Function: break;
        case Code128Part::Kind::Character:
            if (set == 'C' && !shifted) {
                // A set C byte stands for two digits, so value 7 prints as 07.
                text.push_back(char('0' + part.value / 10));
                text.push_back(char('0' + part.value % 10));
            } else {
                text.push_back(part.value >= 0x20 && part.value < 0x7F ? char(part.value) : ' ');
            }
            shifted = false;
            break;
        }
    }
    return text;
}

namespace {

// The length of a field, its identifier included, for the identifiers whose
// data has a fixed length, by their first two digits; the others run to
// FNC1 or the end.
struct FixedField {
    const char* start;
    size_t length;
};
constexpr FixedField kFixedFields[] = {
    {"00", 20}, {"01", 16}, {"02", 16}, {"03", 16}, {"04", 18}, {"11", 8},  {"12", 8}, {"13", 8},
    {"14", 8},  {"15", 8},  {"16", 8},  {"17", 8},  {"18", 8},  {"19", 8},  {"20", 4}, {"31", 10},
    {"32", 10}, {"33", 10}, {"34", 10}, {"35", 10}, {"36", 10}, {"41", 16},
};

size_t FixedLength(std::string_view identifier) {
    for (const FixedField& field : kFixedFields) {
        if (identifier.substr(0, 2) == field.start) return field.length;
    }
    return 0;
}

// Where the data of a field with a check digit starts: after AI 00, 01 or 02
// (SSCC and GTIN), or 410 to 417 (GLN); 0 for other fields.
size_t CheckedDataStart(std::string_view identifier) {
    if (identifier.size() >= 2 &&
        (identifier.substr(0, 2) == "00" || identifier.substr(0, 2) == "01" || identifier.substr(0, 2) == "02")) {
        return 2;
    }
    if (identifier.size() >= 3 && identifier.substr(0, 2) == "41" && identifier[2] >= '0' && identifier[2] <= '7')
        return 3;
    return 0;
}

// The GS1 check digit: weights 3 and 1 from the right.
char Gs1CheckDigit(std::string_view digits) {
    int sum = 0;
    for (size_t i = 0; i < digits.size(); ++i) sum += (digits[digits.size() - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    // The outer % 10 turns 10 into 0 when the sum is a multiple of ten. For "12" the sum is 2 * 3
    // + 1 * 1 = 7, which gives 3.
    return char('0' + (10 - sum % 10) % 10);
}

// Leaves out the characters Gs1Parts reads as syntax, so a stray closing parenthesis or brace
// inside a field fails.
bool Gs1Character(char c) { return c > 0x20 && c < 0x7F && c != '{' && c != '(' && c != ')' && c != '*'; }

}  // namespace

// The three pointers must not be null. After a failure text holds what was read so far.
// (10)AB(21)5 gives FNC1, 10AB, FNC1, 215: field 10 has no fixed length, so a separator goes in
// before the next field.
bool Gs1Parts(std::string_view data, std::vector<Code128Part>* parts, std::string* text, std::string* error) {
    using Kind = Code128Part::Kind;
    auto fail = [&](const char* why) {
        *error = why;
        return false;
    };
    std::vector<Code128Part> found{{Kind::Function, 1}};
    text->clear();
    // Each field: its identifier (in parentheses or not), then its data, to
    // the next identifier in parentheses, FNC1, the end, or, for a field of
    // fixed length, its length.
    size_t at = 0;
    while (at < data.size()) {
        // FNC1 after a field of fixed length separates nothing.
        if (data.substr(at, 2) == "{1") {
            // This also drops an FNC1 at the very start, which found already holds.
            at += 2;
            continue;
        }
        std::string field;  // identifier and data, as encoded
        size_t identifierLength = 0;
        if (data[at] == '(') {
            const size_t close = data.find(')', at);
            if (close == std::string_view::npos || close == at + 1)
                return fail("GS1 data with an unclosed parenthesis");
            field = std::string(data.substr(at + 1, close - at - 1));
            if (!AllDigits(field) || field.size() < 2 || field.size() > 4) {
                return fail("GS1 application identifier of other than 2 to 4 digits");
            }
            identifierLength = field.size();
            *text += "(" + field + ")";
            at = close + 1;
        }
        // With no parentheses, the two digits that open the rest of the data settle the length.
        const size_t fixed = FixedLength(identifierLength > 0 ? std::string_view(field) : data.substr(at));
        bool separated = false;
        while (at < data.size() && data[at] != '(') {
            // Characters after a full field start a new one: (01), 14 digits and then 10AB read as
            // fields 01 and 10.
            if (fixed > 0 && field.size() == fixed) break;
            if (data.substr(at, 2) == "{1") {
                at += 2;
                separated = true;
                break;
            }
            if (data[at] == '*') {
                // In parentheses the identifier ends at a known place; without them its length is
                // inferred from the field's digits so far.
                const size_t start = identifierLength > 0 ? identifierLength : CheckedDataStart(field);
                if (start == 0 || (identifierLength > 0 && CheckedDataStart(field) == 0)) {
                    return fail("GS1 check digit placeholder * outside an SSCC, GTIN or GLN field");
                }
                const std::string_view digits = std::string_view(field).substr(start);
                if (!AllDigits(digits) || digits.empty())
                    return fail("GS1 check digit placeholder * after other than digits");
                // The digit is worked out before push_back, which may move the buffer that digits
                // views. (01)1234567890123* has a weighted sum of 109, so 1 is added and the field
                // reaches its 16 characters.
                field.push_back(Gs1CheckDigit(digits));
                text->push_back(field.back());
                ++at;
                continue;
            }
            if (!Gs1Character(data[at])) return fail("GS1 data with a character GS1-128 does not carry");
            field.push_back(data[at]);
            text->push_back(data[at]);
            ++at;
        }
        if (field.size() <= identifierLength) return fail("GS1 field without data");
        if (fixed > 0 && field.size() != fixed) return fail("GS1 field of fixed length cut short");
        for (char c : field) found.push_back({Kind::Character, uint8_t(c)});
        // A field of variable length ends with FNC1 when another follows.
        if ((fixed == 0 || separated) && at < data.size()) found.push_back({Kind::Function, 1});
    }
    if (found.size() == 1) return fail("GS1 data empty");
    // Repeated separators at the end, as in (10)AB{1{1, leave an FNC1 with no field after it.
    if (found.back().kind == Kind::Function) found.pop_back();
    *parts = std::move(found);
    return true;
}

const char* BarcodeSystemName(int m) {
    static constexpr const char* kNames[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR"};
    static constexpr const char* kLengthNames[] = {
        "UPC-A",   "UPC-E",   "EAN13",    "EAN8",          "CODE39",      "ITF",          "CODABAR",     "CODE93",
        "CODE128", "GS1-128", "GS1 omni", "GS1 truncated", "GS1 limited", "GS1 expanded", "CODE128 auto"};
    if (m >= 0 && m <= 6) return kNames[m];
    if (m >= 65 && m <= 79) return kLengthNames[m - 65];
    return "unknown";
}

const char* SymbolName(SymbolKind kind) {
    static constexpr const char* kNames[] = {"PDF417",    "QR code", "MaxiCode",  "GS1 DataBar",
                                             "composite", "Aztec",   "DataMatrix"};
    // The enum value is the index, so the names must keep the order of SymbolKind.
    return kind < SymbolKind::Count ? kNames[size_t(kind)] : "unknown symbol";
}

bool BarcodeDataFits(int m, std::string_view data) {
    // Both numberings share a case: 2 and 67 are EAN13 alike.
    const int system = m >= 65 ? m - 65 : m;
    switch (system) {
    // The shorter length leaves out the check digit and the longer includes it; its value is not
    // checked here.
    case 0: return AllDigits(data) && LengthIn(data, 11, 12);
    case 1: return AllDigits(data) && (LengthIn(data, 6, 8) || LengthIn(data, 11, 12));
    case 2: return AllDigits(data) && LengthIn(data, 12, 13);
    case 3: return AllDigits(data) && LengthIn(data, 7, 8);
    case 4: return !data.empty() && std::all_of(data.begin(), data.end(), IsCode39Char);
    // ITF encodes digits in pairs, so an odd count cannot be drawn.
    case 5: return AllDigits(data) && !data.empty() && data.size() % 2 == 0;
    case 6:
        return data.size() >= 2 && IsCodabarStartStop(data.front()) && IsCodabarStartStop(data.back()) &&
               std::all_of(data.begin(), data.end(), IsCodabarChar);
    case 7: return !data.empty() && Ascii(data);
    case 8: return Code128Parts(data, nullptr);
    case 10:
    case 11:
    case 12: return AllDigits(data) && data.size() == 13;
    // GS1-128 and GS1 expanded get only a character test here; Gs1Parts reads the field structure.
    case 9:
    case 13: return !data.empty() && Ascii(data);
    case 14: return !data.empty();
    default: return false;
    }
}

}  // namespace morvane::vp
