// The page as the renderer draws it: raster, user-defined glyphs, barcodes,
// justification, cuts and kicks; and random input that must not hurt it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/Responder.h"
#include "virtualprinter/render/Code128.h"
#include "virtualprinter/render/Code39.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using test::Concat;
using test::Text;
using Bytes = std::vector<uint8_t>;

using Rendered = test::RenderedPage;
using test::BlackIn;

Rendered Render(const Bytes& stream) { return test::RenderPage(stream); }

// GS ( L with function 0x70 only stores the picture and function 0x32 prints it, so both commands
// are needed. The length 0x12 covers 18 bytes: ten of parameters and eight of picture, two for
// each of the four rows of 16 dots.
TEST(Renderer, RasterBandLandsBelowTheLineFeedAtItsScale) {
    // A 16 x 4 checker stored at scale 2 x 2, after one empty line.
    const Bytes stream = {0x0A, 0x1D, 0x28, 0x4C, 0x12, 0x00, 0x30, 0x70, 0x30, 0x02, 0x02,
                          0x31, 0x10, 0x00, 0x04, 0x00, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0xAA,
                          0x55, 0x55, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32};
    const Rendered page = Render(stream);
    ASSERT_EQ(page.picture.Width(), 576);
    constexpr int top = kDefaultLineSpacing;
    EXPECT_EQ(page.picture.Height(), top + 8);
    // Each stored dot becomes a block of 2 x 2, so halving x and y finds the stored dot. The first
    // byte, AA, begins with a set bit, which makes the top left block black; the next row, 55,
    // begins with a clear one.
    for (int y = top; y < top + 8; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool expected = ((x / 2) % 2) == (((y - top) / 2) % 2);
            ASSERT_EQ(page.picture.Get(x, y), expected) << x << "," << y;
        }
    }
    // Half of the 32 x 8 band is 128 dots, so this total also proves that nothing else on the page
    // is black.
    EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, page.picture.Height()), 128);
}

// ESC & with three bytes a column, top dot in the highest bit: FF FF FF is a full column of 24
// dots, and 80 00 01 sets only the top and bottom ones. Bytes 3 and 4 are the first and last code
// defined, both a space here; a test below overwrites them to move the box to another code.
Bytes BoxGlyph12x24() {
    Bytes glyph = {0x1B, 0x26, 0x03, 0x20, 0x20, 0x0C, 0xFF, 0xFF, 0xFF};
    for (int column = 1; column < 11; ++column) glyph.insert(glyph.end(), {0x80, 0x00, 0x01});
    glyph.insert(glyph.end(), {0xFF, 0xFF, 0xFF});
    return glyph;
}

// The box is defined for the space because the font's own space is blank: a black dot can then
// come only from the user's glyph. ESC % 1 switches user glyphs on and ESC % 0 off, while ESC ! 1
// selects font B.
TEST(Renderer, UserDefinedBoxGlyphDrawsItsOutlineInItsOwnFont) {
    const Bytes stream = Concat({BoxGlyph12x24(),
                                 {0x1B, 0x25, 0x01},
                                 Text("  "),
                                 {0x0A},
                                 {0x1B, 0x21, 0x01},
                                 Text(" "),
                                 {0x0A},  // font B has no glyph: a blank space
                                 {0x1B, 0x21, 0x00, 0x1B, 0x25, 0x00},
                                 Text(" "),
                                 {0x0A}});
    const Rendered page = Render(stream);
    for (int cell = 0; cell < 2; ++cell) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 12; ++x) {
                const bool outline = x == 0 || x == 11 || y == 0 || y == 23;
                ASSERT_EQ(page.picture.Get(cell * 12 + x, y), outline) << "cell " << cell << " " << x << "," << y;
            }
        }
    }
    // The first line holds nothing but the two boxes, 24 dots wide together. Below it, the space
    // in font B and the one printed with user glyphs off must both leave the paper white.
    EXPECT_EQ(BlackIn(page.picture, 24, 0, 576 - 24, 34), 0);
    EXPECT_EQ(BlackIn(page.picture, 0, 34, 576, page.picture.Height() - 34), 0);
}

