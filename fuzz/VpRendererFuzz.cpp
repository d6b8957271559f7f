// The virtual printer's page on an interpreted stream, for a profile picked
// from the input, with the responder answering every event. The page is
// held against bounds taken from the events alone: exactly the printable
// width the profile's settings give, no taller than the feeds, images,
// barcodes and text of the stream can make it (and no shorter than its feeds
// when nothing can fill the page), and no ink on the paper when nothing in
// the stream prints. Now and then the picture is written as a PNG to a
// scratch file (a page goes only to a regular file, put in place whole),
// which is slow and so not done for every input.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/VpChecks.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/Responder.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace {

using namespace morvane::fuzz;
using namespace morvane::vp;

constexpr std::array<const char*, 5> kProfiles = {"58mm", "58mm-reduced", "80mm", "80mm-reduced", "80mm-wide"};
// Settings the input may set over the profile's: paper width, width mode,
// the font types of fonts A and B.
constexpr std::array<uint8_t, 4> kLayoutSettings = {3, 11, 111, 112};
constexpr uint8_t kOwnSettings = 0x08;
constexpr uint8_t kWritePng = 0xF0;
// The text the largest reply carries.
constexpr size_t kMaxReplyBytes = 64;

// The printable line in dots for a paper width code and width mode, stated
// here rather than taken from the layout code: 58 mm paper (code 2), the
// wide paper (7), and 80 mm for every other code.
int ExpectedDots(uint16_t paperWidthCode, uint16_t widthMode) {
    const bool reduced = widthMode == 1;
    if (paperWidthCode == 2) return reduced ? 378 : 420;
    if (paperWidthCode == 7) return 640;
    return reduced ? 546 : 576;
}

// What the page's size can be, summed over the events as they come: the
// most each event can add to the paper, the least it must add, and whether
// any event can put ink on it.
class CPageBounds {
public:
    explicit CPageBounds(const PageLayout& layout)
        : tallestCell(std::max({layout.fontA.height, layout.fontB.height, kFontCHeight, kKanjiCell})),
          widestCell(std::max({layout.fontA.width, layout.fontB.width, kFontCWidth, kKanjiCell})),
          tallestHri(std::max(layout.fontA.height, layout.fontB.height)) {}

    void Add(const CommandEvent& event, const PrintState& state) {
        const int64_t spacing = std::max(0, state.lineSpacing);
        // Page mode gathers what it prints in its area, feeds included, and
        // puts it on the paper at once, at most the area's greatest height.
        if (event.kind == EventKind::Page) {
            const auto action = PageAction(event.value);
            if (action == PageAction::Print || action == PageAction::PrintKeep) most += kMaxPageModeDots;
            inPage = action != PageAction::Print && action != PageAction::Leave;
            return;
        }
        if (event.kind == EventKind::Initialize) inPage = false;
        if (inPage) {
            inks = inks || event.kind == EventKind::Text || event.kind == EventKind::BitImage ||
                   event.kind == EventKind::RasterImage || event.kind == EventKind::RasterPrint ||
                   event.kind == EventKind::Barcode || event.kind == EventKind::Symbol;
            return;
        }
        switch (event.kind) {
        case EventKind::Text: {
            // Each byte a character of its own, each perhaps on a line of its
            // own; a turned character is as tall as it is wide, and a user
            // character is up to 255 dots wide.
            // A two-byte character may be twice as wide and as tall.
            const int64_t doubled = state.kanjiDoubleWidth || state.kanjiDoubleHeight ? 2 : 1;
            const int64_t wide =
                std::max(state.userCharsOn ? std::max(widestCell, kWidestUserGlyph) : widestCell, kKanjiCell * doubled);
            const int64_t cell = std::max(tallestCell, kKanjiCell * doubled);
            const int64_t tall =
                (state.rotated ? std::max<int64_t>(wide, cell) : cell) * std::max(1, state.heightMultiplier);
            most += int64_t(event.data.size()) * (tall + spacing);
            inks = inks || !event.data.empty();
            texts = texts || !event.data.empty();
            break;
        }
        case EventKind::BitImage:
            most += ImageDots(state.image) + spacing;
            inks = true;
            break;
        case EventKind::LineFeed:
            most += spacing;
            least += spacing;
            break;
        case EventKind::FeedLines:
            if (event.value > 0) {
                most += int64_t(event.value) * spacing;
                least += int64_t(event.value) * spacing;
            }
            break;
        case EventKind::FeedDots:
            most += std::max(0, event.value);
            least += std::max(0, event.value);
            break;
        case EventKind::RasterPrint:
            if (state.storedRaster.present) {
                most += ImageDots(state.storedRaster);
                least += ImageDots(state.storedRaster);
                inks = true;
            }
            break;
        case EventKind::RasterImage:
            most += ImageDots(state.image);
            least += ImageDots(state.image);
            inks = true;
            break;
        case EventKind::Barcode:
            // The bars and a human-readable line above and below them.
            most += std::max(0, state.barcodeHeight) + 2 * (tallestHri + kHriGap);
            inks = true;
            break;
        case EventKind::Symbol:
            // A symbol's rows follow from its data: no bound short of the
            // page's own.
            unbounded = true;
            inks = true;
            break;
        case EventKind::Cut:
            most += std::max(0, event.value) + kCutMark;
            least += std::max(0, event.value) + kCutMark;
            inks = true;
            break;
        default: break;
        }
    }

