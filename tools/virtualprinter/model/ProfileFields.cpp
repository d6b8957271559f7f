/*
 * Parses KEY=VALUE settings against one table of fields and writes them into a profile.
 * ParseProfileSetting finds the row whose form fits the key, checks the value by the row's shape
 * and stores the result with a pointer to the profile member it is meant for. ApplySetting then
 * only assigns, so a parsed setting can be applied to several profiles without being checked
 * again. The help text and InfoField read the same table, so a new text field needs just a new
 * row.
 */
#include "virtualprinter/model/ProfileFields.h"

#include <array>
#include <charconv>
#include <cmath>

#include "common/ChoiceList.h"

namespace morvane::vp {
namespace {

// The order must follow KanjiSystem, because a word's place is cast to the enum when it is
// applied: "korean" is at place 3 and becomes KanjiSystem::Korean.
constexpr std::string_view kKanjiWords[] = {"japanese", "simplified-chinese", "traditional-chinese", "korean"};

// clang-format off
constexpr std::array<ProfileField, 11> kFields{{
    {FieldShape::kNumbered, "a setting number (3=6)", nullptr, 0},
    {FieldShape::kText, "maker", &PrinterProfile::makerName, 'B'},
    {FieldShape::kText, "serial", &PrinterProfile::serial, 'D'},
    {FieldShape::kText, "name", &PrinterProfile::printerName, 0},
    {FieldShape::kText, "model", &PrinterProfile::model, 'C'},
    {FieldShape::kText, "firmware", &PrinterProfile::firmware, 'A'},
    {FieldShape::kText, "marked", &PrinterProfile::markedText, 0},
    {FieldShape::kInfo, "info.X", nullptr, 0},
    {FieldShape::kSeconds, "drawer.close", nullptr, 0, " (seconds after a kick, default 2, or never)",
     &PrinterProfile::drawerCloseMillis},
    {FieldShape::kPresence, "drawer", nullptr, 0, " (none: no drawer sensor)", nullptr, &PrinterProfile::drawerSensor,
     "sensor"},
    {.shape = FieldShape::kChoice, .key = "kanji", .text = nullptr, .infoId = 0,
     .hint = " (the two-byte characters of FS &: japanese, simplified-chinese, traditional-chinese or korean)",
     .choice = &PrinterProfile::kanji, .choices = kKanjiWords},
}};
// clang-format on

constexpr double kMaxSeconds = 3600;

// The whole text must be decimal digits: from_chars skips no spaces and takes no sign here, and
// "3x" fails because parsing stops before the end. A number too large for the type fails through
// the error code. On failure *value is left alone.
bool ParseNumber(std::string_view text, unsigned long maximum, unsigned long* value) {
    if (text.empty()) return false;
    unsigned long parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, 10);
    if (error != std::errc() || end != text.data() + text.size() || parsed > maximum) return false;
    *value = parsed;
    return true;
}

// Seconds from 0 to an hour as milliseconds, or null for "never".
bool ParseMillis(std::string_view text, std::optional<uint32_t>* millis) {
    if (text == "never") {
        millis->reset();
        return true;
    }
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The test is written as !(seconds >= 0) so that it also rejects NaN, which from_chars can
    // parse; infinity fails the upper limit. An accepted time is rounded up, so 0.0004 seconds
    // becomes 1 ms and not 0.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(seconds >= 0) ||
        seconds > kMaxSeconds) {
        return false;
    }
    *millis = uint32_t(std::ceil(seconds * 1000));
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
    case FieldShape::kText:
    case FieldShape::kSeconds:
    case FieldShape::kPresence:
    case FieldShape::kChoice: return key == field.key;
    case FieldShape::kInfo:
        // The key must be as long as "info.X" and share its first five characters, so "info.D"
        // fits while "info." and "info.DD" do not. The last character may be anything.
        return key.size() == field.key.size() && key.substr(0, key.size() - 1) == field.key.substr(0, key.size() - 1);
    }
    return false;
}

}  // namespace

std::span<const ProfileField> ProfileFields() { return kFields; }

std::string ProfileFieldList() {
    std::vector<std::string> keys;
    for (const ProfileField& field : kFields) keys.push_back(std::string(field.key) + std::string(field.hint));
    return tool::ChoiceList(keys);
}

TextField InfoField(uint8_t id) {
    for (const ProfileField& field : kFields) {
        // An infoId of 0 marks a row without an id, so it is excluded first; otherwise id 0 would
        // match such a row.
        if (field.infoId != 0 && field.infoId == id) return field.text;
    }
    return nullptr;
}