// The last code a user may define, 7E, takes a glyph and gives it back on
// cancel as the first does; 7F is past the range and keeps the font's.
TEST(Renderer, TheLastUserCodeIsDefinedAndCancelledAsTheFirst) {
    const auto boxAt = [](uint8_t code) {
        Bytes glyph = BoxGlyph12x24();
        glyph[3] = code;
        glyph[4] = code;
        return glyph;
    };
    // Compares all 288 dots of a cell, inside as well as outline, so a character from the font
    // cannot pass for the box.
    const auto isBox = [](const Rendered& page, int cell) {
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 12; ++x) {
                if (page.picture.Get(cell * 12 + x, y) != (x == 0 || x == 11 || y == 0 || y == 23)) return false;
            }
        }
        return true;
    };
    const Bytes on = {0x1B, 0x25, 0x01};
    EXPECT_TRUE(isBox(Render(Concat({boxAt(0x7E), on, Text("~"), {0x0A}})), 0));
    // Two definitions in a row: the box in cell 1 is the space's, which shows that defining 7E did
    // not disturb the code defined before it.
    EXPECT_TRUE(isBox(Render(Concat({boxAt(0x20), boxAt(0x7E), on, Text("~ "), {0x0A}})), 1));
    EXPECT_FALSE(isBox(Render(Concat({boxAt(0x7E), on, {0x1B, 0x3F, 0x7E}, Text("~"), {0x0A}})), 0));
    // The tilde printed here is 7E, so a definition of 7F that was stored under the last valid
    // code would show up as a box.
    const Rendered past = Render(Concat({boxAt(0x7F), on, Text("~"), {0x0A}}));
    EXPECT_FALSE(isBox(past, 0));
}

TEST(Renderer, Code39ElementWidths) {
    EXPECT_EQ(Code39Wide(2), 5);
    EXPECT_EQ(Code39Wide(3), 8);
    // Nine elements a character, bars and spaces in turn from a bar, with a narrow gap between
    // characters: three characters and two gaps give 29 widths. The asterisks that start and stop
    // the code are added by the function, which is why data holding one is refused with an empty
    // result below.
    const std::vector<int> one = Code39Elements("1", 2);
    const std::vector<int> expected = {2, 5, 2, 2, 5, 2, 5, 2, 2, 2,  // * and the gap
                                       5, 2, 2, 5, 2, 2, 2, 2, 5, 2,  // 1 and the gap
                                       2, 5, 2, 2, 5, 2, 5, 2, 2};    // *
    EXPECT_EQ(one, expected);
    EXPECT_TRUE(Code39Elements("a", 2).empty());
    EXPECT_TRUE(Code39Elements("A*B", 2).empty());
}

