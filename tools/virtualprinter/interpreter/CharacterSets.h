// The characters the printer's command set names: the code pages of ESC t
// and the international sets of ESC R, one table each. The interpreter
// words them; the renderer decodes bytes with them.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvane::vp {

// "PC850", "WPC1252"; "an undefined page" for a number the printer does not
// define.
std::string_view CodePageName(int page);
std::string_view InternationalSetName(int set);
// The C library's iconv name of page `page`; null for a page the printer
// does not define or iconv does not have.
const char* CodePageIconvName(int page);
// The character an ASCII byte stands for in international set `set`: the
// byte itself in set 0 (USA), in a set the printer does not define and at
// the places the sets leave alone.
char32_t InternationalCharacter(int set, uint8_t byte);

}  // namespace morvane::vp
