// How the page is laid out from the printer's paper width code, font types
// and width mode.
#pragma once

#include <cstdint>

namespace morvane {

inline constexpr uint16_t kReducedWidthMode = 1;

struct Columns {
    uint32_t fontA;
    uint32_t fontB;
};

struct GlyphSize {
    uint8_t width;   // W, dot columns
    uint8_t height;  // H, dots
};

// False for a paper width code the page does not know (then -9995).
bool LookUpColumns(uint32_t paperWidthCode, uint16_t widthMode, uint16_t fontAType, uint16_t fontBType, Columns* out);
// 0 for a paper width code without a line width.
int32_t DotsPerLine(uint32_t paperWidthCode, uint16_t widthMode);
// The box glyph of a font (0 = A, 1 = B). Returns false when that font gets
// no glyph (a font type other than 0 and 1).
bool LookUpGlyphSize(uint32_t paperWidthCode, uint16_t widthMode, uint16_t fontType, int32_t fontSelector,
                     GlyphSize* out);

// "0" and "1" as characters mean 0 and 1.
uint16_t ConvertFontType(uint16_t value);

}  // namespace morvane
