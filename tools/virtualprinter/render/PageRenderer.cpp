/*
 * Draws a decoded command stream onto a bitmap of the paper. Handle takes one event with the
 * printer's state: text, bit images and moves build up a line, which PrintLine puts at height y,
 * while raster images, barcodes and symbols flush the line and draw as bands. In page mode lines
 * go to a separate canvas through PlacePageLine, and PrintPage copies it to the paper. Problems
 * are kept as notes. Events must come in stream order, since the line, y and the decoder carry
 * over; Picture and FinalNotes finish a copy, so more events may follow.
 */
#include "virtualprinter/render/PageRenderer.h"

#include <algorithm>

#include "virtualprinter/interpreter/BarcodeSystems.h"
#include "virtualprinter/interpreter/CharacterSets.h"
#include "virtualprinter/interpreter/Format.h"

namespace morvane::vp {
namespace {

constexpr int kCutMarkHeight = 10;
constexpr int kCutDash = 8;
constexpr int kCutGap = 6;
constexpr int kHriGap = 2;
constexpr int kNotesGap = 24;
constexpr int kDefaultTabEvery = 8;  // characters
constexpr int kDefaultSymbolModule = 3;
constexpr int kDefaultPdf417RowHeight = 3;  // times the module width
constexpr FontCell kFontC{9, 17};
constexpr FontCell kKanjiCellA{24, 24};
constexpr FontCell kKanjiCellB{16, 16};

// A dot becomes a block of scaleX x scaleY dots; the plain copy at 1 x 1 spares ordinary text the
// dot loop.
CBitmap Scale(const CBitmap& source, int scaleX, int scaleY) {
    if (scaleX == 1 && scaleY == 1) return source;
    CBitmap scaled(source.Width() * scaleX, source.Height() * scaleY);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) scaled.FillRect(x * scaleX, y * scaleY, scaleX, scaleY);
    return scaled;
}

// 90 degrees clockwise: the left column becomes the top row.
CBitmap RotateClockwise(const CBitmap& source) {
    CBitmap rotated(source.Height(), source.Width());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) rotated.Set(source.Height() - 1 - y, x);
    return rotated;
}

// 90 degrees counter-clockwise: the left column becomes the bottom row.
CBitmap RotateCounterClockwise(const CBitmap& source) {
    CBitmap rotated(source.Height(), source.Width());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) rotated.Set(y, source.Width() - 1 - x);
    return rotated;
}

// Cuts at the right and the bottom; a source smaller than the limits keeps its size, as nothing is
// padded.
CBitmap Cropped(const CBitmap& source, int width, int height) {
    CBitmap cropped(std::min(width, source.Width()), std::min(height, source.Height()));
    cropped.Draw(source, 0, 0);
    return cropped;
}

// The size stays and both axes swap ends: in a 10 x 4 picture dot (0, 0) goes to (9, 3).
CBitmap RotateHalfTurn(const CBitmap& source) {
    CBitmap rotated(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) rotated.Set(source.Width() - 1 - x, source.Height() - 1 - y);
    return rotated;
}

// Slanted by a quarter of the height: the top moves right, the baseline stays.
CBitmap Slant(const CBitmap& source) {
    // The shift grows by one dot every four rows from the bottom: of 24 rows the top one moves 23
    // / 4 = 5 dots and the last four stay.
    CBitmap slanted(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) slanted.Set(x + (source.Height() - 1 - y) / 4, y);
    return slanted;
}

CBitmap Inverted(const CBitmap& source) {
    CBitmap inverted(source.Width(), source.Height());
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (!source.Get(x, y)) inverted.Set(x, y);
    return inverted;
}

// The image's own scale is applied here, so the picture enters the line at its printed size.
CBitmap FromImage(const MonoImage& image) {
    CBitmap picture(int(image.width) * image.scaleX, int(image.height) * image.scaleY);
    for (uint32_t row = 0; row < image.height; ++row)
        for (uint32_t column = 0; column < image.width; ++column)
            if (image.Dot(column, row))
                picture.FillRect(int(column) * image.scaleX, int(row) * image.scaleY, image.scaleX, image.scaleY);
    return picture;
}

// Tells DrawSymbol whether the last encoded grid can serve again. The data comes last, after a
// fixed count of numbers, so it cannot pass for part of the setup. A new field that changes the
// encoding belongs in this key.
std::string SymbolKey(SymbolKind kind, const SymbolSetup& setup) {
    return Format("%d %d %d %d %d %d %d %d:", int(kind), setup.model, setup.moduleSize, setup.errorLevel, setup.columns,
                  setup.rows, setup.rowHeight, setup.truncated ? 1 : 0) +
           setup.data;
}

// East Asian wide characters: kanji, kana, hangul, the full-width forms.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

// page takes its width from layout, and members are built in the order they are declared, so
// layout has to stay declared ahead of page.
CPageRenderer::CPageRenderer(const PrinterProfile& profile)
    : layout(LayoutOf(profile)),
      kanjiSystem(profile.kanji),
      glyphs(SharedGlyphSource()),
      characters(std::make_shared<std::unordered_map<uint64_t, std::shared_ptr<const CBitmap>>>()),
      page(layout.printableDots, 0) {
    // Gives lineArea a width before any line has started, since PrintLine works out a justified
    // position even for an empty line.
    lineArea = layout.printableDots;
    if (!glyphs->HasFont()) AddNote("no monospace font found: characters drawn as boxes");
}

