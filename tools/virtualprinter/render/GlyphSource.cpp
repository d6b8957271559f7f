/*
 * Draws a character into a cell of given dots with FreeType and keeps the picture for later calls.
 * Character looks in the cache, then has the main face sized by SizeFor, asks FallbackCharacter
 * when that face lacks the character, and copies the glyph with CopyGlyph; without a usable face
 * it draws a box. The faces, their current sizes and the cache are shared state, so Character and
 * Covers hold the source's mutex throughout. SharedGlyphSource hands out one source for each list
 * of font paths.
 */
#include "virtualprinter/render/GlyphSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>

namespace morvane::vp {
namespace {

constexpr const char* kFontPlaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/local/share/fonts/DejaVuSansMono.ttf",
};

// Fonts for what the monospace font lacks, tried in this order: Hebrew and
// more in the proportional face of the same family, then the CJK faces
// (kanji, kana, hangul).
constexpr const char* kFallbackPlaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",         "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

// Grey levels from this up count as black: thin strokes stay visible.
constexpr int kInkThreshold = 100;

// An outline set in one dot at the sides and two at top and bottom: a 12 x 24 cell gets columns 1
// and 10 and rows 2 and 21. A space, or a cell under 4 x 6 dots, stays blank.
CBitmap BoxCharacter(char32_t character, int width, int height) {
    CBitmap cell(width, height);
    if (character == U' ' || width < 4 || height < 6) return cell;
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

// A font with a FreeType library of its own, so that each face can be torn down alone.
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
    // Keyed by width and height. Entries are not erased and map nodes stay in place, so the
    // pointers SizeFor returns hold as long as the Face.
    std::map<std::pair<int, int>, CellSize> cellSizes;
    // The face goes before the library that made it; FT_Done_Face also frees the size objects in
    // cellSizes.
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// The glyph's grey or mono picture into the cell, its origin at (left, top).
void CopyGlyph(const FT_Bitmap& bitmap, int left, int top, CBitmap& cell) {
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const uint8_t* source = bitmap.buffer + long(row) * bitmap.pitch;
            // A mono picture packs eight dots to a byte, leftmost in the top bit: column 10 is
            // byte 1, mask 0x20.
            const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                 ? (source[column / 8] & (0x80 >> (column % 8))) != 0
                                 : source[column] >= kInkThreshold;
            if (ink) cell.Set(left + int(column), top + int(row));
        }
    }
}

std::string FindMonospaceFont() {
    std::error_code error;
    // A path that is no regular file gives no font at all, without a look at the usual places. An
    // empty variable counts as unset.
    if (const char* chosen = std::getenv("MORVANE_VP_FONT"); chosen != nullptr && *chosen != '\0') {
        return std::filesystem::is_regular_file(chosen, error) ? chosen : "";
    }
    for (const char* place : kFontPlaces) {
        if (std::filesystem::is_regular_file(place, error)) return place;
    }
    return "";
}

std::vector<std::string> FindFallbackFonts() {
    std::vector<std::string> found;
    std::error_code error;
    // Here an empty variable counts as set and gives no fallbacks, unlike MORVANE_VP_FONT.
    if (const char* chosen = std::getenv("MORVANE_VP_FALLBACK_FONTS"); chosen != nullptr) {
        for (std::string_view rest = chosen; !rest.empty();) {
            const size_t end = std::min(rest.find(':'), rest.size());
            const std::string place(rest.substr(0, end));
            if (!place.empty() && std::filesystem::is_regular_file(place, error)) found.push_back(place);
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        return found;
    }
    for (const char* place : kFallbackPlaces) {
        if (std::filesystem::is_regular_file(place, error)) found.push_back(place);
    }
    return found;
}

namespace {

// Null for an empty path or a font FreeType cannot open; what was created by then is freed by the
// Face's destructor.
std::unique_ptr<CGlyphSource::Face> LoadFace(const std::string& path) {
    auto loaded = std::make_unique<CGlyphSource::Face>();
    if (path.empty() || FT_Init_FreeType(&loaded->library) != 0) return nullptr;
    if (FT_New_Face(loaded->library, path.c_str(), 0, &loaded->face) != 0) return nullptr;
    return loaded;
}

}  // namespace

CGlyphSource::CGlyphSource() : CGlyphSource(FindMonospaceFont(), FindFallbackFonts()) {}

// Without the main font the fallbacks are not loaded, and the source draws boxes. A fallback that
// fails to load is left out; the others keep their order.
CGlyphSource::CGlyphSource(std::string path, std::vector<std::string> fallbackPaths) : fontPath(std::move(path)) {
    face = LoadFace(fontPath);
    if (face == nullptr) return;
    for (const std::string& fallbackPath : fallbackPaths) {
        if (auto loaded = LoadFace(fallbackPath)) fallbacks.push_back(std::move(loaded));
    }
}

// Defined here because Face is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
CGlyphSource::~CGlyphSource() = default;

// The variables are read on each call, so a changed setting gives another source while holders
// keep theirs. The static map holds a reference too, so a source outlives its last printer.
std::shared_ptr<CGlyphSource> SharedGlyphSource() {
    static std::mutex mutex;
    static std::map<std::vector<std::string>, std::shared_ptr<CGlyphSource>> sources;
    std::string path = FindMonospaceFont();
    std::vector<std::string> fallbackPaths = FindFallbackFonts();
    std::vector<std::string> key = fallbackPaths;
    key.insert(key.begin(), path);
    // Held while the source is built, so that two threads asking at once do not both load the
    // fonts.
    std::lock_guard lock(mutex);
    std::shared_ptr<CGlyphSource>& source = sources[key];
    if (!source) source = std::make_shared<CGlyphSource>(std::move(path), std::move(fallbackPaths));
    return source;
}

// Searches down from the cell's height in pixels for the first size that fits, then keeps the size
// object with its measures. That size is active on return, which loading a glyph relies on; null
// when FreeType refuses.
const CGlyphSource::Face::CellSize* CGlyphSource::Face::SizeFor(int width, int height) {
    const auto key = std::make_pair(width, height);
    if (const auto found = cellSizes.find(key); found != cellSizes.end()) {
        return FT_Activate_Size(found->second.size) == 0 ? &found->second : nullptr;
    }
    CellSize cell;
    // FT_Set_Pixel_Sizes acts on the face's active size, so the new one is activated first and the
    // sizes of earlier cells stay as they were.
    if (FT_New_Size(face, &cell.size) != 0 || FT_Activate_Size(cell.size) != 0) return nullptr;
    // The largest size whose advance and line height fit the cell.
    int pixels = height;
    for (; pixels > 4; --pixels) {
        if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0) continue;
        const long advance = face->size->metrics.max_advance >> 6;
        // Metrics come in 1/64 of a pixel. The descender is negative, so subtracting it adds the
        // part below the baseline: 19 and -5 give 24.
        const long lineHeight = (face->size->metrics.ascender - face->size->metrics.descender) >> 6;
        if (advance <= width && lineHeight <= height) break;
    }
    // Set once more for a loop that ran down to 4 pixels, a size it does not try itself.
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    cell.ascender = int(face->size->metrics.ascender >> 6);
    cell.lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    cell.advance = int(face->size->metrics.max_advance >> 6);
    return &cellSizes.emplace(key, cell).first->second;
}

