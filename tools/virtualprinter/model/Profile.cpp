/*
 * Builds the built-in printer profiles and derives from a profile what the rest of the program
 * asks for: a setting's value, the page layout and the info texts. MakeProfile turns a table row
 * into numbered settings, and LayoutOf later reads those same settings back, so changing a setting
 * on a finished profile changes its layout too. The lookups leave the profile as it is.
 */
#include "virtualprinter/model/Profile.h"

#include <array>
#include <memory>
#include <string_view>

#include "virtualprinter/model/ProfileFields.h"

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
// Ties the index to the name, so that reordering the table cannot silently change the default.
static_assert(std::string_view(kBuiltins[kDefaultBuiltin].name) == "80mm");

// Takes the number 1 or the digit '1' (0x31) for the small cell. Anything else, including the 0 of
// an unlisted setting, gives the large one.
FontCell CellOfType(uint16_t type) { return (type == 1 || type == 0x31) ? kSmallCell : kLargeCell; }

void SetError(std::string* error, std::string message) {
    if (error != nullptr) *error = std::move(message);
}

}  // namespace

uint16_t SettingValue(const PrinterProfile& profile, uint8_t number) {
    const auto found = profile.settings.find(number);
    return found == profile.settings.end() ? 0 : found->second;
}

PageLayout LayoutOf(const PrinterProfile& profile) {
    const uint16_t code = SettingValue(profile, kPaperWidthSetting);
    const bool reduced = SettingValue(profile, kWidthModeSetting) == 1;
    const FontCell typeA = CellOfType(SettingValue(profile, kFontATypeSetting));
    const FontCell typeB = CellOfType(SettingValue(profile, kFontBTypeSetting));
    switch (code) {
    // Reduced mode ignores the font type settings and, on this width, swaps the cells: font A
    // becomes 9 x 17, so 378 dots hold 42 characters, against 35 of 12 dots in 420.
    case 2: return reduced ? PageLayout{378, kSmallCell, kLargeCell} : PageLayout{420, typeA, typeB};
    // This width has no reduced form; the width mode is ignored.
    case 7: return PageLayout{640, typeA, typeB};
    default: return reduced ? PageLayout{546, kLargeCell, kSmallCell} : PageLayout{576, typeA, typeB};
    }
}

// The named fields come first, so an infoTexts entry under one of their ids would not be read. The
// empty text is static because its address outlives the call; other results point into the profile
// and last only as long as it does.
const std::string* InfoText(const PrinterProfile& profile, uint8_t id) {
    if (const TextField field = InfoField(id)) return &(profile.*field);
    static const std::string empty;
    const auto found = profile.infoTexts.find(id);
    return found == profile.infoTexts.end() ? &empty : &found->second;
}

std::vector<std::string> BuiltinProfileNames() {
    std::vector<std::string> names;
    for (const BuiltinProfile& builtin : kBuiltins) names.emplace_back(builtin.name);
    return names;
}

// Each call makes a new object, so a caller can change its profile without touching another's. An
// empty name picks the default; an unknown one returns null with the known names in the message.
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

}  // namespace morvane::vp
