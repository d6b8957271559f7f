/*
 * Describes the profile keys in one table and uses it to recognise, parse and list them. A
 * key=value text first becomes a ProfileSetting, which needs no profile, and ApplySetting then
 * writes it into one. A bad text is therefore refused before a profile is touched.
 */
#include "ProfileFields.h"

#include <array>
#include <charconv>

#include "ChoiceList.h"
#include "VirtualPrinter.h"

namespace morvane::vp {
namespace {

// Each row holds the shape, the key, the profile member for text keys and the info id that shares
// this member, with 0 for none. The keys of the first and last rows are not literal: the first is
// matched by its number and serves as text for the list, the last is a pattern.
constexpr std::array<ProfileField, 8> kFields{{
    {FieldShape::kNumbered, "a setting number (3=6)", nullptr, 0},
    {FieldShape::kText, "maker", &PrinterProfile::makerName, 'B'},
    {FieldShape::kText, "serial", &PrinterProfile::serial, 'D'},
    {FieldShape::kText, "name", &PrinterProfile::printerName, 0},
    {FieldShape::kText, "model", &PrinterProfile::model, 'C'},
    {FieldShape::kText, "firmware", &PrinterProfile::firmware, 'A'},
    {FieldShape::kText, "marked", &PrinterProfile::markedText, 0},
    {FieldShape::kInfo, "info.X", nullptr, 0},
}};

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

// Whether `key` has the form of `field`: info.X stands for "info." and one
// character.
bool Matches(const ProfileField& field, std::string_view key, unsigned long* number) {
    switch (field.shape) {
    case FieldShape::kNumbered: return ParseNumber(key, 255, number);
    case FieldShape::kText: return key == field.key;
    case FieldShape::kInfo:
        // Everything but the last character must match, so "info.D" and "info.x" fit while "info."
        // and "info.DD" do not.
        return key.size() == field.key.size() && key.substr(0, key.size() - 1) == field.key.substr(0, key.size() - 1);
    }
    return false;
}

}  // namespace

std::span<const ProfileField> ProfileFields() { return kFields; }

std::string ProfileFieldList() {
    std::vector<std::string> keys;
    for (const ProfileField& field : kFields) keys.emplace_back(field.key);
    return ChoiceList(keys);
}

// Gives the member that belongs to an info id, or null when the id has none and its text lives in
// infoTexts. Rows with infoId 0 are skipped, so id 0 cannot match them.
TextField InfoField(uint8_t id) {
    for (const ProfileField& field : kFields) {
        if (field.infoId != 0 && field.infoId == id) return field.text;
    }
    return nullptr;
}

// On success setting is overwritten as a whole; on failure it keeps its old content. The first
// matching row decides, and a bad value for it ends the search with an error.
bool ParseProfileSetting(std::string_view keyValue, ProfileSetting* setting, std::string* error) {
    const size_t equals = keyValue.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        SetError(error, "expected key=value, got '" + std::string(keyValue) + "'");
        return false;
    }
    const std::string_view key = keyValue.substr(0, equals);
    const std::string value(keyValue.substr(equals + 1));
    for (const ProfileField& field : kFields) {
        unsigned long number = 0;
        if (!Matches(field, key, &number)) continue;
        ProfileSetting parsed;
        parsed.shape = field.shape;
        parsed.value = value;
        switch (field.shape) {
        case FieldShape::kNumbered: {
            unsigned long settingValue = 0;
            // An empty value fails here, although text keys accept one.
            if (!ParseNumber(value, 65535, &settingValue)) {
                SetError(error, "setting " + std::string(key) + " needs a value from 0 to 65535, got '" + value + "'");
                return false;
            }
            parsed.id = uint8_t(number);
            parsed.number = uint16_t(settingValue);
            break;
        }
        case FieldShape::kText:
            parsed.text = field.text;
            break;
        case FieldShape::kInfo:
            // The ids with a field of their own set that field, so that
            // info.D and serial cannot disagree.
            parsed.id = uint8_t(key.back());
            parsed.text = InfoField(parsed.id);
            // The shape changes with the target: "info.D=123" comes out as a text setting for
            // serial, while "info.X=abc" stays an info setting with id 'X'.
            if (parsed.text != nullptr) parsed.shape = FieldShape::kText;
            break;
        }
        *setting = std::move(parsed);
        return true;
    }
    SetError(error, "unknown profile key '" + std::string(key) + "' (" + ProfileFieldList() + ")");
    return false;
}

// Expects a setting filled in by ParseProfileSetting. For the text shape the member pointer must
// not be null, as it is dereferenced without a check.
void ApplySetting(PrinterProfile& profile, const ProfileSetting& setting) {
    switch (setting.shape) {
    case FieldShape::kNumbered: profile.settings[setting.id] = setting.number; break;
    case FieldShape::kText: profile.*setting.text = setting.value; break;
    case FieldShape::kInfo: profile.infoTexts[setting.id] = setting.value; break;
    }
}

bool ApplyProfileSetting(PrinterProfile& profile, std::string_view keyValue, std::string* error) {
    ProfileSetting setting;
    if (!ParseProfileSetting(keyValue, &setting, error)) return false;
    ApplySetting(profile, setting);
    return true;
}

}  // namespace morvane::vp
