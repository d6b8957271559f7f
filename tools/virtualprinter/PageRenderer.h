// Draws what the printer prints: the page at one pixel per dot, as wide as
// the printable line, with the cuts marked and the drawer kicks listed below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "GlyphSource.h"
#include "PrintState.h"
#include "Profile.h"

namespace morvane::vp {

// A page longer than this is cut off (about 2.5 m of paper).
constexpr int kMaxPageDots = 20000;
constexpr size_t kMaxNotes = 200;

class CPageRenderer {
public:
    explicit CPageRenderer(const PrinterProfile& profile);

    void Handle(const CommandEvent& event, const PrintState& state);

    // The page with the line still in the buffer and the notes below it.
    CBitmap Picture() const;
    bool WritePng(const std::string& path, std::string* error) const;

    const PageLayout& Layout() const { return layout; }
    int PrintPosition() const { return y; }  // dots from the top
    uint64_t Cuts() const { return cuts; }
    // Drawer kicks and other things the paper cannot show, one line each.
    const std::vector<std::string>& Notes() const { return notes; }

private:
    void AddText(const std::string& text, const PrintState& state);
    CBitmap CharacterPicture(uint8_t code, const PrintState& state);
    void PrintLine(int minimumFeed);
    void Feed(int dots);
    bool Reserve(int height);
    int JustifiedX(int width, Justification justification) const;
    void DrawImage(const MonoImage& image, int x);
    void DrawBarcode(const CommandEvent& event, const PrintState& state);
    void DrawTextRow(CBitmap& target, int top, int left, const std::string& text, const FontCell& cell) const;
    void MarkCut();
    void AddNote(std::string note);

    PageLayout layout;
    std::shared_ptr<CGlyphSource> glyphs;  // shared by copies: its cache only grows
    CBitmap page;
    int y = 0;
    bool pageFull = false;
    std::vector<CBitmap> line;
    int lineWidth = 0;
    Justification lineJustification = Justification::Left;
    int lineSpacing = kDefaultLineSpacing;
    uint64_t cuts = 0;
    std::vector<std::string> notes;
    uint64_t notesDropped = 0;
};

}  // namespace morvane::vp
