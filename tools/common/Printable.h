// Text from outside the program as a terminal shows it: a targets file's
// lines, paths, what a printer or a USB device calls itself. Every text
// output passes such text through Printable, so that no escape sequence in
// it can retitle, recolour or rewrite the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvane::tool {

// `text` with every byte that is no part of well-formed UTF-8, and each
// byte of the characters a terminal obeys or hides (C0, DEL and C1
// controls, line separators, bidirectional overrides, the byte-order mark),
// written as \xNN.
// Backslashes stay as they are: Windows paths read as they were typed, and
// text already escaped is left alone when it passes again.
std::string Printable(std::string_view text);

// The length of the UTF-8 character that starts at `at`, or 0 where no
// well-formed one does (a stray continuation byte, a cut or overlong
// sequence, a surrogate, past U+10FFFF).
size_t Utf8Length(std::string_view text, size_t at);

}  // namespace morvane::tool