    // The page stops at its bound, and stops feeding there.
    bool CanFill() const { return unbounded || most > kMaxPageDots; }
    int64_t Most() const { return CanFill() ? kMaxPageDots : most; }
    int64_t Least() const { return CanFill() ? 0 : least; }
    bool Inks() const { return inks; }
    // A page never printed is noted as the picture is drawn.
    bool InPage() const { return inPage; }
    // Characters no font has are counted in a note as the picture is drawn.
    bool Texts() const { return texts; }

private:
    static constexpr int kFontCWidth = 9;
    static constexpr int kFontCHeight = 17;
    static constexpr int kKanjiCell = 24;
    static constexpr int64_t kWidestUserGlyph = 255;
    static constexpr int kHriGap = 2;
    static constexpr int kCutMark = 10;

    static int64_t ImageDots(const MonoImage& image) { return int64_t(image.height) * image.scaleY; }

    int64_t tallestCell;
    int64_t widestCell;
    int64_t tallestHri;
    int64_t most = 0;
    int64_t least = 0;
    bool unbounded = false;
    bool inks = false;
    bool inPage = false;
    bool texts = false;
};

// The notes below the paper: a gap with a dotted rule in its middle, one row
// of font A for each line's worth of a note, and half a row.
constexpr int kNotesGap = 24;
// Each note added as the picture is drawn is under 62 characters, and the
// narrowest layout has 31 columns of font A.
constexpr int64_t kLateNoteRows = 2;

int64_t NoteRows(const std::vector<std::string>& notes, size_t columns) {
    int64_t rows = 0;
    for (const std::string& note : notes) rows += int64_t((note.size() + columns - 1) / columns);
    return rows;
}

// The first row with a black dot, or -1.
int FirstInkedRow(const CBitmap& picture) {
    const std::vector<uint8_t>& dots = picture.Dots();
    const auto found = std::find(dots.begin(), dots.end(), uint8_t{1});
    return found == dots.end() ? -1 : int((found - dots.begin()) / picture.Width());
}

// The rule that sets the notes apart: every fourth dot from the left.
bool IsNotesRule(const CBitmap& picture, int row) {
    for (int x = 0; x < picture.Width(); ++x) {
        if (picture.Get(x, row) != (x % 4 == 0)) return false;
    }
    return true;
}

}  // namespace