// Spacing and direction are copied because PrintLine gets no state. In page mode the area is
// refreshed before the event, so a line placed by this event already uses the area the state has
// now.
void CPageRenderer::Handle(const CommandEvent& event, const PrintState& state) {
    lineSpacing = state.lineSpacing;
    upsideDownNow = state.upsideDown;
    if (inPage) TakePageArea(state);
    switch (event.kind) {
    case EventKind::Text: AddText(event.data, state); break;
    case EventKind::LineFeed: PrintLine(lineSpacing); break;
    case EventKind::FeedLines:
        // A line feeds at least its own height: with spacing 30 and three lines, a 24-dot line
        // feeds 30 + 60 and a 48-dot one 48 + 60. Zero lines prints the buffer with no feed beyond
        // its height.
        PrintLine(event.value > 0 ? lineSpacing : 0);
        if (event.value > 1) Feed((event.value - 1) * lineSpacing);
        break;
    case EventKind::FeedDots: PrintLine(event.value); break;
    case EventKind::Initialize:
        // Unprinted text and an unprinted page are discarded here; the paper drawn so far and y
        // stay.
        DropLine();
        if (inPage) ClearPage();
        inPage = false;
        break;
    case EventKind::Page: HandlePage(event, state); break;
    case EventKind::LineStart:
        if (event.value == 0)
            DropLine();
        else
            PrintLine(0);
        break;
    case EventKind::Tab: Tab(state); break;
    // A relative move counts from the current column and may be negative; MoveTo checks the sum.
    case EventKind::Position: MoveTo(event.relative ? lineX + event.value : event.value, state); break;
    case EventKind::BitImage:
        // A bit image joins the line like a character, so it can stand beside text and wrap.
        if (!pageFull) AddItem(std::make_shared<const CBitmap>(FromImage(state.image)), state);
        break;
    case EventKind::RasterPrint:
        // The graphics buffer's image is placed by the justification, as GS v 0's is.
        if (state.storedRaster.present)
            PrintBand(state, false, [&] { DrawJustifiedImage(state.storedRaster, state); });
        else
            FlushLine();
        break;
    case EventKind::RasterImage:
        // The band is turned when the event asks for it and the state prints upside down; barcodes
        // and symbols pass false and stay upright in standard mode.
        PrintBand(state, event.followsUpsideDown, [&] { DrawJustifiedImage(state.image, state); });
        break;
    case EventKind::Barcode: PrintBand(state, false, [&] { DrawBarcode(event, state); }); break;
    case EventKind::Symbol: PrintBand(state, false, [&] { DrawSymbol(event, state); }); break;
    case EventKind::Cut:
        // The printer takes no cut while it lays out a page.
        if (inPage) break;
        // The waiting line and the feed come before the mark, so what was printed so far lies
        // above the cut.
        FlushLine();
        Feed(event.value);
        MarkCut(event.partialCut);
        break;
    case EventKind::DrawerKick:
        AddNote(Format("drawer kick: connector %d (pin %d), on %u ms, off %u ms", event.connector,
                       event.connector == 0 ? 2 : 5, event.onMillis, event.offMillis));
        break;
    case EventKind::Truncated:
        AddNote(Format("command cut short at offset %llu", (unsigned long long)event.offset));
        break;
    case EventKind::Unknown: {
        std::string what = event.name;
        if (what == "unknown") {
            what += " command";
            // Up to three bytes go into the note, so unknown commands that start differently get
            // notes of their own while repeats do not.
            for (size_t i = 0; i < event.head.size() && i < 3; ++i) what += Format(" %02X", event.head[i]);
        }
        AddNoteOnce("skipped " + what);
        break;
    }
    case EventKind::Control:
        if (event.notDrawn) AddNoteOnce(event.name + " " + event.detail);
        break;
    default: break;
    }
}

// The line is dropped first, or FinishPage would still print it.
void CPageRenderer::Stop(std::string why) {
    DropLine();
    AddNote(std::move(why));
}

// Length and count are limited because the stream decides how many notes come up; the surplus is
// counted for the last note of FinishPage.
void CPageRenderer::AddNote(std::string note) {
    if (note.size() > kMaxNoteLength) note.resize(kMaxNoteLength);
    if (notes.size() < kMaxNotes) {
        notes.push_back(std::move(note));
    } else {
        ++notesDropped;
    }
}

// Each character no font here has, the first few by name, the rest counted.
void CPageRenderer::NoteMissingGlyph(char32_t character) {
    // With the set full a new character is no longer told from a repeat, so from here on calls are
    // counted, not distinct characters.
    if (missingGlyphs.size() >= kMaxCachedCharacters) {
        ++missingBeyond;
        return;
    }
    // The same character comes back in other styles or after the picture cache was emptied; it
    // counts the first time.
    if (!missingGlyphs.insert(character).second) return;
    if (missingGlyphs.size() <= kNamedMissingGlyphs) {
        AddNote(Format("U+%04X is in no font here: drawn as a box", unsigned(character)));
    }
}

// Compares the full text, before AddNote shortens it. Once notesGiven is full, a new text is
// neither noted nor counted.
void CPageRenderer::AddNoteOnce(std::string note) {
    if (notesGiven.size() >= kMaxNotes * 4 || !notesGiven.insert(note).second) return;
    AddNote(std::move(note));
}

// Fonts 0 and 1 come from the printer's layout; any other number gets the fixed 9 x 17 cell.
FontCell CPageRenderer::CellOf(int font) const { return font == 0 ? layout.fontA : font == 1 ? layout.fontB : kFontC; }

