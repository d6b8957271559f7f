#include "virtualprinter/render/GlyphSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <map>
#include <utility>
#include <cstdlib>
#include <filesystem>

namespace morvane::vp {
namespace {

constexpr const char* kFontPlaces[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/local/share/fonts/DejaVuSansMono.ttf",
};

// Grey levels from this up count as black: thin strokes stay visible.
constexpr int kInkThreshold = 100;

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
    ~Face() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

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

CGlyphSource::CGlyphSource() : CGlyphSource(FindMonospaceFont()) {}

CGlyphSource::CGlyphSource(std::string path) : fontPath(std::move(path)) {
    if (fontPath.empty()) return;
    auto loaded = std::make_unique<Face>();
    if (FT_Init_FreeType(&loaded->library) != 0) return;
    if (FT_New_Face(loaded->library, fontPath.c_str(), 0, &loaded->face) != 0) return;
    face = std::move(loaded);
}

CGlyphSource::~CGlyphSource() = default;

std::shared_ptr<CGlyphSource> SharedGlyphSource() {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<CGlyphSource>> sources;
    std::string path = FindMonospaceFont();
    std::lock_guard lock(mutex);
    std::shared_ptr<CGlyphSource>& source = sources[path];
    if (!source) source = std::make_shared<CGlyphSource>(std::move(path));
    return source;
}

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
        const long advance = face->size->metrics.max_advance >> 6;
        const long lineHeight = (face->size->metrics.ascender - face->size->metrics.descender) >> 6;
        if (advance <= width && lineHeight <= height) break;
    }
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    cell.ascender = int(face->size->metrics.ascender >> 6);
    cell.lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    cell.advance = int(face->size->metrics.max_advance >> 6);
    return &cellSizes.emplace(key, cell).first->second;
}

bool CGlyphSource::HasFont() const { return face != nullptr; }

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

    if (FT_Load_Char(ft, FT_ULong(character), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
        const FT_Bitmap& bitmap = ft->glyph->bitmap;
        const int left = (width - advance) / 2 + ft->glyph->bitmap_left;
        const int top = baseline - ft->glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const uint8_t* source = bitmap.buffer + long(row) * bitmap.pitch;
                const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (source[column / 8] & (0x80 >> (column % 8))) != 0
                                                                         : source[column] >= kInkThreshold;
                if (ink) cell.Set(left + int(column), top + int(row));
            }
        }
    }
    return cache.emplace(key, std::move(cell)).first->second;
}

}  // namespace morvane::vp