bool CGlyphSource::HasFont() const { return face != nullptr; }

bool CGlyphSource::Covers(char32_t character) {
    std::lock_guard lock(mutex);
    if (face == nullptr) return false;
    // Index 0 is the font's missing glyph, so any other index means the character is there.
    if (FT_Get_Char_Index(face->face, FT_ULong(character)) != 0) return true;
    for (const auto& fallback : fallbacks) {
        if (FT_Get_Char_Index(fallback->face, FT_ULong(character)) != 0) return true;
    }
    return false;
}

// A fallback face is sized for the cell's height, then narrower for a glyph
// wider than the cell, and centred in it on the cell's baseline.
bool CGlyphSource::FallbackCharacter(char32_t character, int width, int height, CBitmap& cell) {
    for (const auto& fallback : fallbacks) {
        FT_Face ft = fallback->face;
        if (FT_Get_Char_Index(ft, FT_ULong(character)) == 0) continue;
        int pixels = height;
        for (; pixels > 4; --pixels) {
            if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(pixels)) != 0) continue;
            if (((ft->size->metrics.ascender - ft->size->metrics.descender) >> 6) <= height) break;
        }
        if (FT_Set_Pixel_Sizes(ft, 0, FT_UInt(pixels)) != 0 ||
            FT_Load_Char(ft, FT_ULong(character), FT_LOAD_DEFAULT) != 0) {
            continue;
        }
        const long advance = ft->glyph->advance.x >> 6;
        if (advance > width) {
            // An advance of 20 in a 12-dot cell takes 24 pixels to 24 * 12 / 20 = 14; 4 is the
            // least.
            pixels = std::max(4, int(pixels * width / advance));
            FT_Set_Pixel_Sizes(ft, 0, FT_UInt(pixels));
        }
        // Loaded anew, this time with the picture: the first load was for the advance, and the
        // size may have changed since.
        if (FT_Load_Char(ft, FT_ULong(character), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
        const int lineHeight = int((ft->size->metrics.ascender - ft->size->metrics.descender) >> 6);
        // The spare height is split above and below, and the ascender leads down to the baseline.
        // bitmap_top counts upwards from there, hence the subtraction below.
        const int baseline = (height - lineHeight) / 2 + int(ft->size->metrics.ascender >> 6);
        const int left = (width - int(ft->glyph->advance.x >> 6)) / 2 + ft->glyph->bitmap_left;
        CopyGlyph(ft->glyph->bitmap, left, baseline - ft->glyph->bitmap_top, cell);
        return true;
    }
    return false;
}

const CBitmap& CGlyphSource::Character(char32_t character, int width, int height) {
    std::lock_guard lock(mutex);
    const auto key = std::make_tuple(character, width, height);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    if (face == nullptr) return cache.emplace(key, BoxCharacter(character, width, height)).first->second;

    FT_Face ft = face->face;
    const Face::CellSize* size = face->SizeFor(width, height);
    CBitmap cell(width, height);
    if (size == nullptr) return cache.emplace(key, BoxCharacter(character, width, height)).first->second;
    const int advance = size->advance;
    const int baseline = (height - size->lineHeight) / 2 + size->ascender;

    const bool own = FT_Get_Char_Index(ft, FT_ULong(character)) != 0;
    // A character in no font falls through to the main face, where it loads as glyph 0, the font's
    // own box. If that fails too, the blank cell is cached.
    if ((own || !FallbackCharacter(character, width, height, cell)) && FT_Activate_Size(size->size) == 0 &&
        FT_Load_Char(ft, FT_ULong(character), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        CopyGlyph(ft->glyph->bitmap, (width - advance) / 2 + ft->glyph->bitmap_left, baseline - ft->glyph->bitmap_top,
                  cell);
    }
    return cache.emplace(key, std::move(cell)).first->second;
}

}  // namespace morvane::vp
