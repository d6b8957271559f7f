// "a, b or c": how the help and the messages list the rows of a table, and
// how a message shows what the user typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/Printable.h"

namespace morvane::tool {

inline std::string ChoiceList(const std::vector<std::string>& choices) {
    std::string list;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
        list += choices[i];
    }
    return list;
}

// The user's text as a message shows it: whole up to 64 bytes, else its
// first 64 (not splitting a UTF-8 character) and "…", so that a huge
// argument cannot make a huge message; Printable, so that it cannot drive
// the terminal either.
inline std::string Excerpt(std::string_view text) {
    constexpr size_t kShown = 64;
    if (text.size() <= kShown) return Printable(text);
    size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return Printable(text.substr(0, cut)) + "\u2026";
}

}  // namespace morvane::tool