bool ParseProfileSetting(std::string_view keyValue, ProfileSetting* setting, std::string* error) {
    // The first equals sign splits the text, so a value may contain more of them: "name=a=b" sets
    // the name to "a=b". "name=" is accepted with an empty value, while "=x" is refused for its
    // missing key.
    const size_t equals = keyValue.find('=');
    if (equals == std::string_view::npos || equals == 0) {
        SetError(error, "expected key=value, got '" + tool::Excerpt(keyValue) + "'");
        return false;
    }
    const std::string_view key = keyValue.substr(0, equals);
    const std::string value(keyValue.substr(equals + 1));
    for (const ProfileField& field : kFields) {
        unsigned long number = 0;
        if (!Matches(field, key, &number)) continue;
        // Filled locally and moved out only at the end, so a refused value leaves the caller's
        // *setting as it was.
        ProfileSetting parsed;
        parsed.shape = field.shape;
        parsed.value = value;
        switch (field.shape) {
        case FieldShape::kNumbered: {
            unsigned long settingValue = 0;
            if (!ParseNumber(value, 65535, &settingValue)) {
                SetError(error, "setting " + tool::Excerpt(key) + " needs a value from 0 to 65535, got '" +
                                    tool::Excerpt(value) + "'");
                return false;
            }
            // Neither cast loses anything: Matches let the key through only up to 255, and the
            // value was checked against 65535.
            parsed.id = uint8_t(number);
            parsed.number = uint16_t(settingValue);
            break;
        }
        case FieldShape::kText: parsed.text = field.text; break;
        case FieldShape::kInfo:
            // The ids with a field of their own set that field, so that
            // info.D and serial cannot disagree.
            parsed.id = uint8_t(key.back());
            parsed.text = InfoField(parsed.id);
            // An id without a named field keeps the shape kInfo and goes to infoTexts:
            // "info.Z=abc" is stored under 'Z'. An entry stored there for 'D' would stay hidden,
            // since InfoText looks at the named field first.
            if (parsed.text != nullptr) parsed.shape = FieldShape::kText;
            break;
        case FieldShape::kSeconds:
            if (!ParseMillis(value, &parsed.milliseconds)) {
                SetError(error, std::string(key) + " needs seconds from 0 to 3600 or never, got '" + value + "'");
                return false;
            }
            parsed.millis = field.millis;
            break;
        case FieldShape::kPresence:
            if (value != "none" && value != field.presentWord) {
                SetError(error, std::string(key) + " needs none or " + std::string(field.presentWord) + ", got '" +
                                    value + "'");
                return false;
            }
            parsed.present = field.present;
            parsed.isPresent = value != "none";
            break;
        case FieldShape::kChoice: {
            size_t place = 0;
            while (place < field.choices.size() && field.choices[place] != value) ++place;
            // Reaching the end means that no word matched; the comparison is exact, including
            // case.
            if (place == field.choices.size()) {
                std::vector<std::string> words(field.choices.begin(), field.choices.end());
                SetError(error, std::string(key) + " needs " + tool::ChoiceList(words) + ", got '" +
                                    tool::Excerpt(value) + "'");
                return false;
            }
            parsed.choice = field.choice;
            parsed.chosen = uint8_t(place);
            break;
        }
        }
        *setting = std::move(parsed);
        return true;
    }
    SetError(error, "unknown profile key '" + tool::Excerpt(key) + "' (" + ProfileFieldList() + ")");
    return false;
}

// Expects a setting that ParseProfileSetting filled. The shape decides which member pointer is
// used, and a setting given a shape by hand would still have that pointer null.
void ApplySetting(PrinterProfile& profile, const ProfileSetting& setting) {
    switch (setting.shape) {
    case FieldShape::kNumbered: profile.settings[setting.id] = setting.number; break;
    case FieldShape::kText: profile.*setting.text = setting.value; break;
    case FieldShape::kInfo: profile.infoTexts[setting.id] = setting.value; break;
    // A null time is assigned as well: it replaces the default and means the drawer stays open
    // after a kick.
    case FieldShape::kSeconds: profile.*setting.millis = setting.milliseconds; break;
    case FieldShape::kPresence: profile.*setting.present = setting.isPresent; break;
    case FieldShape::kChoice: profile.*setting.choice = KanjiSystem(setting.chosen); break;
    }
}

// A refused text leaves the profile unchanged. When a key is given repeatedly, the last one
// applied wins.
bool ApplyProfileSetting(PrinterProfile& profile, std::string_view keyValue, std::string* error) {
    ProfileSetting setting;
    if (!ParseProfileSetting(keyValue, &setting, error)) return false;
    ApplySetting(profile, setting);
    return true;
}

}  // namespace morvane::vp
