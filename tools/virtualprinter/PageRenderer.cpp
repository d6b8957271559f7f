/*
 * Turns command events into a dot bitmap of the paper. Handle receives an event with the print
 * state; text gathers as character pictures in a pending line, while images, barcodes and cuts
 * print that line first and then draw at y. Drawing follows one order: Reserve makes room, the
 * dots are set relative to y, and Feed moves y past them. What cannot be drawn becomes a note.
 * Picture works on a copy, so it can be called between events without printing the real pending
 * line.
 */
#include "PageRenderer.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "Code39.h"

namespace morvane::vp {
namespace {

constexpr int kCutMarkHeight = 10;
constexpr int kCutDash = 8;
constexpr int kCutGap = 6;
constexpr int kHriGap = 2;
constexpr int kNotesGap = 24;

// Text beyond 199 characters is cut off, since snprintf keeps the last byte of the buffer for the
// terminator.
std::string Format(const char* format, auto... values) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

CBitmap Scale(const CBitmap& source, int scaleX, int scaleY) {
    if (scaleX == 1 && scaleY == 1) return source;
    CBitmap scaled(source.Width() * scaleX, source.Height() * scaleY);
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            if (source.Get(x, y)) scaled.FillRect(x * scaleX, y * scaleY, scaleX, scaleY);
    return scaled;
}

}  // namespace

// The page starts with no rows and its width comes from layout, so layout has to stay declared
// before page in the class.
CPageRenderer::CPageRenderer(const PrinterProfile& profile)
    : layout(LayoutOf(profile)), glyphs(std::make_shared<CGlyphSource>()), page(layout.printableDots, 0) {
    if (!glyphs->HasFont()) AddNote("no monospace font found: characters drawn as boxes");
}

void CPageRenderer::Handle(const CommandEvent& event, const PrintState& state) {
    // Kept as a member because AddText needs it when a full line wraps in the middle of a text
    // event.
    lineSpacing = state.lineSpacing;
    switch (event.kind) {
    case EventKind::Text:
        AddText(event.data, state);
        break;
    case EventKind::LineFeed:
        PrintLine(lineSpacing);
        break;
    case EventKind::FeedLines:
        // The first line feed also prints the pending line, the rest is plain feed. With value 3,
        // spacing 34 and characters 24 high, this moves 34 and then 68 dots, 102 in all. Value 0
        // still prints the line, but feeds no more than its own height.
        PrintLine(event.value > 0 ? lineSpacing : 0);
        if (event.value > 1) Feed((event.value - 1) * lineSpacing);
        break;
    case EventKind::FeedDots:
        PrintLine(event.value);
        break;
    case EventKind::Initialize:
        // Drops the pending characters unprinted; the page, the position and the notes stay as
        // they are.
        line.clear();
        lineWidth = 0;
        break;
    case EventKind::LineStart:
        if (event.value == 0) {
            line.clear();
            lineWidth = 0;
        } else {
            PrintLine(0);
        }
        break;
    case EventKind::RasterPrint:
        PrintLine(0);
        // A stored raster starts at the left edge whatever the justification, unlike the image in
        // the next case.
        if (state.storedRaster.present) DrawImage(state.storedRaster, 0);
        break;
    case EventKind::RasterImage:
        PrintLine(0);
        // The width is limited to the printable line, so an image that is too wide gets no spare
        // room and starts at 0.
        DrawImage(state.image, JustifiedX(int(std::min<uint32_t>(state.image.width * state.image.scaleX,
                                                                  uint32_t(layout.printableDots))),
                                          state.justification));
        break;
    case EventKind::Barcode:
        PrintLine(0);
        if (event.drawable) DrawBarcode(event, state);
        else AddNote(Format("barcode not drawn at offset %llu: %s", (unsigned long long)event.offset,
                                    event.detail.c_str()));
        break;
    case EventKind::Cut:
        PrintLine(0);
        Feed(event.value);
        MarkCut();
        break;
    case EventKind::DrawerKick:
        AddNote(Format("drawer kick: connector %d (pin %d), on %u ms, off %u ms", event.connector,
                               event.connector == 0 ? 2 : 5, event.onMillis, event.offMillis));
        break;
    case EventKind::Truncated:
        AddNote(Format("command cut short at offset %llu", (unsigned long long)event.offset));
        break;
    default:
        break;
    }
}

void CPageRenderer::AddNote(std::string note) {
    if (notes.size() < kMaxNotes) {
        notes.push_back(std::move(note));
    } else {
        ++notesDropped;
    }
}

CBitmap CPageRenderer::CharacterPicture(uint8_t code, const PrintState& state) {
    const FontCell cell = state.font == 0 ? layout.fontA : layout.fontB;
    CBitmap base;
    const UserGlyph* glyph = nullptr;
    // The range check must come before the lookup, because the table has entries for these codes
    // alone. A code in range without a defined glyph falls back to the built-in font.
    if (state.userCharsOn && code >= kFirstUserChar && code <= kLastUserChar) {
        const UserGlyph& candidate = state.glyphs[size_t(state.font)][code - kFirstUserChar];
        if (candidate.defined) glyph = &candidate;
    }
    if (glyph != nullptr) {
        base.Resize(glyph->width, cell.height);
        for (int column = 0; column < glyph->width; ++column) {
            for (int k = 0; k < glyph->heightBytes; ++k) {
                // Columns are stored one after another: with 3 bytes per column, column 2 starts
                // at index 6. A glyph with too few bytes reads as blank dots for the rest.
                const size_t index = size_t(column) * glyph->heightBytes + size_t(k);
                const uint8_t byte = index < glyph->columns.size() ? glyph->columns[index] : 0;
                for (int bit = 0; bit < 8; ++bit)
                    if (byte & (0x80 >> bit)) base.Set(column, k * 8 + bit);
            }
        }
    } else {
        base = glyphs->Character(code, cell.width, cell.height);
    }
    // Bold copies each dot one column to the right within the same width. Going from right to left
    // reads each neighbour before it is changed; the other direction would smear one dot across
    // the whole row.
    if (state.emphasis) {
        for (int row = 0; row < base.Height(); ++row)
            for (int column = base.Width() - 1; column > 0; --column)
                if (base.Get(column - 1, row)) base.Set(column, row);
    }
    CBitmap scaled = Scale(base, state.widthMultiplier, state.heightMultiplier);
    // Drawn after scaling, so the underline keeps its thickness in dots when the character is
    // enlarged.
    if (state.underline > 0) scaled.FillRect(0, scaled.Height() - state.underline, scaled.Width(), state.underline);
    return scaled;
}

void CPageRenderer::AddText(const std::string& text, const PrintState& state) {
    for (char character : text) {
        CBitmap picture = CharacterPicture(uint8_t(character), state);
        if (picture.Width() > layout.printableDots) continue;  // wider than the paper: nothing prints
        // Wraps before the character that would not fit. At 576 dots with cells 12 wide, 48
        // characters fill the line and the 49th prints it and starts the next.
        if (lineWidth + picture.Width() > layout.printableDots) PrintLine(lineSpacing);
        // The first character fixes the justification for the whole line; a change in mid-line
        // takes effect on the next one.
        if (line.empty()) lineJustification = state.justification;
        lineWidth += picture.Width();
        line.push_back(std::move(picture));
    }
}

// For a width of 100 on 576 dots the spare room is 476, which gives 238 for Centre and 476 for
// Right.
int CPageRenderer::JustifiedX(int width, Justification justification) const {
    const int spare = std::max(0, layout.printableDots - width);
    switch (justification) {
    case Justification::Centre: return spare / 2;
    case Justification::Right: return spare;
    case Justification::Left: break;
    }
    return 0;
}

// Grows the page to hold height more rows but leaves y alone, so callers feed after drawing. The
// first refusal is final: pageFull then rejects smaller items too, and the note is added just
// once.
bool CPageRenderer::Reserve(int height) {
    if (pageFull || y + height > kMaxPageDots) {
        if (!pageFull) AddNote(Format("page cut off at %d dots", kMaxPageDots));
        pageFull = true;
        return false;
    }
    page.GrowTo(y + height);
    return true;
}

// Moves the position without growing the bitmap. Blank paper gets its rows at the next Reserve or
// in Picture.
void CPageRenderer::Feed(int dots) {
    if (dots <= 0) return;
    y = std::min(y + dots, kMaxPageDots);
}

void CPageRenderer::PrintLine(int minimumFeed) {
    if (line.empty()) {
        Feed(minimumFeed);
        return;
    }
    int height = 0;
    for (const CBitmap& item : line) height = std::max(height, item.Height());
    if (Reserve(height)) {
        int x = JustifiedX(lineWidth, lineJustification);
        for (const CBitmap& item : line) {
            // Characters share a bottom edge: beside one 48 dots high, one of 24 starts 24 rows
            // lower.
            page.Draw(item, x, y + height - item.Height());
            x += item.Width();
        }
    }
    // Cleared even when the page had no room, so that the same characters do not come up again
    // with the next line. Both members must be reset together, as lineWidth is the sum of the
    // widths in line.
    line.clear();
    lineWidth = 0;
    // A line taller than the spacing feeds its full height, so the next line cannot overlap it.
    Feed(std::max(minimumFeed, height));
}

void CPageRenderer::DrawImage(const MonoImage& image, int x) {
    const int height = int(image.height) * image.scaleY;
    if (!Reserve(height)) return;
    // Rounds up, so a column that fits only in part is still drawn: 546 dots at scale 4 give 137
    // columns.
    const uint32_t visibleColumns =
        std::min<uint32_t>(image.width, uint32_t(std::max(0, layout.printableDots - x) + image.scaleX - 1) / image.scaleX);
    for (uint32_t row = 0; row < image.height; ++row)
        for (uint32_t column = 0; column < visibleColumns; ++column)
            if (image.Dot(column, row))
                page.FillRect(x + int(column) * image.scaleX, y + int(row) * image.scaleY, image.scaleX, image.scaleY);
    Feed(height);
}

void CPageRenderer::DrawTextRow(CBitmap& target, int top, int left, const std::string& text, const FontCell& cell) const {
    int x = left;
    for (char character : text) {
        target.Draw(glyphs->Character(uint8_t(character), cell.width, cell.height), x, top);
        x += cell.width;
    }
}

void CPageRenderer::DrawBarcode(const CommandEvent& event, const PrintState& state) {
    const std::vector<int> elements = Code39Elements(event.data, state.barcodeModule);
    const int width = std::accumulate(elements.begin(), elements.end(), 0);
    // Bars are not clipped to the paper: a barcode that is too wide is left out whole and noted
    // with its width.
    if (elements.empty() || width > layout.printableDots) {
        AddNote(Format("barcode not drawn at offset %llu: %d dots wide", (unsigned long long)event.offset, width));
        return;
    }
    const FontCell cell = state.hriFont == 0 ? layout.fontA : layout.fontB;
    const bool above = (state.hriPosition & 1) != 0;
    const bool below = (state.hriPosition & 2) != 0;
    const int hriHeight = cell.height + kHriGap;
    // The text rows count towards the height before anything is drawn, so the barcode fits with
    // its text or is left out. Font A with text above and below gives 162 + 26 + 26 = 214 dots at
    // the default height.
    const int height = state.barcodeHeight + (above ? hriHeight : 0) + (below ? hriHeight : 0);
    if (!Reserve(height)) return;
    const int left = JustifiedX(width, state.justification);
    const int textWidth = int(event.data.size()) * cell.width;
    // Centres the text on the bars; text wider than the bars may start left of them, but not
    // before the paper's edge.
    const int textLeft = std::max(0, left + (width - textWidth) / 2);
    int top = y;
    if (above) {
        DrawTextRow(page, top, textLeft, event.data, cell);
        top += hriHeight;
    }
    int x = left;
    for (size_t i = 0; i < elements.size(); ++i) {
        // Elements alternate between bar and space, starting with a bar, so even indexes are
        // filled and odd ones just move x.
        if (i % 2 == 0) page.FillRect(x, top, elements[i], state.barcodeHeight);
        x += elements[i];
    }
    top += state.barcodeHeight;
    if (below) DrawTextRow(page, top + kHriGap, textLeft, event.data, cell);
    Feed(height);
}

void CPageRenderer::MarkCut() {
    // Counted before Reserve, so cuts past the end of the page still show in Cuts().
    ++cuts;
    if (!Reserve(kCutMarkHeight)) return;
    const int middle = y + kCutMarkHeight / 2;
    // The last dash is shortened to the paper: at 576 dots it starts at 574 and is 2 wide.
    for (int x = 0; x < layout.printableDots; x += kCutDash + kCutGap)
        page.FillRect(x, middle - 1, std::min(kCutDash, layout.printableDots - x), 2);
    Feed(kCutMarkHeight);
}

CBitmap CPageRenderer::Picture() const {
    // Printing the pending line here changes the copy alone. A page limit reached by this line is
    // therefore noted in the picture, but not in Notes().
    CPageRenderer copy(*this);
    copy.PrintLine(0);
    CBitmap picture = copy.page;
    // Adds the rows that Feed only counted, and keeps at least one row for an empty page.
    picture.GrowTo(std::max(copy.y, 1));
    if (copy.notes.empty()) return picture;
    const FontCell cell = layout.fontA;
    const size_t columns = size_t(std::max(1, layout.printableDots / cell.width));
    std::vector<std::string> rows;
    // Pushed directly, since AddNote would refuse it once the list is full.
    if (copy.notesDropped > 0) copy.notes.push_back(Format("... and %llu more notes", (unsigned long long)copy.notesDropped));
    for (const std::string& note : copy.notes) {
        // Breaks by character count, not at words: with 48 columns, a note of 100 characters takes
        // rows of 48, 48 and 4.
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

bool CPageRenderer::WritePng(const std::string& path, std::string* error) const {
    return WritePngFile(Picture(), path, error);
}

}  // namespace morvane::vp
