// Character pictures for the printer's fonts, drawn from a monospace
// TrueType font at the size of a font cell. One source may serve many
// printers on many threads: its cache only grows, under its lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "virtualprinter/render/Bitmap.h"

namespace morvane::vp {

class CGlyphSource {
public:
    CGlyphSource();
    explicit CGlyphSource(std::string fontPath);  // empty: no font, boxes
    ~CGlyphSource();
    CGlyphSource(const CGlyphSource&) = delete;
    CGlyphSource& operator=(const CGlyphSource&) = delete;

    // False when no font was found: characters are then drawn as boxes.
    bool HasFont() const;
    const std::string& FontPath() const { return fontPath; }
    // A character in a cell of width x height dots; the picture stays valid
    // and unchanged as long as the source lives.
    const CBitmap& Character(char32_t character, int width, int height);

private:
    struct Face;
    std::mutex mutex;
    std::unique_ptr<Face> face;
    std::string fontPath;
    std::map<std::tuple<char32_t, int, int>, CBitmap> cache;
};

// The font file the renderer uses: $MORVANE_VP_FONT when set, else the first
// of the usual places of the Debian monospace font; empty when none exists.
std::string FindMonospaceFont();

// The one source of the font FindMonospaceFont() names, for the whole
// process: a thousand virtual printers load the font once and draw each
// character once.
std::shared_ptr<CGlyphSource> SharedGlyphSource();

}  // namespace morvane::vp
