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
#include <vector>

#include "virtualprinter/render/Bitmap.h"

namespace morvane::vp {

class CGlyphSource {
public:
    struct Face;

    CGlyphSource();
    // An empty fontPath: no font, boxes. The fallback fonts draw what the
    // font lacks.
    explicit CGlyphSource(std::string fontPath, std::vector<std::string> fallbackPaths = {});
    ~CGlyphSource();
    CGlyphSource(const CGlyphSource&) = delete;
    CGlyphSource& operator=(const CGlyphSource&) = delete;

    // False when no font was found: characters are then drawn as boxes.
    bool HasFont() const;
    const std::string& FontPath() const { return fontPath; }
    // Whether the font or a fallback has the character; one none has is
    // drawn as the font's box.
    bool Covers(char32_t character);
    // A character in a cell of width x height dots; the picture stays valid
    // and unchanged as long as the source lives.
    const CBitmap& Character(char32_t character, int width, int height);

private:
    bool FallbackCharacter(char32_t character, int width, int height, CBitmap& cell);

    std::mutex mutex;
    std::unique_ptr<Face> face;
    std::vector<std::unique_ptr<Face>> fallbacks;
    std::string fontPath;
    std::map<std::tuple<char32_t, int, int>, CBitmap> cache;
};

// The font file the renderer uses: $MORVANE_VP_FONT when set, else the first
// of the usual places of the Debian monospace font; empty when none exists.
std::string FindMonospaceFont();
// The fonts for characters the monospace font lacks, those of
// $MORVANE_VP_FALLBACK_FONTS (paths between colons; empty: none) when set,
// else those of the Debian sans-serif and CJK fonts that are installed.
std::vector<std::string> FindFallbackFonts();

// The one source of the font FindMonospaceFont() names, for the whole
// process: a thousand virtual printers load the font once and draw each
// character once.
std::shared_ptr<CGlyphSource> SharedGlyphSource();

}  // namespace morvane::vp
