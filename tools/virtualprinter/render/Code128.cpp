/*
 * Encodes CODE128 in two stages: parts become symbol values, and values become bar and space
 * widths. Code128Values follows the code sets and shifts given in the parts, while
 * Code128AutoValues picks the sets itself to keep digits in pairs. Either result begins with a
 * start value and lacks check character and stop, which Code128Elements appends. An empty vector
 * means the input cannot be encoded, or that there was none.
 */
#include "virtualprinter/render/Code128.h"

#include <cstddef>

namespace morvane::vp {
namespace {

// The widths of each value's bar, space, bar, space, bar, space in modules,
// by value; the stop (106) has a seventh, its last bar.
constexpr const char* kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312",  "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211",  "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",  "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113",  "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113",  "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",  "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112",  "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112",  "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113",  "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

// Checked at compile time, so a mistyped width that changes a sum stops the build: "212222" adds
// up to 11. Errors that cancel out within a pattern go unnoticed.
constexpr bool EveryPatternIsElevenModules() {
    for (int value = 0; value < 107; ++value) {
        int modules = 0;
        for (const char* width = kPatterns[value]; *width != '\0'; ++width) modules += *width - '0';
        if (modules != (value == 106 ? 13 : 11)) return false;
    }
    return true;
}
static_assert(EveryPatternIsElevenModules(), "a CODE128 character is 11 modules, the stop 13");

// The same number can be data in another set: 99 switches to set C from A or B, but within C it is
// the digit pair 99.
constexpr int kShift = 98, kCodeC = 99, kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;
constexpr int kFnc1 = 102;

// CODE A is 101 and CODE B 100 from whichever set they are sent in.
int CodeTo(char to) {
    if (to == 'C') return kCodeC;
    return to == 'A' ? 101 : 100;
}

int StartOf(char set) { return set == 'A' ? kStartA : set == 'B' ? kStartB : kStartC; }

// FNC1 to FNC4 in sets A and B; set C has FNC1 only.
int FunctionValue(char set, int function) {
    switch (function) {
    case 1: return kFnc1;
    case 2: return 97;
    case 3: return 96;
    // FNC4 shares its value with the switch to the set already in use, 101 in A and 100 in B.
    default: return set == 'A' ? 101 : 100;
    }
}

// -1 when the byte is not in the set.
int CharacterValue(char set, uint8_t c) {
    // In set C the byte is already a pair's number, 0 to 99, not an ASCII digit.
    if (set == 'C') return c <= 99 ? c : -1;
    // Control characters follow the printable ones: 0D becomes 77, while 'A' is 33 in both A and
    // B.
    if (set == 'A') return c < 0x20 ? c + 64 : c <= 0x5F ? c - 0x20 : -1;
    return c >= 0x20 && c <= 0x7F ? c - 0x20 : -1;
}

bool IsDigit(const Code128Part& part) {
    return part.kind == Code128Part::Kind::Character && part.value >= '0' && part.value <= '9';
}

// Digits in a row from `at`.
size_t DigitRun(const std::vector<Code128Part>& parts, size_t at) {
    size_t run = 0;
    while (at + run < parts.size() && IsDigit(parts[at + run])) ++run;
    return run;
}

// Set A for a control character met before any lower-case one.
char TextSet(const std::vector<Code128Part>& parts, size_t at) {
    for (; at < parts.size(); ++at) {
        // Functions say nothing about the set, nor do characters 20-5F, which A and B both hold.
        if (parts[at].kind != Code128Part::Kind::Character) continue;
        if (parts[at].value < 0x20) return 'A';
        if (parts[at].value >= 0x60) return 'B';
    }
    return 'B';
}

}  // namespace

std::vector<int> Code128Values(const std::vector<Code128Part>& parts) {
    std::vector<int> values;
    char set = 0;
    bool shifted = false;
    for (const Code128Part& part : parts) {
        switch (part.kind) {
        case Code128Part::Kind::CodeSet:
            // The first code set becomes the start character, later ones a switch.
            values.push_back(set == 0 ? StartOf(char(part.value)) : CodeTo(char(part.value)));
            set = char(part.value);
            break;
        case Code128Part::Kind::Shift:
            if (set != 'A' && set != 'B') return {};
            values.push_back(kShift);
            shifted = true;
            break;
        case Code128Part::Kind::Function:
            if (set == 0 || (set == 'C' && part.value != 1)) return {};
            values.push_back(FunctionValue(shifted ? (set == 'A' ? 'B' : 'A') : set, part.value));
            break;
        case Code128Part::Kind::Character: {
            if (set == 0) return {};
            // A shift lends the other set to one character: in set B, a shift and 0D give 98 and
            // 77, and the next character is read in B again.
            const int value = CharacterValue(shifted ? (set == 'A' ? 'B' : 'A') : set, part.value);
            if (value < 0) return {};
            values.push_back(value);
            shifted = false;
            break;
        }
        }
    }
    return values;
}

std::vector<int> Code128AutoValues(const std::vector<Code128Part>& parts) {
    std::vector<int> values;
    char set = 0;
    // Does nothing when the set is already current; sending its switch value there would read as
    // FNC4.
    const auto enter = [&](char next) {
        if (next == set) return;
        values.push_back(set == 0 ? StartOf(next) : CodeTo(next));
        set = next;
    };
    size_t at = 0;
    while (at < parts.size()) {
        const Code128Part& part = parts[at];
        const size_t run = DigitRun(parts, at);
        // Four digits or more go in pairs; a whole symbol of two as well. An
        // odd run leaves its first digit to the set before it.
        if (run >= 4 || (run == 2 && at == 0 && parts.size() == 2) || (set == 'C' && run >= 2)) {
            // "12345" starts in B with '1' and then pairs the rest: 104, 17, 99, 23, 45. Already
            // in C, the pairs come first and the leftover digit leaves C further down.
            if (run % 2 == 1 && set != 'C') {
                enter(set == 0 ? TextSet(parts, at) : set);
                values.push_back(CharacterValue(set, part.value));
                ++at;
                continue;
            }
            enter('C');
            values.push_back((parts[at].value - '0') * 10 + (parts[at + 1].value - '0'));
            at += 2;
            continue;
        }
        if (part.kind == Code128Part::Kind::Function) {
            // A leading function still needs a start before it: FNC1 and four digits begin with
            // 105, 102 and stay in C for the pairs.
            if (set == 0) enter(DigitRun(parts, at + 1) >= 4 ? 'C' : TextSet(parts, at + 1));
            if (set == 'C' && part.value != 1) enter(TextSet(parts, at + 1));
            values.push_back(FunctionValue(set, part.value));
            ++at;
            continue;
        }
        // Code sets and shifts are refused, as the sets are chosen here.
        if (part.kind != Code128Part::Kind::Character) return {};
        // The current text set is kept as long as it holds the character, which saves switches.
        if (set == 0 || set == 'C' || CharacterValue(set, part.value) < 0) {
            const char wanted = part.value < 0x20 ? 'A' : part.value >= 0x60 ? 'B' : TextSet(parts, at);
            enter(wanted);
        }
        const int value = CharacterValue(set, part.value);
        // Bytes from 80 up are in neither text set and fail the whole symbol.
        if (value < 0) return {};
        values.push_back(value);
        ++at;
    }
    return values;
}

// Returns widths in dots, alternating bar and space and beginning and ending with a bar. No quiet
// zone is included.
std::vector<int> Code128Elements(const std::vector<int>& values, int moduleDots) {
    if (values.empty() || values.front() < kStartA || values.front() > kStartC) return {};
    std::vector<int> elements;
    long long sum = values.front();
    for (size_t i = 0; i < values.size(); ++i) {
        // The stop value is refused as input, since it is appended below; the check also keeps the
        // index inside kPatterns.
        if (values[i] < 0 || values[i] > kStartC) return {};
        // The start counts once and each later value times its position: 104, 33 gives 104 + 1 *
        // 33 = 137, and 137 % 103 makes the check character 34.
        if (i > 0) sum += (long long)(i)*values[i];
        for (const char* width = kPatterns[values[i]]; *width != '\0'; ++width)
            elements.push_back((*width - '0') * moduleDots);
    }
    for (const char* width = kPatterns[sum % 103]; *width != '\0'; ++width)
        elements.push_back((*width - '0') * moduleDots);
    for (const char* width = kPatterns[kStop]; *width != '\0'; ++width) elements.push_back((*width - '0') * moduleDots);
    return elements;
}

}  // namespace morvane::vp