// Input: a selector (low 3 bits the profile, bit 3: four setting bytes
// follow, high nibble all set: write the PNG), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t position = 0;
    const uint8_t selector = size > 0 ? data[position++] : 0;
    std::shared_ptr<PrinterProfile> profile = MakeProfile(kProfiles[(selector & 0x07) % kProfiles.size()], nullptr);
    VpRequire(profile != nullptr, "a built-in profile is missing");
    if ((selector & kOwnSettings) != 0) {
        for (uint8_t setting : kLayoutSettings) profile->settings[setting] = position < size ? data[position++] : 0;
    }
    const std::vector<uint8_t> stream(data + position, data + size);
    const PageLayout layout = LayoutOf(*profile);
    VpRequire(layout.printableDots == ExpectedDots(profile->settings[3], profile->settings[11]),
              "the printable line is not the paper width's");
    VpRequire(layout.fontA.width > 0 && layout.fontB.width > 0, "an empty font cell");

    CPageRenderer renderer(*profile);
    const CResponder responder(profile);
    const CPrinterState idle(*profile, FaultPlan{});
    CPageBounds bounds(layout);
    uint64_t cuts = 0;
    CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState& state) {
        bounds.Add(event, state);
        renderer.Handle(event, state);
        // A page being laid out takes no cut.
        if (event.kind == EventKind::Cut && !state.pageMode) ++cuts;
        const std::vector<uint8_t> reply = responder.ReplyTo(event, idle);
        VpRequire(event.kind == EventKind::Query || reply.empty(), "a reply to something not asked");
        VpRequire(reply.size() <= kMaxReplyBytes, "an overlong reply");
        VpRequire(renderer.PrintPosition() >= 0 && renderer.PrintPosition() <= bounds.Most(),
                  "the print position past what the stream can feed");
    });
    interpreter.Feed(stream);
    interpreter.Finish();

    VpRequire(renderer.Cuts() == cuts, "cuts counted differently");
    VpRequire(renderer.Notes().size() <= kMaxNotes, "notes beyond their bound");
    VpRequire(renderer.Layout().printableDots == layout.printableDots, "the layout is not the profile's");
    const CBitmap picture = renderer.Picture();
    VpRequire(picture.Width() == layout.printableDots, "the page is not as wide as the printable line");
    VpRequire(picture.Dots().size() == size_t(picture.Width()) * size_t(picture.Height()), "dots and size disagree");

    // The paper is at least one row; below it come the notes, if any. A
    // note on a cut-off page, and one on the notes dropped past their bound,
    // may join them as the picture is drawn.
    const size_t columns = size_t(std::max(1, layout.printableDots / layout.fontA.width));
    const int64_t rows = NoteRows(renderer.Notes(), columns);
    const bool dropsNotes = renderer.Notes().size() == kMaxNotes;
    // A page that can fill may note the text past its end as well.
    const int64_t lateRows =
        (bounds.CanFill() ? 2 : 0) + (dropsNotes ? 1 : 0) + (bounds.InPage() ? 1 : 0) + (bounds.Texts() ? 1 : 0);
    const bool anyNotes = rows > 0 || lateRows > 0;
    const int64_t row = layout.fontA.height;
    const int64_t paperLeast = std::max<int64_t>(bounds.Least(), 1);
    const int64_t paperMost = std::max<int64_t>(bounds.Most(), 1);
    const int64_t notesLeast = rows > 0 ? kNotesGap + rows * row + row / 2 : 0;
    const int64_t notesMost = anyNotes ? kNotesGap + (rows + lateRows * kLateNoteRows) * row + row / 2 : 0;
    VpRequire(picture.Height() >= paperLeast + notesLeast, "the page shorter than the stream's feeds");
    VpRequire(picture.Height() <= paperMost + notesMost, "the page taller than the stream can make it");

    // Without anything that prints, the first ink is the notes' rule, half
    // the gap below the paper.
    const int inked = FirstInkedRow(picture);
    if (!bounds.Inks() && inked >= 0) {
        VpRequire(anyNotes, "ink on a page whose stream prints nothing");
        VpRequire(inked >= paperLeast + kNotesGap / 2 && IsNotesRule(picture, inked),
                  "ink on the paper of a stream that prints nothing");
    }

    if ((selector & kWritePng) == kWritePng) {
        std::string error;
        const std::string scratch =
            (std::filesystem::temp_directory_path() / ("morvane-fuzz-page-" + std::to_string(getpid()) + ".png"))
                .string();
        VpRequire(renderer.WritePng(scratch, &error), "the PNG was not written");
        std::remove(scratch.c_str());
    }
    return 0;
}
