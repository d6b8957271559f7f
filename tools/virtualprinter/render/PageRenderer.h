// Draws what the printer prints: the page at one pixel per dot, as wide as
// the printable line, with the cuts marked and what paper cannot show (a
// drawer kick, a buzzer) listed below it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "virtualprinter/interpreter/PrintState.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/render/Barcodes.h"
#include "virtualprinter/render/Bitmap.h"
#include "virtualprinter/render/CharacterDecoder.h"
#include "virtualprinter/render/GlyphSource.h"

namespace morvane::vp {

// A page longer than this is cut off (about 2.5 m of paper).
constexpr int kMaxPageDots = 20000;
constexpr size_t kMaxNotes = 200;
constexpr size_t kMaxNoteLength = 199;  // characters; a longer note is cut
// Styled character pictures kept per page; past it the cache starts afresh.
constexpr size_t kMaxCachedCharacters = 4096;
// Characters without a glyph named one by one in the notes; the rest are counted.
constexpr size_t kNamedMissingGlyphs = 8;
// A page mode print area reaches at most this far down (about 50 cm).
constexpr int kMaxPageModeDots = 4000;

class CPageRenderer {
public:
    explicit CPageRenderer(const PrinterProfile& profile);

    void Handle(const CommandEvent& event, const PrintState& state);
    // What happened to the printer, among the notes below the paper.
    void Note(std::string note) { AddNote(std::move(note)); }
    // The printer stopped (paper end, an error): the line still in its
    // buffer is never printed.
    void Stop(std::string why);

    // The page with the line still in the buffer and the notes below it;
    // those notes in `finalNotes` as well when it is not null.
    CBitmap Picture(std::vector<std::string>* finalNotes = nullptr) const;
    bool WritePng(const std::string& path, std::string* error,
                  tool::CSafeFile::Mode mode = tool::CSafeFile::Mode::kReplace) const;

    const PageLayout& Layout() const { return layout; }
    int PrintPosition() const { return y; }  // dots from the top
    uint64_t Cuts() const { return cuts; }
    // Drawer kicks and other things the paper cannot show, one line each,
    // so far.
    const std::vector<std::string>& Notes() const { return notes; }
    // The notes below the picture: those so far and what the end of the
    // stream adds (the line never printed, the text past the page's end).
    std::vector<std::string> FinalNotes() const;

private:
    struct LineItem {
        std::shared_ptr<const CBitmap> picture;
        int x;  // from the start of the line's area
    };

    void AddText(const std::string& text, const PrintState& state);
    void AddItem(std::shared_ptr<const CBitmap> picture, const PrintState& state);
    // A character's picture in the state's style, drawn once for each look.
    // `wide`: a character of the two-byte font.
    std::shared_ptr<const CBitmap> CachedCharacter(char32_t character, bool wide, const PrintState& state);
    static uint64_t StyleKey(char32_t character, const PrintState& state);
    CBitmap CharacterPicture(char32_t character, bool wide, const PrintState& state);
    FontCell CellOf(int font) const;
    void StartLine(const PrintState& state);
    void Tab(const PrintState& state);
    void MoveTo(int x, const PrintState& state);
    void DropLine();
    void PrintLine(int minimumFeed);
    // The line, before anything else prints.
    void FlushLine();
    void FinishPage();
    void Feed(int dots);
    bool Reserve(int height);
    void MarkPageFull();
    int AreaLeft(const PrintState& state) const;
    int AreaWidth(const PrintState& state) const;
    static int JustifiedX(int width, int area, Justification justification);
    void DrawImage(const MonoImage& image, int x);
    void DrawJustifiedImage(const MonoImage& image, const PrintState& state);
    void DrawBarcode(const CommandEvent& event, const PrintState& state);
    void DrawSymbol(const CommandEvent& event, const PrintState& state);
    void DrawTextRow(CBitmap& target, int top, int left, const std::string& text, const FontCell& cell) const;
    void MarkCut(bool partial);
    // Page mode: the area of the state, a line placed in it in its
    // direction, the page printed at once.
    void TakePageArea(const PrintState& state);
    void HandlePage(const CommandEvent& event, const PrintState& state);
    void PlacePageLine(bool advance, int minimumFeed);
    void PrintPage();
    void ClearPage();
    // Draws a band (an image, a barcode, a symbol) as standard mode would,
    // into a picture of its own, the page left as it was.
    template <typename DrawFunction>
    CBitmap DrawBand(DrawFunction draw);
    // A band printed on its own: into the page in page mode, turned over
    // when `turns` and upside-down printing is on.
    template <typename DrawFunction>
    void PrintBand(const PrintState& state, bool turns, DrawFunction draw);
    void AddNote(std::string note);
    void AddNoteOnce(std::string note);
    void NoteMissingGlyph(char32_t character);

    PageLayout layout;
    KanjiSystem kanjiSystem;
    std::shared_ptr<CGlyphSource> glyphs;  // shared by every renderer of the process
    // This page's characters in the looks it used; a copy of the renderer
    // shares them.
    std::shared_ptr<std::unordered_map<uint64_t, std::shared_ptr<const CBitmap>>> characters;
    CCharacterDecoder decoder;
    CBitmap page;
    int y = 0;
    bool pageFull = false;
    uint64_t textNotDrawn = 0;  // bytes of text that came after the page was full
    // The line buffer and the area it was started in.
    std::vector<LineItem> line;
    bool lineStarted = false;
    int lineX = 0;       // the print position in the line
    int lineExtent = 0;  // the right end of what the line holds
    int lineLeft = 0;
    int lineArea = 0;
    bool lineUpsideDown = false;
    Justification lineJustification = Justification::Left;
    int lineSpacing = kDefaultLineSpacing;
    bool upsideDownNow = false;
    // The last 2D symbol drawn, kept while the same one prints again.
    std::string symbolKey;
    ModuleGrid symbolGrid;
    // Page mode: the area's place on the paper and its size there, its
    // direction, the top of the next line in the area's own terms (or its
    // baseline, once GS $ or GS \ moved it), and the page drawn so far.
    bool inPage = false;
    int pageAreaX = 0, pageAreaY = 0, pageAreaWidth = 0, pageAreaHeight = 0;
    int pageDirection = 0;
    int pageTop = 0;
    bool pageBaseline = false;
    int pageHeight = 0;
    CBitmap pageCanvas;
    uint64_t cuts = 0;
    std::vector<std::string> notes;
    std::set<std::string> notesGiven;
    std::set<char32_t> missingGlyphs;  // at most kMaxCachedCharacters, the rest counted
    uint64_t missingBeyond = 0;
    uint64_t notesDropped = 0;
};

}  // namespace morvane::vp
