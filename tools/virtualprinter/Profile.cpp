/*
 * Builds printer profiles from a table of built-in models, changes them through key=value texts,
 * and derives the page geometry from the numbered settings. MakeProfile fills the settings that
 * LayoutOf later reads, so a changed setting affects layouts computed after it. Failures are
 * reported through the return value and an optional error text.
 */
#include "Profile.h"

#include <array>
#include <charconv>
#include <memory>
#include <string_view>

#include "VirtualPrinter.h"

namespace morvane::vp {
namespace {

constexpr uint8_t kPaperWidthSetting = 3;
constexpr uint8_t kWidthModeSetting = 11;
constexpr uint8_t kFontATypeSetting = 111;
constexpr uint8_t kFontBTypeSetting = 112;

constexpr FontCell kLargeCell{12, 24};
constexpr FontCell kSmallCell{9, 17};

struct BuiltinProfile {
    const char* name;
    uint16_t paperWidthCode;
    uint16_t widthMode;
    uint16_t fontAType;
    uint16_t fontBType;
    const char* model;
};

// Font types come as the digit characters, as the printers send them.
constexpr std::array<BuiltinProfile, 5> kBuiltins{{
    {"58mm", 2, 0, 0x30, 0x31, "VP-58"},
    {"58mm-reduced", 2, 1, 0x30, 0x31, "VP-58"},
    {"80mm", 6, 0, 0x30, 0x31, "VP-80"},
    {"80mm-reduced", 6, 1, 0x30, 0x31, "VP-80"},
    {"80mm-wide", 7, 0, 0x30, 0x31, "VP-80W"},
}};
constexpr size_t kDefaultBuiltin = 2;
// Ties the index to its name, so reordering the table stops the build instead of changing the
// default.
static_assert(std::string_view(kBuiltins[kDefaultBuiltin].name) == "80mm");

// Takes the type as a number or as its digit character, 1 or 0x31. Other values, including the 0
// of a missing setting, give the large cell.
FontCell CellOfType(uint16_t type) {
    return (type == 1 || type == 0x31) ? kSmallCell : kLargeCell;
}

// The whole text must be a decimal number within the maximum. Signs, spaces, trailing characters
// as in "3x" and overflow all fail, and value is then left untouched.
bool ParseNumber(std::string_view text, unsigned long maximum, unsigned long* value) {
    if (text.empty()) return false;
    unsigned long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    if (error != std::errc() || end != text.data() + text.size() || parsed > maximum) return false;
    *value = parsed;
    return true;
}

void SetError(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

}  // namespace

// A missing setting reads as 0, so callers cannot tell it from one stored as 0.
uint16_t SettingValue(const PrinterProfile& profile, uint8_t number) {
    const auto found = profile.settings.find(number);
    return found == profile.settings.end() ? 0 : found->second;
}

// The reduced mode replaces the configured font types with a fixed pair, and on the narrow paper
// it makes the small cell font A: 378 / 9 gives 42 columns, against 420 / 12 = 35 in normal mode.
// Code 7 ignores the reduced mode.
PageLayout LayoutOf(const PrinterProfile& profile) {
    const uint16_t code = SettingValue(profile, kPaperWidthSetting);
    const bool reduced = SettingValue(profile, kWidthModeSetting) == 1;
    const FontCell typeA = CellOfType(SettingValue(profile, kFontATypeSetting));
    const FontCell typeB = CellOfType(SettingValue(profile, kFontBTypeSetting));
    switch (code) {
    case 2:
        return reduced ? PageLayout{378, kSmallCell, kLargeCell} : PageLayout{420, typeA, typeB};
    case 7:
        return PageLayout{640, typeA, typeB};
    // Takes code 6 as well as unknown or missing codes, so a profile without settings still gets a
    // layout of 576 dots.
    default:
        return reduced ? PageLayout{546, kLargeCell, kSmallCell} : PageLayout{576, typeA, typeB};
    }
}

// Never returns null: an unknown id gives a shared empty string. Other results point into the
// profile, so they must not outlive it.
const std::string* InfoText(const PrinterProfile& profile, uint8_t id) {
    switch (id) {
    case 'A': return &profile.firmware;
    case 'B': return &profile.makerName;
    case 'C': return &profile.model;
    case 'D': return &profile.serial;
    default: break;
    }
    static const std::string empty;
    const auto found = profile.infoTexts.find(id);
    return found == profile.infoTexts.end() ? &empty : &found->second;
}

std::vector<std::string> BuiltinProfileNames() {
    std::vector<std::string> names;
    for (const BuiltinProfile& builtin : kBuiltins) names.emplace_back(builtin.name);
    return names;
}

// An empty name selects the default and other names must match exactly. An unknown name returns
// null with an error that lists the known ones. Each call makes a new profile, so changing one
// does not affect another.
std::shared_ptr<PrinterProfile> MakeProfile(std::string_view name, std::string* error) {
    if (name.empty()) name = kBuiltins[kDefaultBuiltin].name;
    for (const BuiltinProfile& builtin : kBuiltins) {
        if (name != builtin.name) continue;
        auto profile = std::make_shared<PrinterProfile>();
        profile->profileName = builtin.name;
        profile->settings[kPaperWidthSetting] = builtin.paperWidthCode;
        profile->settings[kWidthModeSetting] = builtin.widthMode;
        profile->settings[kFontATypeSetting] = builtin.fontAType;
        profile->settings[kFontBTypeSetting] = builtin.fontBType;
        profile->model = builtin.model;
        profile->printerName = std::string("Virtual Receipt Printer ") + builtin.name;
        return profile;
    }
    std::string known;
    for (const BuiltinProfile& builtin : kBuiltins) known += std::string(known.empty() ? "" : ", ") + builtin.name;
    SetError(error, "unknown printer profile '" + std::string(name) + "' (known: " + known + ")");
    return nullptr;
}

bool ApplyProfileSetting(PrinterProfile& profile, std::string_view keyValue, std::string* error) {
    // Splits at the first equals sign, so the value may contain more of them: "marked=a=b" stores
    // "a=b". An empty key is refused, while an empty value is accepted for text keys and clears
    // the text.
    const size_t equals = keyValue.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        SetError(error, "expected key=value, got '" + std::string(keyValue) + "'");
        return false;
    }
    const std::string_view key = keyValue.substr(0, equals);
    const std::string value(keyValue.substr(equals + 1));
    unsigned long number = 0;
    // Numeric keys are tried first. A number above 255 does not parse here and ends up as an
    // unknown key. The limits of 255 and 65535 also make the casts below lossless.
    if (ParseNumber(key, 255, &number)) {
        unsigned long setting = 0;
        if (!ParseNumber(value, 65535, &setting)) {
            SetError(error, "setting " + std::string(key) + " needs a value from 0 to 65535, got '" + value + "'");
            return false;
        }
        profile.settings[static_cast<uint8_t>(number)] = static_cast<uint16_t>(setting);
        return true;
    }
    if (key == "maker") { profile.makerName = value; return true; }
    if (key == "serial") { profile.serial = value; return true; }
    if (key == "name") { profile.printerName = value; return true; }
    if (key == "model") { profile.model = value; return true; }
    if (key == "firmware") { profile.firmware = value; return true; }
    if (key == "marked") { profile.markedText = value; return true; }
    // The length check guarantees exactly one character after the dot, which makes key[5] valid.
    if (key.size() == 6 && key.substr(0, 5) == "info.") {
        switch (key[5]) {
        // These four ids go to the fields that InfoText reads for them; an entry in infoTexts
        // under the same id would never be returned. The comparison is case-sensitive, so info.a
        // is stored in infoTexts.
        case 'A': profile.firmware = value; break;
        case 'B': profile.makerName = value; break;
        case 'C': profile.model = value; break;
        case 'D': profile.serial = value; break;
        default: profile.infoTexts[static_cast<uint8_t>(key[5])] = value; break;
        }
        return true;
    }
    SetError(error, "unknown profile key '" + std::string(key) +
                        "' (a setting number, maker, serial, name, model, firmware, marked or info.X)");
    return false;
}

}  // namespace morvane::vp
