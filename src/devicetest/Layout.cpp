#include "devicetest/Layout.h"

namespace morvane {
namespace {

struct ColumnRow {
    uint32_t paperWidthCode;
    bool reduced;
    // Column counts for a font type of 1, and for any other type.
    Columns typeOne;
    Columns otherType;
};

// Under the reduced layout on 58 and 80 mm the counts do not follow the font
// types; on the wide paper the width mode changes nothing.
constexpr ColumnRow kColumnTable[] = {
    {2, false, {46, 46}, {35, 35}}, {2, true, {42, 31}, {42, 31}},  {6, false, {64, 64}, {48, 48}},
    {6, true, {42, 60}, {42, 60}},  {7, false, {71, 71}, {53, 53}}, {7, true, {71, 71}, {53, 53}},
};

struct DotsRow {
    uint32_t paperWidthCode;
    int32_t standard;
    int32_t reduced;
};

constexpr DotsRow kDotsTable[] = {
    {2, 420, 378},
    {6, 576, 546},
    {7, 640, 640},
};

constexpr GlyphSize kLargeGlyph = {12, 24};
constexpr GlyphSize kSmallGlyph = {9, 17};

struct ReducedGlyphRow {
    uint32_t paperWidthCode;
    GlyphSize fontA;
    GlyphSize fontB;
};

// The wide paper has no row: its glyphs follow the font types, as its
// column counts do.
constexpr ReducedGlyphRow kReducedGlyphTable[] = {
    {2, kSmallGlyph, kLargeGlyph},
    {6, kLargeGlyph, kSmallGlyph},
};

bool IsReduced(uint16_t widthMode) { return widthMode == kReducedWidthMode; }

}  // namespace

bool LookUpColumns(uint32_t paperWidthCode, uint16_t widthMode, uint16_t fontAType, uint16_t fontBType, Columns* out) {
    for (const ColumnRow& row : kColumnTable) {
        if (row.paperWidthCode != paperWidthCode || row.reduced != IsReduced(widthMode)) continue;
        out->fontA = fontAType == 1 ? row.typeOne.fontA : row.otherType.fontA;
        out->fontB = fontBType == 1 ? row.typeOne.fontB : row.otherType.fontB;
        return true;
    }
    return false;
}

int32_t DotsPerLine(uint32_t paperWidthCode, uint16_t widthMode) {
    for (const DotsRow& row : kDotsTable) {
        if (row.paperWidthCode == paperWidthCode) return IsReduced(widthMode) ? row.reduced : row.standard;
    }
    return 0;
}

bool LookUpGlyphSize(uint32_t paperWidthCode, uint16_t widthMode, uint16_t fontType, int32_t fontSelector,
                     GlyphSize* out) {
    if (IsReduced(widthMode)) {
        for (const ReducedGlyphRow& row : kReducedGlyphTable) {
            if (row.paperWidthCode != paperWidthCode) continue;
            *out = fontSelector == 0 ? row.fontA : row.fontB;
            return true;
        }
    }
    if (fontType == 0) {
        *out = kLargeGlyph;
        return true;
    }
    if (fontType == 1) {
        *out = kSmallGlyph;
        return true;
    }
    return false;
}

uint16_t ConvertFontType(uint16_t value) {
    if (value == 0x30) return 0;
    if (value == 0x31) return 1;
    return value;
}

}  // namespace morvane