// A character's look: everything of the state that changes its picture.
// User-defined characters are left out, as a definition may change.
uint64_t CPageRenderer::StyleKey(char32_t character, const PrintState& state) {
    // 21 bits hold any Unicode character. The fields below add 26, and CachedCharacter one more
    // for the cell, 48 of 64 in all. Values are masked to their bits, so one that outgrew them
    // would make two looks share a key; a new style that changes the picture needs its own bits
    // here.
    uint64_t key = uint64_t(character) & 0x1FFFFF;
    const auto add = [&key](uint64_t value, int bits) { key = key << bits | (value & ((1u << bits) - 1)); };
    add(uint64_t(state.font), 2);
    add(state.italic, 1);
    // Both thicken the character in the same way in CharacterPicture, so they share a bit.
    add(state.emphasis || state.doubleStrike, 1);
    add(state.rotated, 1);
    add(state.reverse, 1);
    add(uint64_t(state.underline), 2);
    // Multipliers from 1 to 8 fit three bits once 1 is taken off.
    add(uint64_t(state.widthMultiplier - 1), 3);
    add(uint64_t(state.heightMultiplier - 1), 3);
    add(uint64_t(state.charSpacing), 8);
    add(state.kanjiDoubleWidth, 1);
    add(state.kanjiDoubleHeight, 1);
    add(uint64_t(state.kanjiUnderline), 2);
    return key;
}

std::shared_ptr<const CBitmap> CPageRenderer::CachedCharacter(char32_t character, bool wide, const PrintState& state) {
    const bool userDefined = state.userCharsOn && character >= kFirstUserChar && character <= kLastUserChar &&
                             state.glyphs[size_t(state.font)][character - kFirstUserChar].defined;
    // Drawn afresh and kept out of the map. A line keeps the picture it got through its own
    // pointer, even when the character is defined anew before the line prints.
    if (userDefined) return std::make_shared<const CBitmap>(CharacterPicture(character, false, state));
    const uint64_t key = StyleKey(character, state) << 1 | (wide ? 1 : 0);
    if (const auto found = characters->find(key); found != characters->end()) return found->second;
    // The whole map is emptied at the limit. Pictures still waiting in a line survive, because the
    // line shares ownership.
    if (characters->size() >= kMaxCachedCharacters) characters->clear();
    // Passed over without a font, as the constructor's note covers that case.
    if (glyphs->HasFont() && character != kReplacement && !glyphs->Covers(character)) NoteMissingGlyph(character);
    auto picture = std::make_shared<const CBitmap>(CharacterPicture(character, wide, state));
    characters->emplace(key, picture);
    return picture;
}

// Wide characters print from the printer's two-byte font: 24 x 24 dots
// beside font A, 16 x 16 beside the smaller fonts.
CBitmap CPageRenderer::CharacterPicture(char32_t character, bool wide, const PrintState& state) {
    const FontCell cell = !wide ? CellOf(state.font) : state.font == 0 ? kKanjiCellA : kKanjiCellB;
    CBitmap base;
    const UserGlyph* glyph = nullptr;
    if (state.userCharsOn && character >= kFirstUserChar && character <= kLastUserChar) {
        const UserGlyph& candidate = state.glyphs[size_t(state.font)][character - kFirstUserChar];
        if (candidate.defined) glyph = &candidate;
    }
    if (glyph != nullptr) {
        // The glyph brings its own width but gets the cell's full height, so its rows stay level
        // with those of its neighbours.
        base.Resize(glyph->width, cell.height);
        for (int column = 0; column < glyph->width; ++column) {
            for (int k = 0; k < glyph->heightBytes; ++k) {
                // Data runs down one column before the next: with three bytes a column, byte 1 of
                // column 2 is at index 7 and covers rows 8 to 15, top bit uppermost. Bytes past
                // the end of the data count as blank.
                const size_t index = size_t(column) * glyph->heightBytes + size_t(k);
                const uint8_t byte = index < glyph->columns.size() ? glyph->columns[index] : 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (byte & (0x80 >> bit)) base.Set(column, k * 8 + bit);
            }
        }
    } else {
        // A copy, as the steps below change it and the source's picture is shared.
        base = glyphs->Character(character, cell.width, cell.height);
    }
    // The order of the steps matters. Slant and thickening come before the turn, so they follow
    // the character; scaling comes after it, so width and height are those on paper; the underline
    // comes after scaling, so its thickness does not grow, and the inversion last, so it takes in
    // spacing and underline.
    if (state.italic) base = Slant(base);
    if (state.emphasis || state.doubleStrike) {
        // From right to left, so a dot just set is not copied again: a stroke grows by one dot
        // instead of running on to the edge.
        for (int row = 0; row < base.Height(); ++row)
            for (int column = base.Width() - 1; column > 0; --column)
                if (base.Get(column - 1, row)) base.Set(column, row);
    }
    if (state.rotated) base = RotateClockwise(base);
    // The two-byte doubling multiplies with the general scale: width 2 with double width makes 4.
    const int doubleWidth = wide && state.kanjiDoubleWidth ? 2 : 1;
    const int doubleHeight = wide && state.kanjiDoubleHeight ? 2 : 1;
    CBitmap scaled = Scale(base, state.widthMultiplier * doubleWidth, state.heightMultiplier * doubleHeight);
    // The gap lies on the right and grows with the width: spacing 2 at triple width adds 6 dots.
    // Being part of the picture, it is underlined and inverted with it.
    if (state.charSpacing > 0) {
        CBitmap spaced(scaled.Width() + state.charSpacing * state.widthMultiplier, scaled.Height());
        spaced.Draw(scaled, 0, 0);
        scaled = std::move(spaced);
    }
    const int underline = wide ? std::max(state.underline, state.kanjiUnderline) : state.underline;
    if (underline > 0 && !state.rotated) scaled.FillRect(0, scaled.Height() - underline, scaled.Width(), underline);
    return state.reverse ? Inverted(scaled) : scaled;
}

