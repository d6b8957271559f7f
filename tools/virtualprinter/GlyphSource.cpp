/*
 * Produces printer characters as black-and-white cells of a requested size, from a monospace font
 * through FreeType or, without a usable font, as plain boxes. The constructor looks for the font
 * once. Character then answers from its cache or asks SizeFor to activate a fitting size, renders
 * the glyph, thresholds it into a cell and caches the result.
 */
#include "GlyphSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <array>
#include <map>
#include <utility>
#include <cstdlib>
#include <filesystem>

namespace morvane::vp {
namespace {

// The printer's default code page above 7F.
constexpr std::array<uint16_t, 128> kUpperCodePage = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// Tried in order; the first regular file wins.
constexpr const char* kFontPlaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/local/share/fonts/DejaVuSansMono.ttf",
};

// Grey levels from this up count as black: thin strokes stay visible.
constexpr int kInkThreshold = 100;

// Codes below 0x80 pass through as they are; 0x82 takes entry 2 of the table, 0x00E9.
uint32_t CodePoint(uint8_t code) { return code < 0x80 ? code : kUpperCodePage[code - 0x80]; }

// The outline keeps a margin inside the cell: for 12 by 24 it covers columns 1 to 10 and rows 2 to
// 21. Spaces and cells too small for an outline stay blank.
CBitmap BoxCharacter(uint8_t code, int width, int height) {
    CBitmap cell(width, height);
    if (code == 0x20 || width < 4 || height < 6) return cell;
    for (int x = 1; x < width - 1; ++x) {
        cell.Set(x, 2);
        cell.Set(x, height - 3);
    }
    for (int y = 2; y < height - 2; ++y) {
        cell.Set(1, y);
        cell.Set(width - 2, y);
    }
    return cell;
}

}  // namespace

struct CGlyphSource::Face {
    // One size object per cell: setting a size runs the font's hinting
    // program, so each size is set once and then only activated.
    struct CellSize {
        FT_Size size = nullptr;
        int ascender = 0;
        int lineHeight = 0;
        int advance = 0;
    };

    const CellSize* SizeFor(int width, int height);

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::map<std::pair<int, int>, CellSize> cellSizes;
    // The face goes before the library that made it, and takes its size objects with it, so
    // CellSize frees nothing itself.
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// A font chosen through the environment is final: if it isn't a regular file the result is empty,
// and the usual places are not searched. An empty variable counts as unset.
std::string FindMonospaceFont() {
    std::error_code error;
    if (const char* chosen = std::getenv("MORVANE_VP_FONT"); chosen != nullptr && *chosen != '\0') {
        return std::filesystem::is_regular_file(chosen, error) ? chosen : "";
    }
    for (const char* place : kFontPlaces) {
        if (std::filesystem::is_regular_file(place, error)) return place;
    }
    return "";
}

CGlyphSource::CGlyphSource() {
    fontPath = FindMonospaceFont();
    if (fontPath.empty()) return;
    // face is set only when every step has worked; on an early return this local releases whatever
    // was opened.
    auto loaded = std::make_unique<Face>();
    if (FT_Init_FreeType(&loaded->library) != 0) return;
    if (FT_New_Face(loaded->library, fontPath.c_str(), 0, &loaded->face) != 0) return;
    face = std::move(loaded);
}

CGlyphSource::~CGlyphSource() = default;

// Leaves the returned size active on the face, which Character relies on when it loads the glyph
// next. Null means that no size could be made or activated.
const CGlyphSource::Face::CellSize* CGlyphSource::Face::SizeFor(int width, int height) {
    const auto key = std::make_pair(width, height);
    if (const auto found = cellSizes.find(key); found != cellSizes.end()) {
        return FT_Activate_Size(found->second.size) == 0 ? &found->second : nullptr;
    }
    CellSize cell;
    if (FT_New_Size(face, &cell.size) != 0 || FT_Activate_Size(cell.size) != 0) return nullptr;
    // The largest size whose advance and line height fit the cell.
    int pixels = height;
    for (; pixels > 4; --pixels) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) continue;
        // FreeType gives these metrics in 1/64 pixel, so the shift yields whole pixels: 768
        // becomes 12.
        const long advance = face->size->metrics.max_advance >> 6;
        const long lineHeight = (face->size->metrics.ascender - face->size->metrics.descender) >> 6;
        if (advance <= width && lineHeight <= height) break;
    }
    // If nothing fitted, the loop ends at 4 without having tried it, so the size is set here.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    cell.ascender = int(face->size->metrics.ascender >> 6);
    cell.lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    cell.advance = int(face->size->metrics.max_advance >> 6);
    // Map entries keep their address when others are added, so the pointer stays valid.
    return &cellSizes.emplace(key, cell).first->second;
}

bool CGlyphSource::HasFont() const { return face != nullptr; }

const CBitmap& CGlyphSource::Character(uint8_t code, int width, int height) {
    const auto key = std::make_tuple(code, width, height);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    if (face == nullptr) return cache.emplace(key, BoxCharacter(code, width, height)).first->second;

    FT_Face ft = face->face;
    const Face::CellSize* size = face->SizeFor(width, height);
    CBitmap cell(width, height);
    if (size == nullptr) return cache.emplace(key, BoxCharacter(code, width, height)).first->second;
    const int advance = size->advance;
    // Centres the line in the cell: height 24, line height 20 and ascender 16 put the baseline at
    // row 2 + 16 = 18.
    const int baseline = (height - size->lineHeight) / 2 + size->ascender;

    // A glyph that fails to load leaves the cell blank, and the blank is cached as well.
    if (FT_Load_Char(ft, CodePoint(code), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        const int left = (width - advance) / 2 + ft->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the
        // subtraction.
        const int top = baseline - ft->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const uint8_t* source = bitmap.buffer + long(row) * bitmap.pitch;
                // Monochrome bitmaps hold eight pixels a byte, leftmost in the highest bit: column
                // 10 is bit 0x20 of byte 1. Otherwise a byte is one pixel's grey level.
                const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (source[column / 8] & (0x80 >> (column % 8))) != 0
                                                                         : source[column] >= kInkThreshold;
                if (ink) cell.Set(left + int(column), top + int(row));
            }
        }
    }
    return cache.emplace(key, std::move(cell)).first->second;
}

}  // namespace morvane::vp
