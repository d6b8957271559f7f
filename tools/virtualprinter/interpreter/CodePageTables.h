// The printer's own tables of the code pages where the C library's iconv has
// none or differs: bytes 80 to FF, one character each.
#pragma once

#include <array>
#include <cstdint>

namespace morvane::vp {

using CodePageTable = std::array<char32_t, 128>;

// The whole table of page `page` (ESC t n) when the printer's differs from
// iconv's or iconv has none; null for a page iconv reads as the printer does.
const CodePageTable* PrinterCodePage(int page);
// A byte where the printer's page puts a character iconv's table lacks or
// has elsewhere; 0 for none.
char32_t PrinterCodePageByte(int page, uint8_t byte);

}  // namespace morvane::vp