void CPageRenderer::AddText(const std::string& text, const PrintState& state) {
    // Past the page's end nothing more can be shown, nor can a page mode
    // page print: the text is counted.
    if (pageFull) {
        textNotDrawn += text.size();
        return;
    }
    for (char byte : text) {
        if (!state.utf8 && uint8_t(byte) >= 0x80 && !decoder.HasPage(state.codePage)) {
            const std::string_view name = CodePageName(state.codePage);
            AddNoteOnce(Format("code page %d (%.*s) not available: drawn as PC437", state.codePage, int(name.size()),
                               name.data()));
        }
        if (state.kanji && !state.utf8) {
            bool twoByte = false;
            const char32_t character =
                decoder.DecodeKanji(uint8_t(byte), kanjiSystem, state.kanjiCode, state.internationalSet, &twoByte);
            if (character == kReplacement) {
                AddNoteOnce(Format("two-byte text with bytes that are no character of %s: drawn as replacement marks",
                                   CCharacterDecoder::KanjiSystemName(kanjiSystem, state.kanjiCode)));
            }
            // A zero from the decoder puts nothing in the line and leaves the column where it is.
            if (character != 0) AddItem(CachedCharacter(character, twoByte, state), state);
            continue;
        }
        const char32_t character = decoder.Decode(uint8_t(byte), state.codePage, state.internationalSet, state.utf8);
        if (character == kReplacement && !state.utf8) {
            const std::string_view name = CodePageName(state.codePage);
            AddNoteOnce(Format("byte %02X has no character in code page %d (%.*s): drawn as a replacement mark",
                               uint8_t(byte), state.codePage, int(name.size()), name.data()));
        }
        // A code page's characters all print in one-byte cells.
        if (character != 0) AddItem(CachedCharacter(character, state.utf8 && IsWide(character), state), state);
    }
}

// At least one dot is left to the right of the margin, which gives AreaWidth a room of 1 or more
// and its clamp a valid range.
int CPageRenderer::AreaLeft(const PrintState& state) const {
    return std::clamp(state.leftMargin, 0, layout.printableDots - 1);
}

// Zero stands for the rest of the paper: a margin of 100 on 576 dots leaves 476, and a wider
// setting is cut to that.
int CPageRenderer::AreaWidth(const PrintState& state) const {
    const int room = layout.printableDots - AreaLeft(state);
    return state.printAreaWidth == 0 ? room : std::clamp(state.printAreaWidth, 1, room);
}

// Content wider than the area starts at its left edge. For a width of 200 in 384 dots, centre
// gives 92 and right 184.
int CPageRenderer::JustifiedX(int width, int area, Justification justification) {
    const int spare = std::max(0, area - width);
    switch (justification) {
    case Justification::Centre: return spare / 2;
    case Justification::Right: return spare;
    case Justification::Left: break;
    }
    return 0;
}

// A line takes its margins, justification and direction from the state in
// which its first character or move came.
void CPageRenderer::StartLine(const PrintState& state) {
    if (lineStarted) return;
    lineStarted = true;
    // Margins do not count in page mode, and PlacePageLine adds the area's origin, so the line
    // starts at 0. Directions 1 and 3 read along the area's height, which then becomes the line's
    // length.
    lineLeft = inPage ? 0 : AreaLeft(state);
    lineArea = inPage ? (pageDirection % 2 == 0 ? pageAreaWidth : pageAreaHeight) : AreaWidth(state);
    lineJustification = state.justification;
    lineUpsideDown = state.upsideDown;
}

// Puts a picture at the current column and prints the line first when it no longer fits: at column
// 372 of 384 a 12-dot character still fits, a 13-dot one wraps.
void CPageRenderer::AddItem(std::shared_ptr<const CBitmap> picture, const PrintState& state) {
    StartLine(state);
    const int width = picture->Width();
    if (width > lineArea) return;  // wider than the line: nothing prints
    if (lineX + width > lineArea) {
        PrintLine(lineSpacing);
        // PrintLine has reset the line, so its margins and area are taken again from the present
        // state.
        StartLine(state);
    }
    // The furthest right end so far, not lineX: a move back to the left must not narrow what is
    // justified.
    lineExtent = std::max(lineExtent, lineX + width);
    line.push_back({std::move(picture), lineX});
    lineX += width;
}

void CPageRenderer::Tab(const PrintState& state) {
    StartLine(state);
    // Stops count in characters of the current font, with spacing and scale, so the same stop lies
    // further right in wide text.
    const int unit = (CellOf(state.font).width + state.charSpacing) * state.widthMultiplier;
    int next = -1;
    if (state.defaultTabs) {
        // The next multiple beyond the column: 12-dot characters put stops 96 dots apart, so
        // column 100 gives (1 + 1) * 96 = 192, and column 96 itself gives 192 as well.
        next = (lineX / (kDefaultTabEvery * unit) + 1) * kDefaultTabEvery * unit;
    } else {
        for (uint8_t stop : state.tabStops) {
            // The first stop past the column is taken, so the nearest one is found when the stops
            // are in rising order.
            if (stop * unit > lineX) {
                next = stop * unit;
                break;
            }
        }
    }
    // With no stop left inside the area the tab does nothing.
    if (next > 0 && next < lineArea) lineX = next;
}