// The 43 characters go out in four barcodes because one would not fit: at narrow width 2 a
// character with its gap takes 29 dots, so 43 and two asterisks need 45 * 29 - 2 = 1303 of the 576
// available. The longest group needs 14 * 29 - 2 = 404. ESC a takes i % 3, so left, centred and
// right placement are all scanned.
TEST(Renderer, Code39OfTheWholeSetReadsBack) {
    MORVANE_REQUIRE_ZBARIMG();
    const std::vector<std::string> groups = {"0123456789", "ABCDEFGHIJKL", "MNOPQRSTUVWX", "YZ-. $/+%"};
    Bytes stream = {0x1D, 0x77, 0x02, 0x1D, 0x68, 0x32, 0x1D, 0x48, 0x02, 0x1D, 0x66, 0x01, 0x0A};
    for (size_t i = 0; i < groups.size(); ++i) {
        stream =
            Concat({stream, {0x1B, 0x61, uint8_t(i % 3)}, {0x1D, 0x6B, 0x04}, Text(groups[i]), {0x00, 0x0A, 0x0A}});
    }
    const test::CScratchDirectory directory("code39");
    const auto png = directory / "code39.png";
    std::string error;
    ASSERT_TRUE(RenderStreamToPng(stream, *MakeProfile("80mm", nullptr), png.string(), &error)) << error;
    std::istringstream scanned(test::ScanBarcodes(png));
    std::vector<std::string> found;
    for (std::string line; std::getline(scanned, line);) found.push_back(line);
    std::vector<std::string> expected;
    for (const std::string& group : groups) expected.push_back("CODE-39:" + group);
    // Both lists are sorted, so the order in which the scanner reports the barcodes does not
    // matter.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// The printer's CODE128 data in symbol values: the sets it names, FNC4 as
// set B has it (100) before the character it extends, FNC2 and FNC3.
TEST(Renderer, Code128ValuesFollowThePrintersData) {
    std::vector<Code128Part> parts;
    ASSERT_TRUE(Code128Parts("{BAB{4A{2{3{C\x0C{A\x0D", &parts));
    // 104 starts set B, where A is 33. 99 changes to set C, whose byte 0C is the pair 12, and 101
    // to set A, where the control code 0D is 13 + 64 = 77. The text below shows that control code
    // as a space and leaves the function codes out.
    EXPECT_EQ(Code128Values(parts), (std::vector<int>{104, 33, 34, 100, 33, 97, 96, 99, 12, 101, 77}));
    EXPECT_EQ(Code128Text(parts), "ABA12 ");
    // The literal is split before B because a hex escape takes every hex digit that follows:
    // joined, it would read as the single byte DB.
    ASSERT_TRUE(
        Code128Parts("{C{1\x01{BA{S\x0D"
                     "B",
                     &parts));
    // The shift, 98, lends set A to one character only: 0D becomes 77, and the B after it is 34 in
    // set B again.
    EXPECT_EQ(Code128Values(parts), (std::vector<int>{105, 102, 1, 100, 33, 98, 77, 34}));
    // FNC2 and FNC4 have no place in set C, a brace none in set A.
    EXPECT_FALSE(Code128Parts("{C{2\x01", nullptr));
    EXPECT_FALSE(Code128Parts("{A{{", nullptr));
    // A shift at the end of the data has no character to act on.
    EXPECT_FALSE(Code128Parts("{BA{S", nullptr));
}

// At narrow width 2 the barcode's 24 characters and two asterisks would need 26 * 29 - 2 = 752
// dots, more than the 576 of the paper, so it leaves a note instead of bars. The kick's times
// count in units of 2 ms: 0x64 is 100, hence 200 ms.
TEST(Renderer, JustificationCutMarkAndDrawerKickNote) {
    const Bytes stream = Concat({{0x1B, 0x61, 0x02},
                                 Text("X"),
                                 {0x0A, 0x1B, 0x70, 0x00, 0x64, 0x64},
                                 {0x1D, 0x56, 0x41, 0x00},
                                 {0x1D, 0x6B, 0x04},
                                 Text("TOO WIDE FOR 80 MM PAPER"),
                                 {0x00}});
    const Rendered page = Render(stream);
    EXPECT_GT(BlackIn(page.picture, 576 - 12, 0, 12, 24), 10);
    EXPECT_EQ(BlackIn(page.picture, 0, 0, 576 - 12, 34), 0);
    EXPECT_EQ(page.cuts, 1u);
    // The dashed cut mark: dashes of 8 dots with gaps of 6.
    const int mark = 34 + 4;
    EXPECT_EQ(BlackIn(page.picture, 0, mark, 8, 2), 16);
    EXPECT_EQ(BlackIn(page.picture, 8, mark, 6, 2), 0);
    ASSERT_EQ(page.notes.size(), 2u);
    EXPECT_EQ(page.notes[0], "drawer kick: connector 0 (pin 2), on 200 ms, off 200 ms");
    EXPECT_EQ(page.notes[1].rfind("barcode not drawn at offset", 0), 0u) << page.notes[1];
}

TEST(Renderer, WithoutAFontCharactersBecomeBoxesAndThePageSaysSo) {
    // The variable belongs to the whole process, so it is unset straight after rendering, before
    // the checks: a failed ASSERT returns early and would leave later tests without a font.
    setenv("MORVANE_VP_FONT", "/nonexistent/font.ttf", 1);
    const Rendered page = Render(Concat({Text("A "), {0x0A}}));
    unsetenv("MORVANE_VP_FONT");
    ASSERT_FALSE(page.notes.empty());
    EXPECT_EQ(page.notes[0], "no monospace font found: characters drawn as boxes");
    // Two dots on the outline and one inside tell a hollow box from a filled cell. The space stays
    // blank even without a font.
    EXPECT_TRUE(page.picture.Get(1, 2) && page.picture.Get(10, 21) && !page.picture.Get(5, 10));
    EXPECT_EQ(BlackIn(page.picture, 12, 0, 12, 24), 0);
}

// Past the height cap nothing more is drawn: the text is counted and noted.
TEST(Renderer, TextPastThePageCapIsCountedNotDrawn) {
    Bytes stream;
    const std::string line = "0123456789012345678901234567890123456789\n";
    const int lines = kMaxPageDots / kDefaultLineSpacing + 100;
    for (int i = 0; i < lines; ++i) stream.insert(stream.end(), line.begin(), line.end());
    const Rendered page = Render(stream);
    EXPECT_EQ(page.paper, kMaxPageDots);
    ASSERT_EQ(page.notes.size(), 2u);
    EXPECT_EQ(page.notes[0], "page cut off at 20000 dots");
    // The line that ran over the cap was made; the 99 after it were not.
    const int drawnLines = kMaxPageDots / kDefaultLineSpacing + 1;
    EXPECT_EQ(page.notes[1],
              std::to_string((lines - drawnLines) * 40) + " bytes of text after the page was cut off not drawn");
}

TEST(Renderer, MegabytesOfRandomBytesStayBounded) {
    std::mt19937 random(7);
    Bytes stream(3u << 20);
    for (uint8_t& byte : stream) byte = uint8_t(random());
    for (size_t i = 0; i < stream.size(); i += 5)
        stream[i] = std::array<uint8_t, 5>{0x1B, 0x1D, 0x10, 0x0A, 0x1C}[i % 5];
    // Real-time requests here and there: the counted families skip much of
    // the noise, these come through wherever the stream is in step.
    for (size_t i = 0; i + 3 < stream.size(); i += 4099)
        std::copy_n(std::array<uint8_t, 3>{0x10, 0x04, 0x01}.begin(), 3, stream.begin() + long(i));
    const auto profile = MakeProfile("58mm", nullptr);
    CPageRenderer renderer(*profile);
    CResponder responder(profile);
    const CPrinterState idle(*profile, FaultPlan{});
    uint64_t events = 0;
    uint64_t replies = 0;
    // Every event goes to the renderer and the responder alike, so the same noise exercises both.
    // The state given to the responder is never changed and stays free of faults.
    CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState& state) {
        ++events;
        renderer.Handle(event, state);
        replies += responder.ReplyTo(event, idle).size();
    });
    // 3 MB is an exact multiple of 4096, so the fixed length never reads past the end; another
    // stream size must keep that. Commands fall across the pieces, and the interpreter has to
    // carry them over.
    for (size_t at = 0; at < stream.size(); at += 4096) interpreter.Feed(stream.data() + at, 4096);
    interpreter.Finish();
    EXPECT_GT(events, 40000u);
    EXPECT_GT(replies, 0u);
    const CBitmap picture = renderer.Picture();
    EXPECT_EQ(picture.Width(), 420);
    // Each note wraps to at most this many rows of the 35 columns of 58 mm paper.
    constexpr int kRowsANote = int(kMaxNoteLength + 34) / 35;
    EXPECT_LE(picture.Height(), kMaxPageDots + int(kMaxNotes + 1) * kRowsANote * 24 + 48);

    const Bytes sample(stream.begin(), stream.begin() + (256 << 10));
    const std::string decoded = DecodeStream(sample);
    EXPECT_EQ(decoded.rfind("00000000 ", 0), 0u);
    EXPECT_GT(std::count(decoded.begin(), decoded.end(), '\n'), 5000);
    const test::CScratchDirectory directory("random");
    std::string error;
    EXPECT_TRUE(RenderStreamToPng(sample, *profile, (directory / "random.png").string(), &error)) << error;
}

}  // namespace
}  // namespace morvane::vp
