// The fields of a profile a user may set as KEY=VALUE: one table that the
// parser, the command line's help text and the info-text lookup all read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "virtualprinter/model/Profile.h"

namespace morvane::vp {

enum class FieldShape : uint8_t {
    kNumbered,  // KEY is a setting number, VALUE 0 to 65535
    kText,      // KEY names a text of the profile
    kInfo,      // KEY is info.X, the GS I text of id X
    kSeconds,   // KEY names a time of the profile, VALUE seconds from 0 to 3600 or "never"
    kPresence,  // KEY names a part the printer may lack, VALUE "none" or the part's word
    kChoice,    // KEY names a choice of the model, VALUE one of its words
};

using TextField = std::string PrinterProfile::*;
using MillisField = std::optional<uint32_t> PrinterProfile::*;
using PresenceField = bool PrinterProfile::*;
using ChoiceField = KanjiSystem PrinterProfile::*;  // the one choice there is

struct ProfileField {
    FieldShape shape;
    std::string_view key;                            // as the user writes it; for kNumbered and kInfo, how it is shown
    TextField text;                                  // kText only
    uint8_t infoId;                                  // the GS I id answered with this text; 0: none
    std::string_view hint = {};                      // shown after the key in the help
    MillisField millis = nullptr;                    // kSeconds
    PresenceField present = nullptr;                 // kPresence
    std::string_view presentWord = {};               // kPresence: the value that says the part is there
    ChoiceField choice = nullptr;                    // kChoice
    std::span<const std::string_view> choices = {};  // kChoice: the words, in the enum's order
};

std::span<const ProfileField> ProfileFields();
// "a setting number (3=6), maker, ..., or info.X".
std::string ProfileFieldList();
// The text GS I `id` answers with when it is one of the profile's named
// fields (firmware, maker, model, serial); null for the other ids.
TextField InfoField(uint8_t id);

// One KEY=VALUE, checked against the table once and applied later as often
// as needed.
struct ProfileSetting {
    FieldShape shape = FieldShape::kNumbered;
    uint8_t id = 0;                        // the setting number, or the GS I id
    uint16_t number = 0;                   // kNumbered
    TextField text = nullptr;              // kText
    std::string value;                     // kText and kInfo
    MillisField millis = nullptr;          // kSeconds
    std::optional<uint32_t> milliseconds;  // kSeconds: null for "never"
    PresenceField present = nullptr;       // kPresence
    bool isPresent = true;                 // kPresence
    ChoiceField choice = nullptr;          // kChoice
    uint8_t chosen = 0;                    // kChoice: the word's place
};

// False with a message naming the bad key or value.
bool ParseProfileSetting(std::string_view keyValue, ProfileSetting* setting, std::string* error);
void ApplySetting(PrinterProfile& profile, const ProfileSetting& setting);
// key=value, for any field of the table: a setting by number ("3=6"), a
// text ("serial=S1"), "info.X" for the GS I id X.
bool ApplyProfileSetting(PrinterProfile& profile, std::string_view keyValue, std::string* error);

}  // namespace morvane::vp