// A position outside the line's area is ignored, as on the printer.
void CPageRenderer::MoveTo(int x, const PrintState& state) {
    StartLine(state);
    if (x >= 0 && x < lineArea) lineX = x;
}

// Margins, justification and direction keep their old values until StartLine overwrites them,
// which clearing lineStarted allows.
void CPageRenderer::DropLine() {
    line.clear();
    lineX = 0;
    lineExtent = 0;
    lineStarted = false;
}

void CPageRenderer::MarkPageFull() {
    if (!pageFull) AddNote(Format("page cut off at %d dots", kMaxPageDots));
    pageFull = true;
}

// Makes room for height dots from y without moving y; drawing code calls it first and moves y
// afterwards. A band that does not fit whole is refused and closes the page, so nothing is drawn
// in part at the end.
bool CPageRenderer::Reserve(int height) {
    if (pageFull || y + height > kMaxPageDots) {
        MarkPageFull();
        return false;
    }
    page.GrowTo(y + height);
    return true;
}

// In standard mode y stops at the page limit and the bitmap does not grow: blank paper is added by
// the next Reserve or by Picture. In page mode the feed moves down the area and leaves the paper
// alone.
void CPageRenderer::Feed(int dots) {
    if (dots <= 0) return;
    if (inPage) {
        pageTop = std::min(pageTop + dots, kMaxPageModeDots);
        return;
    }
    y = std::min(y + dots, kMaxPageDots);
}

// Draws the items with their bottoms level and moves on by the line's height or minimumFeed,
// whichever is more. The line is dropped even when the page has no room for it.
void CPageRenderer::PrintLine(int minimumFeed) {
    if (inPage) return PlacePageLine(true, minimumFeed);
    const bool upsideDown = lineStarted ? lineUpsideDown : upsideDownNow;
    int height = 0;
    for (const LineItem& item : line) height = std::max(height, item.picture->Height());
    const int feed = std::max(minimumFeed, height);
    const int left = lineLeft + JustifiedX(lineExtent, lineArea, lineJustification);
    if (!line.empty() && Reserve(height)) {
        if (upsideDown) {
            // Each line turns on its own; the lines keep the order they came in.
            CBitmap band(layout.printableDots, height);
            // The band spans the whole paper, so the half turn mirrors the line's place too: a
            // left margin shows up on the right.
            for (const LineItem& item : line) band.Draw(*item.picture, left + item.x, height - item.picture->Height());
            page.Draw(RotateHalfTurn(band), 0, y);
        } else {
            for (const LineItem& item : line)
                page.Draw(*item.picture, left + item.x, y + height - item.picture->Height());
        }
    }
    DropLine();
    Feed(feed);
}

void CPageRenderer::FlushLine() { PrintLine(0); }

// Runs a drawing function against an empty page of the paper's width and hands back what it drew.
// Such functions write to page, y and pageFull, so these are set aside and put back; inPage is
// cleared meanwhile, or Feed would move the page area instead of y.
template <typename DrawFunction>
CBitmap CPageRenderer::DrawBand(DrawFunction draw) {
    CBitmap saved = std::move(page);
    const int savedY = y;
    const bool savedFull = pageFull;
    const bool savedInPage = inPage;
    page = CBitmap(layout.printableDots, 0);
    y = 0;
    // A band for page mode has the height limit to itself, and its overflow does not close the
    // paper. In standard mode an overflow is carried over below.
    pageFull = savedInPage ? false : savedFull;
    inPage = false;
    draw();
    // y is how far the drawing fed, which makes it the band's height; zero means that nothing was
    // drawn.
    CBitmap band = Cropped(page, page.Width(), y);
    page = std::move(saved);
    y = savedY;
    pageFull = savedFull || (!savedInPage && pageFull);
    inPage = savedInPage;
    return band;
}

// Gives images, barcodes and symbols a line of their own. In standard mode they draw straight onto
// the paper, or through DrawBand when the result is to be turned; in page mode the band becomes
// the one item of a line, so that PlacePageLine can turn it with the area.
template <typename DrawFunction>
void CPageRenderer::PrintBand(const PrintState& state, bool turns, DrawFunction draw) {
    if (pageFull) return;  // nothing more can be shown
    if (inPage) {
        PlacePageLine(true, 0);
        CBitmap band = DrawBand(draw);
        if (band.Height() == 0) return;
        StartLine(state);
        band = Cropped(band, lineArea, band.Height());
        // Set by hand, as the item does not go through AddItem. The justification is already in
        // the band; a second one would shift it again.
        lineExtent = band.Width();
        lineJustification = Justification::Left;
        line.push_back({std::make_shared<const CBitmap>(std::move(band)), 0});
        PlacePageLine(true, 0);
        return;
    }
    if (turns && state.upsideDown) {
        FlushLine();
        CBitmap band = DrawBand(draw);
        // A band without height, as after a barcode that could not be encoded, takes no paper.
        if (band.Height() == 0 || !Reserve(band.Height())) return;
        page.Draw(RotateHalfTurn(band), 0, y);
        Feed(band.Height());
        return;
    }
    FlushLine();
    draw();
}

// The origin is clamped first, to leave at least one dot of room each way; the sizes are then cut
// to that room. A width of 0 reaches to the paper's right edge.
void CPageRenderer::TakePageArea(const PrintState& state) {
    pageAreaX = std::clamp(state.pageAreaX, 0, layout.printableDots - 1);
    const int room = layout.printableDots - pageAreaX;
    pageAreaWidth = state.pageAreaWidth == 0 ? room : std::min(state.pageAreaWidth, room);
    pageAreaY = std::clamp(state.pageAreaY, 0, kMaxPageModeDots - 1);
    pageAreaHeight = std::clamp(state.pageAreaHeight, 1, kMaxPageModeDots - pageAreaY);
    pageDirection = state.pageDirection;
}

void CPageRenderer::HandlePage(const CommandEvent& event, const PrintState& state) {
    switch (PageAction(event.value)) {
    case PageAction::Enter:
        // Text waiting from standard mode goes onto the paper, so this has to come before inPage
        // is set: PrintLine chooses its target by it.
        FlushLine();
        ClearPage();
        inPage = true;
        TakePageArea(state);
        break;
    case PageAction::Leave:
        // Leaving without a print throws the page and its unfinished line away.
        DropLine();
        ClearPage();
        inPage = false;
        break;
    case PageAction::Vertical: {
        // What the line holds stays where it was put; the line goes on
        // at the same column from the new height.
        const int x = lineX;
        const bool started = lineStarted;
        PlacePageLine(false, 0);
        lineStarted = started;
        lineX = x;
        pageTop = std::clamp(event.relative ? pageTop + event.dots : event.dots, 0, kMaxPageModeDots);
        // From here on pageTop is a baseline: the next line stands with its bottom there, not its
        // top.
        pageBaseline = true;
        break;
    }
    case PageAction::Print:
    case PageAction::PrintKeep:
        PlacePageLine(true, 0);
        PrintPage();
        // PrintKeep leaves the canvas and the mode as they are, so the same page can be added to
        // and printed again.
        if (PageAction(event.value) == PageAction::Print) {
            ClearPage();
            inPage = false;
        }
        break;
    case PageAction::Cancel:
        DropLine();
        ClearPage();
        TakePageArea(state);
        break;
    }
}

void CPageRenderer::ClearPage() {
    // A canvas of width 0 stands for a page with nothing placed on it; PlacePageLine gives it the
    // paper's width on first use.
    pageCanvas = CBitmap();
    pageTop = 0;
    pageBaseline = false;
    pageHeight = 0;
}

// The line is laid out in the area's own terms, as if the area were turned
// to read left to right, then turned back into place.
void CPageRenderer::PlacePageLine(bool advance, int minimumFeed) {
    int height = 0;
    for (const LineItem& item : line) height = std::max(height, item.picture->Height());
    const int feed = std::max(minimumFeed, height);
    const bool sideways = pageDirection % 2 != 0;
    const int logicalWidth = sideways ? pageAreaHeight : pageAreaWidth;
    const int logicalHeight = sideways ? pageAreaWidth : pageAreaHeight;
    // After a vertical move to 60, a 24-dot line starts at 36; one too tall for the space above
    // starts at 0.
    const int top = pageBaseline && !line.empty() ? std::max(0, pageTop - height) : pageTop;
    if (!line.empty() && top < logicalHeight) {
        // The band ends where the line's ink does: turning it costs its size.
        const int left = JustifiedX(lineExtent, logicalWidth, lineJustification);
        // The height is cut at the area's far edge; the test above leaves at least one row.
        CBitmap band(std::min(logicalWidth, left + lineExtent), std::min(height, logicalHeight - top));
        for (const LineItem& item : line) band.Draw(*item.picture, left + item.x, height - item.picture->Height());
        int x = 0, yIn = 0;
        // Finds the turned band's corner in the area. In direction 1 text reads upwards, so the
        // band ends at the area's bottom edge and lines advance to the right. In direction 3 they
        // advance to the left: in an area 200 wide, a 24-dot line at top 30 has its left edge at
        // 200 - 30 - 24 = 146.
        switch (pageDirection) {
        case 1:
            band = RotateCounterClockwise(band);
            x = top;
            yIn = pageAreaHeight - band.Height();
            break;
        case 2:
            band = RotateHalfTurn(band);
            x = pageAreaWidth - band.Width();
            yIn = pageAreaHeight - top - band.Height();
            break;
        case 3:
            band = RotateClockwise(band);
            x = pageAreaWidth - top - band.Width();
            break;
        default: yIn = top; break;
        }
        if (pageCanvas.Width() == 0) pageCanvas.Resize(layout.printableDots, 0);
        // A page may hold several areas, so its height reaches down to the lowest one used so far.
        pageHeight = std::max(pageHeight, pageAreaY + pageAreaHeight);
        pageCanvas.GrowTo(pageHeight);
        pageCanvas.Draw(band, pageAreaX + x, pageAreaY + yIn);
    }
    // A placed line ends the baseline mode of a vertical move; an empty one moves pageTop and
    // leaves the mode on.
    if (advance) {
        if (line.empty()) {
            pageTop = std::min(pageTop + feed, kMaxPageModeDots);
        } else {
            pageTop = std::min(top + feed, kMaxPageModeDots);
            pageBaseline = false;
        }
    }
    DropLine();
}

// The page prints as tall as its areas reach, blank or not, as on paper.
void CPageRenderer::PrintPage() {
    // Covers the present area when no line was placed in it.
    pageHeight = std::max(pageHeight, pageAreaY + pageAreaHeight);
    if (!Reserve(pageHeight)) return;
    page.Draw(pageCanvas, 0, y);
    // Moves y directly, since Feed would move pageTop while page mode is on.
    y = std::min(y + pageHeight, kMaxPageDots);
}

void CPageRenderer::DrawJustifiedImage(const MonoImage& image, const PrintState& state) {
    const int area = AreaWidth(state);
    // Multiplied in 64 bits before the cut to the area, so a wide image with a large scale does
    // not overflow. The cut width serves for placement alone.
    const int width = int(std::min<uint64_t>(uint64_t(image.width) * image.scaleX, uint64_t(area)));
    DrawImage(image, AreaLeft(state) + JustifiedX(width, area, state.justification));
}

void CPageRenderer::DrawImage(const MonoImage& image, int x) {
    const int height = int(image.height) * image.scaleY;
    if (!Reserve(height)) return;
    // Columns that start on the paper, rounded up for one that crosses the edge: 6 dots left at
    // scale 4 give (6 + 3) / 4 = 2. Columns further right are not visited.
    const uint32_t visibleColumns = std::min<uint32_t>(
        image.width, uint32_t(std::max(0, layout.printableDots - x) + image.scaleX - 1) / image.scaleX);
    for (uint32_t row = 0; row < image.height; ++row)
        for (uint32_t column = 0; column < visibleColumns; ++column)
            if (image.Dot(column, row))
                page.FillRect(x + int(column) * image.scaleX, y + int(row) * image.scaleY, image.scaleX, image.scaleY);
    Feed(height);
}

// Notes and barcode text come straight from the glyph source, byte for byte, without the state's
// style or the picture cache.
void CPageRenderer::DrawTextRow(CBitmap& target, int top, int left, const std::string& text,
                                const FontCell& cell) const {
    int x = left;
    for (char character : text) {
        // Cast by way of uint8_t, as a byte from 80 hex up would become a huge character number
        // where char is signed.
        target.Draw(glyphs->Character(char32_t(uint8_t(character)), cell.width, cell.height), x, top);
        x += cell.width;
    }
}

// Data, width and room are checked before the first dot. A barcode that cannot be encoded or is
// too wide leaves a note with its offset and feeds no paper.
void CPageRenderer::DrawBarcode(const CommandEvent& event, const PrintState& state) {
    const unsigned long long at = event.offset;
    if (!event.drawable) return AddNote(Format("barcode not drawn at offset %llu: %s", at, event.detail.c_str()));
    if (pageFull) return;
    ModuleGrid bars;
    std::string error;
    if (!EncodeBarcode(event.barcodeSystem, event.data, state.barcodeModule, &bars, &error)) {
        return AddNote(Format("barcode not drawn at offset %llu: %s", at, error.c_str()));
    }
    const int width = bars.width;
    const int area = AreaWidth(state);
    if (width > area) return AddNote(Format("barcode not drawn at offset %llu: %d dots wide", at, width));
    const FontCell cell = state.hriFont == 0 ? layout.fontA : layout.fontB;
    // Bit 1 puts the text above the bars, bit 2 below, so 3 gives both: with a 24-dot font,
    // 162-dot bars take 162 + 2 * 26 = 214 dots.
    const bool above = (state.hriPosition & 1) != 0;
    const bool below = (state.hriPosition & 2) != 0;
    const int hriHeight = cell.height + kHriGap;
    const int height = state.barcodeHeight + (above ? hriHeight : 0) + (below ? hriHeight : 0);
    if (!Reserve(height)) return;
    const int left = AreaLeft(state) + JustifiedX(width, area, state.justification);
    const int textWidth = int(bars.text.size()) * cell.width;
    // Text is centred on the bars and may stick out on both sides; its start is held at the
    // paper's left edge.
    const int textLeft = std::max(0, left + (width - textWidth) / 2);
    int top = y;
    if (above) {
        DrawTextRow(page, top, textLeft, bars.text, cell);
        top += hriHeight;
    }
    const std::vector<uint8_t>& dots = bars.rows[0];
    // Neighbouring dots of one colour are taken as a run, so a bar is filled as a single
    // rectangle.
    for (size_t x = 0; x < dots.size();) {
        size_t end = x;
        while (end < dots.size() && dots[end] == dots[x]) ++end;
        if (dots[x] != 0) page.FillRect(left + int(x), top, int(end - x), state.barcodeHeight);
        x = end;
    }
    top += state.barcodeHeight;
    // The gap lies next to the bars on both sides: above them it ends the text's strip, below them
    // it comes first.
    if (below) DrawTextRow(page, top + kHriGap, textLeft, bars.text, cell);
    Feed(height);
}

void CPageRenderer::DrawSymbol(const CommandEvent& event, const PrintState& state) {
    const SymbolKind kind = SymbolKind(event.barcodeSystem);
    const SymbolSetup& setup = state.Symbol(kind);
    const char* name = SymbolName(kind);
    const unsigned long long at = event.offset;
    if (pageFull) return;
    const std::string key = SymbolKey(kind, setup);
    // The same symbol printed again reuses symbolGrid without encoding.
    if (key != symbolKey) {
        std::string error;
        // Cleared before encoding, so that after a failure the next call does not take symbolGrid
        // for a finished symbol.
        symbolKey.clear();
        if (!EncodeSymbol(kind, setup, &symbolGrid, &error)) {
            return AddNote(Format("%s not drawn at offset %llu: %s", name, at, error.c_str()));
        }
        symbolKey = key;
    }
    if (kind == SymbolKind::QrCode && setup.model == 1) AddNoteOnce("QR code model 1 drawn as model 2");
    // A grid marked as drawn is taken dot for dot; otherwise the module size counts, with 3 dots
    // when none is set.
    const int module = symbolGrid.drawn ? 1 : setup.moduleSize > 0 ? setup.moduleSize : kDefaultSymbolModule;
    int rowDots = module;
    // Row height counts in modules here: module 3 and row height 3 make rows of 9 dots.
    if (kind == SymbolKind::Pdf417)
        rowDots = module * (setup.rowHeight > 0 ? setup.rowHeight : kDefaultPdf417RowHeight);
    // Worked out in 64 bits, so a large module size cannot wrap round and slip under the width
    // check.
    const long long width = (long long)symbolGrid.width * module;
    const int area = AreaWidth(state);
    if (width > area) return AddNote(Format("%s not drawn at offset %llu: %lld dots wide", name, at, width));
    // Only GS1 DataBar has rows of their own heights; a matrix symbol's are square.
    const bool ownHeights = kind == SymbolKind::DataBar;
    int height = 0;
    for (size_t row = 0; row < symbolGrid.rows.size(); ++row)
        height += rowDots * (ownHeights ? symbolGrid.rowHeights[row] : 1);
    if (!Reserve(height)) return;
    const int left = AreaLeft(state) + JustifiedX(int(width), area, state.justification);
    int top = y;
    for (size_t row = 0; row < symbolGrid.rows.size(); ++row) {
        const std::vector<uint8_t>& modules = symbolGrid.rows[row];
        const int dots = rowDots * (ownHeights ? symbolGrid.rowHeights[row] : 1);
        for (size_t column = 0; column < modules.size(); ++column) {
            if (modules[column] != 0) page.FillRect(left + int(column) * module, top, module, dots);
        }
        top += dots;
    }
    Feed(height);
}

// A partial cut leaves a dashed line, a full cut a solid one.
void CPageRenderer::MarkCut(bool partial) {
    // Counted even when the page has no room for the mark.
    ++cuts;
    if (!Reserve(kCutMarkHeight)) return;
    const int middle = y + kCutMarkHeight / 2;
    if (partial) {
        // Dashes of 8 dots start every 14 dots, and the last is shortened at the paper's edge.
        for (int x = 0; x < layout.printableDots; x += kCutDash + kCutGap)
            page.FillRect(x, middle - 1, std::min(kCutDash, layout.printableDots - x), 2);
    } else {
        page.FillRect(0, middle - 1, layout.printableDots, 2);
    }
    Feed(kCutMarkHeight);
}

// The line still in the buffer printed, and what the end of the stream
// leaves to say.
void CPageRenderer::FinishPage() {
    // In page mode this reaches the canvas and not the paper, so the note that follows still
    // holds.
    FlushLine();
    if (inPage) AddNote("page mode: the page was never printed (no FF or ESC FF)");
    if (textNotDrawn > 0) {
        AddNote(Format("%llu bytes of text after the page was cut off not drawn", (unsigned long long)textNotDrawn));
    }
    if (missingGlyphs.size() > kNamedMissingGlyphs) {
        AddNote(Format("%llu more characters in no font here drawn as boxes",
                       (unsigned long long)(missingGlyphs.size() - kNamedMissingGlyphs + missingBeyond)));
    }
    // Pushed directly, since AddNote would find the list full and count this note as dropped too.
    if (notesDropped > 0) notes.push_back(Format("... and %llu more notes", (unsigned long long)notesDropped));
}

// Works on a copy, because finishing prints the open line and adds closing notes that a stream
// still running must not keep.
std::vector<std::string> CPageRenderer::FinalNotes() const {
    CPageRenderer copy(*this);
    copy.FinishPage();
    return std::move(copy.notes);
}

// Finishes a copy and returns its paper, followed by the notes as text if there are any, so this
// renderer can go on taking events.
CBitmap CPageRenderer::Picture(std::vector<std::string>* finalNotes) const {
    CPageRenderer copy(*this);
    copy.FinishPage();
    if (finalNotes != nullptr) *finalNotes = copy.notes;
    CBitmap picture = std::move(copy.page);
    // Feeds may have moved y past the last drawn row, so the blank paper is added here; an empty
    // stream still gives one row.
    picture.GrowTo(std::max(copy.y, 1));
    if (copy.notes.empty()) return picture;
    const FontCell cell = layout.fontA;
    const size_t columns = size_t(std::max(1, layout.printableDots / cell.width));
    std::vector<std::string> rows;
    for (const std::string& note : copy.notes) {
        // Notes break at a fixed count of characters, not at words: 576 dots in a 12-dot font give
        // 48 to a row.
        for (size_t start = 0; start < note.size(); start += columns) rows.push_back(note.substr(start, columns));
    }
    int top = picture.Height() + kNotesGap;
    picture.GrowTo(top + int(rows.size()) * cell.height + cell.height / 2);
    // A dotted rule keeps the notes apart from what the paper shows.
    for (int x = 0; x < picture.Width(); x += 4) picture.Set(x, top - kNotesGap / 2);
    for (const std::string& row : rows) {
        copy.DrawTextRow(picture, top, 0, row, cell);
        top += cell.height;
    }
    return picture;
}

bool CPageRenderer::WritePng(const std::string& path, std::string* error, tool::CSafeFile::Mode mode) const {
    return WritePngFile(Picture(), path, error, mode);
}

}  // namespace morvane::vp
