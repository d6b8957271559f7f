// What real point-of-sale software sends, one small stream per command
// family, checked on the drawn page: a property of the picture, the text of
// a code page against the font's own characters, barcodes and QR codes read
// back by zbarimg.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/interpreter/BarcodeSystems.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/render/GlyphSource.h"
#include "virtualprinter/render/PageRenderer.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using test::Concat;
using test::Text;
using Bytes = std::vector<uint8_t>;

using Page = test::RenderedPage;
using test::BlackIn;

Page Render(const Bytes& stream) { return test::RenderPage(stream); }

// The first and last columns and rows with ink in a band of rows; -1 when empty.
struct Ink {
    // Both ends are inclusive, so a width is right - left + 1. All four stay -1 together when the
    // band has no ink.
    int left = -1, right = -1, top = -1, bottom = -1;
};

// A negative height means down to the bottom of the picture. The rows in the result count from the
// top of the picture, not of the band, so they can be passed straight back in as a new band.
Ink InkOf(const CBitmap& picture, int top = 0, int height = -1) {
    Ink ink;
    // Clamped to the picture, as a band may reach past its last row.
    const int end = height < 0 ? picture.Height() : std::min(picture.Height(), top + height);
    for (int y = top; y < end; ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            if (!picture.Get(x, y)) continue;
            // Columns need a true minimum and maximum because a lower row may reach further out.
            // Rows are visited from top to bottom, so the first one with ink is the top and the
            // latest is the bottom.
            if (ink.left < 0 || x < ink.left) ink.left = x;
            ink.right = std::max(ink.right, x);
            if (ink.top < 0) ink.top = y;
            ink.bottom = y;
        }
    }
    return ink;
}

// Compares the start of a note only, so a test can leave out an ending that it does not want to
// fix.
bool HasNote(const Page& page, const std::string& start) {
    for (const std::string& note : page.notes)
        if (note.rfind(start, 0) == 0) return true;
    return false;
}

// One row of the table: the bytes sent and what must hold for the page drawn from them. The family
// is the name shown when a check fails.
struct PictureCase {
    const char* family;
    Bytes stream;
    std::function<void(const Page&)> check;
};

// A line feed prints the line gathered so far. It has to stand above the tables, which copy it
// while they are set up: within one source file that happens in the order of definition.
const Bytes kLf = {0x0A};

// The numbers in the checks come from a few sizes: 576 printable dots across, font A cells of 12
// by 24 dots, and 34 dots of paper for a line at the default spacing. Two-byte parameters are sent
// low byte first, so 40 00 is 64 and 40 02 is 576.
const PictureCase kPictureCases[] = {
    {"GS B reverse prints white on black",
     Concat({{0x1D, 0x42, 0x01}, Text("AAAAAAAAAA"), kLf}),
     [](const Page& page) { EXPECT_GT(BlackIn(page.picture, 0, 0, 120, 24), 120 * 24 * 6 / 10); }},
    {"GS L left margin moves the first black column",
     Concat({{0x1D, 0x4C, 0x40, 0x00}, Text("I"), kLf}),
     [](const Page& page) {
         // The margin is 64 dots, so the cell of the "I" covers columns 64 to 75.
         const Ink ink = InkOf(page.picture);
         EXPECT_GE(ink.left, 64);
         EXPECT_LT(ink.right, 64 + 12);
     }},
    {"GS W print area width centres within the area",
     Concat({{0x1D, 0x57, 0x64, 0x00, 0x1B, 0x61, 0x01}, Text("I"), kLf}),
     [](const Page& page) {
         // The area is 0x64 = 100 dots wide and the cell 12, which leaves (100 - 12) / 2 = 44 on
         // the left: columns 44 to 55.
         const Ink ink = InkOf(page.picture);
         EXPECT_GE(ink.left, 44);
         EXPECT_LT(ink.right, 56);
     }},
    {"GS L with right justification ends at the printable edge",
     Concat({{0x1D, 0x4C, 0x40, 0x00, 0x1B, 0x61, 0x02}, Text("I"), kLf}),
     [](const Page& page) { EXPECT_GE(InkOf(page.picture).left, 576 - 12); }},
    {"ESC $ absolute position",
     Concat({{0x1B, 0x24, 0xC8, 0x00}, Text("I"), kLf}),
     [](const Page& page) {
         // C8 00 is 200, counted in dots from the left edge, so the cell covers columns 200 to
         // 211.
         EXPECT_GE(InkOf(page.picture).left, 200);
         EXPECT_LT(InkOf(page.picture).right, 212);
     }},
    {"ESC backslash relative position, forwards and back",
     Concat({Text("I"), {0x1B, 0x5C, 0x64, 0x00}, Text("I"), {0x1B, 0x5C, 0xCE, 0xFF}, Text("I"), kLf}),
     [](const Page& page) {
         // At 0, at 112, then 124 - 50 = 74.
         EXPECT_GT(BlackIn(page.picture, 112, 0, 12, 24), 0);
         // The move is a signed 16-bit number: CE FF is 0xFFCE, which is 65486 - 65536 = -50.
         EXPECT_GT(BlackIn(page.picture, 74, 0, 12, 24), 0);
         // The 62 columns between the first cell and the one at 74 stay white, so moving back
         // draws nothing on the way.
         EXPECT_EQ(BlackIn(page.picture, 12, 0, 62, 24), 0);
     }},
    {"ESC D tab stops and HT",
     Concat({{0x1B, 0x44, 0x0A, 0x14, 0x00, 0x09}, Text("I"), {0x09}, Text("I"), kLf}),
     [](const Page& page) {
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 120, 24), BlackIn(page.picture, 132, 0, 108, 24));
         // The stops are given in characters: 10 and 20 times 12 dots are 120 and 240. The second
         // tab starts at 132, already past the first stop, and so goes on to the next. The 00 ends
         // the list of stops.
         EXPECT_GT(BlackIn(page.picture, 120, 0, 12, 24), 0);
         EXPECT_GT(BlackIn(page.picture, 240, 0, 12, 24), 0);
     }},
    {"HT without ESC D stops every 8 characters",
     Concat({{0x09}, Text("I"), kLf}),
     [](const Page& page) { EXPECT_GE(InkOf(page.picture).left, 96); }},
    {"ESC SP character spacing",
     Concat({{0x1B, 0x20, 0x0A}, Text("II"), kLf}),
     [](const Page& page) {
         // The spacing of 10 dots follows the first cell: 12 + 10 = 22 is where the second begins,
         // and columns 12 to 21 stay white.
         EXPECT_GT(BlackIn(page.picture, 22, 0, 12, 24), 0);
         EXPECT_EQ(BlackIn(page.picture, 12, 0, 10, 24), 0);
     }},
    {"ESC M 2 font C has narrower cells",
     Concat({{0x1B, 0x4D, 0x02}, Text("IIII"), kLf}),
     [](const Page& page) { EXPECT_LT(InkOf(page.picture).right, 36); }},
    {"ESC M 3, 4, 97 and 98: fonts this printer has not are noted, the text stays in its font",
     Concat({{0x1B, 0x4D, 0x01, 0x1B, 0x4D, 0x33, 0x1B, 0x4D, 0x04, 0x1B, 0x4D, 0x61, 0x1B, 0x4D, 0x62}, Text("IIII"), kLf}),
     [](const Page& page) {
         // Font B's 9-dot cells.
         EXPECT_GE(InkOf(page.picture, 0, page.paper).right, 27);
         EXPECT_LT(InkOf(page.picture, 0, page.paper).right, 36);
         // ESC M 1 came first and chose font B, which is why the notes name B and not the default
         // font. The count is asserted because the four notes are then read by index.
         ASSERT_EQ(page.notes.size(), 4u);
         EXPECT_EQ(page.notes[0], "ESC M font D is not on this printer: text stays in font B");
         EXPECT_EQ(page.notes[1], "ESC M font E is not on this printer: text stays in font B");
         EXPECT_EQ(page.notes[2], "ESC M font special A is not on this printer: text stays in font B");
         EXPECT_EQ(page.notes[3], "ESC M font special B is not on this printer: text stays in font B");
     }},
    {"GS ! 77 prints eight times as high and wide",
     Concat({{0x1D, 0x21, 0x77}, Text("I"), kLf}),
     [](const Page& page) {
         // The high digit is the extra width and the low digit the extra height, so 77 gives 8
         // times both: a cell of 96 by 192 dots. A height above 100 dots cannot come from an
         // ordinary 24-dot cell.
         const Ink ink = InkOf(page.picture);
         EXPECT_GT(ink.bottom - ink.top, 100);
         EXPECT_GT(ink.right - ink.left, 8);
         EXPECT_LT(ink.right, 96);
     }},
    {"ESC 3 line spacing",
     Concat({{0x1B, 0x33, 0x50}, Text("I"), kLf, Text("I"), kLf}),
     [](const Page& page) {
         // The spacing 0x50 = 80 is measured from the top of one line to the top of the next. A
         // 24-dot character thus leaves rows 24 to 79 white, and the second line starts at row 80.
         EXPECT_EQ(BlackIn(page.picture, 0, 24, 12, 56), 0);
         EXPECT_GT(BlackIn(page.picture, 0, 80, 12, 24), 0);
     }},
    {"ESC V rotates a dash upright",
     Concat({{0x1B, 0x56, 0x01}, Text("-"), kLf}),
     [](const Page& page) {
         // A dash is wider than tall, so a turn by 90 degrees is proved by its height becoming the
         // larger side.
         const Ink ink = InkOf(page.picture);
         EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left);
     }},
    {"ESC G double-strike darkens like emphasis",
     Concat({Text("H"), kLf, {0x1B, 0x47, 0x01}, Text("H"), kLf}),
     [](const Page& page) { EXPECT_GT(BlackIn(page.picture, 0, 34, 12, 24), BlackIn(page.picture, 0, 0, 12, 24)); }},
    {"ESC 4 1 slants a bar, ESC 4 0 sets it upright again",
     Concat({{0x1B, 0x34, 0x01}, Text("|"), kLf, {0x1B, 0x34, 0x00}, Text("|"), kLf}),
     [](const Page& page) {
         // Each bar has a line of 34 rows to itself. In the slanted one the top row of ink begins
         // further right than the bottom row, while in the upright one both begin in the same
         // column.
         const Ink slanted = InkOf(page.picture, 0, 34);
         EXPECT_GT(InkOf(page.picture, slanted.top, 1).left, InkOf(page.picture, slanted.bottom, 1).left);
         const Ink upright = InkOf(page.picture, 34, 34);
         EXPECT_EQ(InkOf(page.picture, upright.top, 1).left, InkOf(page.picture, upright.bottom, 1).left);
         // The parameter is no character and no unknown byte.
         EXPECT_LT(upright.right, 12);
         EXPECT_TRUE(page.notes.empty());
     }},
    {"ESC { turns each line over and keeps the order of the lines",
     Concat({{0x1B, 0x7B, 0x01}, Text("I"), kLf, Text("II"), kLf, {0x1B, 0x7B, 0x00}, Text("I"), kLf}),
     [](const Page& page) {
         // "I" was sent first, so it is on top, at the right edge; "II" below it.
         EXPECT_GT(BlackIn(page.picture, 576 - 12, 0, 12, 34), 0);
         // The second cell from the right is white in the first line and inked in the second,
         // which tells the single "I" from the "II" and so fixes the order of the lines.
         EXPECT_EQ(BlackIn(page.picture, 576 - 24, 0, 12, 34), 0);
         EXPECT_GT(BlackIn(page.picture, 576 - 24, 34, 12, 34), 0);
         EXPECT_GT(BlackIn(page.picture, 576 - 12, 34, 12, 34), 0);
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 500, 68), 0);
         // With the mode off again the third line, at row 2 * 34 = 68, starts at the left edge.
         EXPECT_GT(BlackIn(page.picture, 0, 68, 12, 24), 0);
     }},
    {"ESC * 24-dot double density: one dot a column",
     {0x1B, 0x2A, 0x21, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A},
     [](const Page& page) {
         // Mode 0x21 takes three bytes a column. Two columns of 24 set bits give 48 dots.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 2, 24), 48);
         EXPECT_EQ(BlackIn(page.picture, 2, 0, 574, page.picture.Height()), 0);
     }},
    {"ESC * 8-dot single density: each dot twice as wide and three dots tall",
     {0x1B, 0x2A, 0x00, 0x01, 0x00, 0xFF, 0x0A},
     [](const Page& page) {
         // One byte is one column of 8 dots. Drawn two wide and three tall, they fill 2 by 24 = 48
         // dots.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 2, 24), 48);
         EXPECT_EQ(InkOf(page.picture).bottom, 23);
         EXPECT_EQ(InkOf(page.picture).right, 1);
     }},
    {"ESC * 8-dot double density: one dot a column, three dots tall",
     {0x1B, 0x2A, 0x01, 0x02, 0x00, 0x81, 0x80, 0x0A},
     [](const Page& page) {
         // Bits 80 and 01 of the first column: rows 0-2 and 21-23.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 1, 3), 3);
         EXPECT_EQ(BlackIn(page.picture, 0, 3, 1, 18), 0);
         EXPECT_EQ(BlackIn(page.picture, 0, 21, 1, 3), 3);
         EXPECT_EQ(BlackIn(page.picture, 1, 0, 1, 3), 3);
         // The first column has two bits set and the second has one. Three dots, each three rows
         // tall, make 9, so nothing else was drawn on the paper.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, page.paper), 9);
     }},
    {"ESC * bands at 24-dot line spacing join without a gap",
     {0x1B, 0x33, 0x18, 0x1B, 0x2A, 0x21, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x0A,
      0x1B, 0x2A, 0x21, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x0A},
     [](const Page& page) { EXPECT_EQ(BlackIn(page.picture, 0, 0, 1, 48), 48); }},
    {"GS 8 L stores a raster that GS ( L prints",
     {0x1D, 0x38, 0x4C, 0x0C, 0x00, 0x00, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x02, 0x00, 0xFF, 0xFF,
      0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32},
     [](const Page& page) { EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, page.picture.Height()), 16); }},
    {"GS ( L prints its image where ESC a places it: centred, then at the right",
     {0x1B, 0x61, 0x01, 0x1D, 0x28, 0x4C, 0x0C, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x02, 0x00, 0xFF,
      0xFF, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32, 0x1B, 0x61, 0x02, 0x1D, 0x38, 0x4C, 0x0B, 0x00, 0x00, 0x00, 0x30,
      0x70, 0x30, 0x02, 0x01, 0x31, 0x08, 0x00, 0x01, 0x00, 0xFF, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32},
     [](const Page& page) {
         // The first image is two rows of 8 dots and fills rows 0 and 1. The second is a single
         // row that follows directly at row 2, so the two bands do not mix.
         const Ink centred = InkOf(page.picture, 0, 2);
         EXPECT_EQ(centred.left, (576 - 8) / 2);
         EXPECT_EQ(centred.right, (576 - 8) / 2 + 7);
         // Twice as wide at scale 2: 16 dots against the right edge.
         const Ink right = InkOf(page.picture, 2, 1);
         EXPECT_EQ(right.left, 576 - 16);
         EXPECT_EQ(right.right, 575);
     }},
    {"GS ( L fn 71 stores columns",
     {0x1D, 0x28, 0x4C, 0x0C, 0x00, 0x30, 0x71, 0x30, 0x01, 0x01, 0x31, 0x02, 0x00, 0x08, 0x00, 0x80, 0xFF,
      0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32},
     [](const Page& page) {
         // In this form the data runs down the columns: the first byte, 80, sets the top dot of
         // column 0, and FF fills the 8 dots of column 1. Read as rows, the same bytes would give
         // another picture.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 1, 8), 1);
         EXPECT_EQ(BlackIn(page.picture, 1, 0, 1, 8), 8);
     }},
    {"GS * defines and GS / prints a downloaded image at double size",
     Concat({{0x1D, 0x2A, 0x01, 0x01}, Bytes(8, 0xFF), {0x1D, 0x2F, 0x03}}),
     [](const Page& page) { EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, page.picture.Height()), 16 * 16); }},
    {"GS V 0 cuts fully with a solid mark, GS V 1 partly with a dashed one",
     {0x1D, 0x56, 0x00, 0x1D, 0x56, 0x01},
     [](const Page& page) {
         // Each cut takes 10 rows with its mark in rows 4 and 5, so the second mark lies in rows
         // 14 and 15. The solid one fills 1152 dots. The dashed one must have more than half of
         // them and fewer than 691, which neither a solid nor a sparse line meets.
         EXPECT_EQ(BlackIn(page.picture, 0, 4, 576, 2), 576 * 2);
         EXPECT_LT(BlackIn(page.picture, 0, 14, 576, 2), 576 * 2 * 6 / 10);
         EXPECT_GT(BlackIn(page.picture, 0, 14, 576, 2), 576 * 2 / 2);
     }},
    {"ESC L page mode: text at the place of ESC W's area, the whole area printed by FF",
     Concat({{0x1B, 0x4C, 0x1B, 0x57, 0x64, 0x00, 0x32, 0x00, 0xC8, 0x00, 0x64, 0x00}, Text("I"), {0x0C}, Text("I"), kLf}),
     [](const Page& page) {
         // The area starts at (100, 50) and is 200 wide and 100 high, so it ends at row 150 and
         // the first cell covers columns 100 to 111 and rows 50 to 73.
         const Ink ink = InkOf(page.picture, 0, 150);
         EXPECT_GE(ink.left, 100);
         EXPECT_LT(ink.right, 112);
         EXPECT_GE(ink.top, 50);
         EXPECT_LT(ink.bottom, 74);
         // Back in standard mode, the next line starts under the area.
         EXPECT_GT(BlackIn(page.picture, 0, 150, 12, 24), 0);
         // The 50 rows above the area count as paper too: 150 for the page and 34 for the line
         // after it.
         EXPECT_EQ(page.paper, 150 + 34);
     }},
    {"ESC T 2 prints from the bottom right corner of the area, upside down",
     Concat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x64, 0x00, 0x1B, 0x54, 0x02}, Text("_"), {0x0C}}),
     [](const Page& page) {
         // The area is 200 by 100, so the first cell from the bottom right corner covers columns
         // 188 to 199 and rows 76 to 99.
         const Ink ink = InkOf(page.picture, 0, page.paper);
         EXPECT_GE(ink.left, 200 - 12);
         EXPECT_LT(ink.right, 200);
         // The underscore, turned over, sits at the top of its cell.
         EXPECT_GE(ink.top, 100 - 24);
         EXPECT_LT(ink.top, 100 - 12);
     }},
    {"ESC T 1 and 3 run the line up and down the area",
     Concat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, 0xC8, 0x00, 0x1B, 0x54, 0x03}, Text("----"),
             {0x0C, 0x1B, 0x4C, 0x1B, 0x54, 0x01}, Text("----"), {0x0C}}),
     [](const Page& page) {
         // Direction 3 starts at the top right, direction 1 at the bottom left.
         const Ink down = InkOf(page.picture, 0, 200);
         // Four cells of 12 dots run for 48 dots along the line. A height above 40 shows that the
         // line runs down the page and not across it.
         EXPECT_GT(down.bottom - down.top, 40);
         EXPECT_GE(down.left, 200 - 24);
         EXPECT_LT(down.top, 12);
         // The second page sends no ESC W. It is expected in rows 200 to 399, directly under the
         // first page and with an area of the same size.
         const Ink up = InkOf(page.picture, 200, 200);
         EXPECT_GT(up.bottom - up.top, 40);
         EXPECT_LT(up.right, 24);
         EXPECT_GT(up.bottom, 400 - 12);
     }},
    {"GS $ and GS backslash set the baseline of the next characters",
     Concat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0xC8, 0x00, 0x1D, 0x24, 0x64, 0x00}, Text("I"),
             {0x1D, 0x5C, 0x32, 0x00}, Text("I"), {0x0C}}),
     [](const Page& page) {
         // The position 0x64 = 100 is where the characters stand, not where they start, so the
         // 24-dot cell reaches up from there to row 76.
         const Ink first = InkOf(page.picture, 0, 100);
         EXPECT_GE(first.top, 100 - 24);
         EXPECT_LT(first.right, 12);
         // The second goes on at the next column, 50 dots lower.
         EXPECT_GT(BlackIn(page.picture, 12, 126, 12, 24), 0);
         EXPECT_EQ(BlackIn(page.picture, 12, 0, 12, 126), 0);
     }},
    {"CAN drops the page, ESC FF prints it and keeps it",
     Concat({{0x1B, 0x4C, 0x1B, 0x57, 0x00, 0x00, 0x00, 0x00, 0x40, 0x02, 0x28, 0x00}, Text("X"), {0x18}, Text("I"),
             {0x1B, 0x0C, 0x0C}}),
     [](const Page& page) {
         // The area is 0x28 = 40 rows high and is printed twice, first by ESC FF and then by FF:
         // 80 rows.
         EXPECT_EQ(page.paper, 80);
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, 40), BlackIn(page.picture, 0, 40, 576, 40));
         // All the ink of the page lies in the first cell. The dropped "X" is gone, and the "I"
         // after CAN starts again at the beginning of the area.
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, 40), BlackIn(page.picture, 0, 0, 12, 24));
     }},
    {"a page never printed is noted, ESC S leaves page mode without printing",
     Concat({{0x1B, 0x4C}, Text("X"), {0x1B, 0x53, 0x1B, 0x4C}, Text("X")}),
     [](const Page& page) {
         // Neither page reached the paper: ESC S left the first, and the stream ended within the
         // second.
         EXPECT_EQ(page.paper, 0);
         // Only the note is drawn, below the paper.
         EXPECT_EQ(page.notes, std::vector<std::string>{"page mode: the page was never printed (no FF or ESC FF)"});
         EXPECT_GT(BlackIn(page.picture, 0, 0, 576, page.picture.Height()), 0);
     }},
    {"an image in page mode prints at the area's place",
     {0x1B, 0x4C, 0x1B, 0x57, 0x64, 0x00, 0x0A, 0x00, 0x64, 0x00, 0x32, 0x00, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02,
      0x00, 0xFF, 0xFF, 0x0C},
     [](const Page& page) {
         // One byte across and two rows of FF are 16 dots, placed at the area's corner (100, 10)
         // without a line feed.
         EXPECT_EQ(BlackIn(page.picture, 100, 10, 8, 2), 16);
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, page.paper), 16);
         // The paper is as long as the area's end, 10 + 50 = 60 rows, although the image takes
         // just two of them.
         EXPECT_EQ(page.paper, 60);
     }},
    {"ESC { turns a downloaded image with its block; a raster image and reverse leave images as sent",
     Concat({{0x1D, 0x2A, 0x01, 0x01, 0x80}, Bytes(7, 0x00),
             {0x1B, 0x7B, 0x01, 0x1D, 0x2F, 0x00, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80},
             {0x1B, 0x7B, 0x00, 0x1D, 0x42, 0x01, 0x1B, 0x2A, 0x00, 0x01, 0x00, 0x80, 0x0A}}),
     [](const Page& page) {
         // The downloaded image's top left dot comes out at the bottom right;
         // the raster image ends the block and prints as sent.
         EXPECT_TRUE(page.picture.Get(575, 7));
         EXPECT_TRUE(page.picture.Get(0, 8));
         EXPECT_EQ(BlackIn(page.picture, 0, 0, 576, 9), 2);
         // Reverse printing leaves the bit image's white white: one dot,
         // two wide and three tall.
         EXPECT_EQ(BlackIn(page.picture, 0, 9, 576, page.paper - 9), 6);
     }},
    {"what the paper cannot show is named once in the notes",
     Concat({{0x1B, 0x42, 0x02, 0x03, 0x1B, 0x42, 0x02, 0x03, 0x1C, 0x70, 0x01, 0x30},
             {0x1D, 0x28, 0x58, 0x02, 0x00, 0x41, 0x42, 0x1C, 0x28, 0x41, 0x02, 0x00, 0x30, 0x31}, Text("OK"), kLf}),
     [](const Page& page) {
         // Five commands give four notes, because the second buzzer command repeats the first word
         // for word.
         ASSERT_EQ(page.notes.size(), 4u);
         EXPECT_EQ(page.notes[0], "ESC B buzzer: 2 beeps of 300 ms");
         EXPECT_EQ(page.notes[1], "FS p stored logo 1 printed: there is no NV memory");
         EXPECT_EQ(page.notes[2], "skipped GS ( X");
         EXPECT_EQ(page.notes[3], "skipped FS ( A");
         // Only "OK" is printed: no parameter byte became text.
         EXPECT_LT(InkOf(page.picture, 0, page.paper).right, 24);
     }},
};

TEST(CommandFamilies, EachFamilyDrawsWhatItMeans) {
    for (const PictureCase& testCase : kPictureCases) {
        SCOPED_TRACE(testCase.family);
        // A failed ASSERT inside a check leaves that check function alone, so the families after
        // it are still tested.
        testCase.check(Render(testCase.stream));
    }
}

// A code page row against the font's own picture of the characters it
// stands for.
struct CodePageCase {
    // The text is in bytes as sent and the characters are what they must print as, one for each
    // cell. The two lengths may differ: the UTF-8 row sends 7 bytes for 3 characters.
    const char* what;
    Bytes select;
    Bytes text;
    std::u32string characters;
};

// The byte after 1B 74 is the page number: 0x13 is page 19, PC858, where D5 prints as the euro
// sign. The Germany row swaps a few ASCII characters instead, so "[" prints as "Ä", and the UTF-8
// row selects an encoding rather than a page.
const CodePageCase kCodePageCases[] = {
    {"PC437 box drawing", {0x1B, 0x74, 0x00}, {0xC4, 0xB3, 0xDA, 0xE1}, U"─│┌ß"},
    {"PC850", {0x1B, 0x74, 0x02}, {0x9B, 0xD0, 0xE7}, U"øðþ"},
    {"PC852", {0x1B, 0x74, 0x12}, {0xA5, 0x9F, 0xE7}, U"ąčš"},
    {"PC858 euro", {0x1B, 0x74, 0x13}, {0xD5, 0x9B}, U"€ø"},
    {"PC866 Cyrillic", {0x1B, 0x74, 0x11}, {0x80, 0xAF, 0xEF}, U"Апя"},
    {"WPC1252", {0x1B, 0x74, 0x10}, {0x80, 0xE9, 0xDF}, U"€éß"},
    {"ISO-8859-7 Greek", {0x1B, 0x74, 0x0F}, {0xC1, 0xE1}, U"Αα"},
    {"ESC R Germany", {0x1B, 0x52, 0x02}, Text("[]{~"), U"ÄÜäß"},
    {"UTF-8", {0x1C, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02}, Text("\xE2\x82\xAC\xC3\xB8\xD0\x96"), U"€øЖ"},
    // The printer's own tables where iconv has none or another.
    {"Katakana graphics and kana",
     {0x1B, 0x74, 0x01},
     {0x80, 0x8F, 0x95, 0x96, 0x98, 0x9F, 0xB1, 0xDF, 0xE0, 0xE8, 0xF1},
     U"▁┼─│┌╯ｱﾟ═♠円"},
    {"PC853", {0x1B, 0x74, 0x0C}, {0x86, 0xA6, 0xC6, 0xD5}, U"ĉĞŜı"},
    {"PC720 Arabic", {0x1B, 0x74, 0x20}, {0x9F, 0xA0, 0xC4, 0xE9}, U"اب─ل"},
    {"PC857 euro", {0x1B, 0x74, 0x0D}, {0xD5, 0xA6}, U"€Ğ"},
    {"PC851 mu and nu", {0x1B, 0x74, 0x0B}, {0xB7, 0xB8}, U"ΜΝ"},
    {"PC862 Hebrew from the fallback font", {0x1B, 0x74, 0x24}, {0x80, 0x9A}, U"את"},
    {"PC1118 Lithuanian", {0x1B, 0x74, 0x2A}, {0xB5, 0xD0, 0xF4}, U"Ąą„"},
    {"PC1119 Lithuanian and Cyrillic", {0x1B, 0x74, 0x2B}, {0x80, 0xB5, 0xEF}, U"АĄя"},
};

TEST(CommandFamilies, CodePagesPrintTheFontsCharacters) {
    // The expected pictures come from a glyph source of the test's own, so the comparison follows
    // whatever font this machine has.
    CGlyphSource glyphs;
    if (!glyphs.HasFont()) GTEST_SKIP() << "no monospace font";
    for (const CodePageCase& testCase : kCodePageCases) {
        SCOPED_TRACE(testCase.what);
        const Page page = Render(Concat({testCase.select, testCase.text, kLf}));
        for (size_t i = 0; i < testCase.characters.size(); ++i) {
            // Without this check a character missing from the fonts could pass, as the printer
            // draws a box for it and a box would be compared with a box.
            EXPECT_TRUE(glyphs.Covers(testCase.characters[i])) << "a font here has character " << i;
            const CBitmap& expected = glyphs.Character(testCase.characters[i], 12, 24);
            int inked = 0;
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 12; ++x) {
                    // Character i fills the columns from i * 12. The test stops at the first wrong
                    // dot, as going on could report up to 288 of them for one cell.
                    ASSERT_EQ(page.picture.Get(int(i) * 12 + x, y), expected.Get(x, y)) << "character " << i;
                    // Counted so that two blank cells do not pass as equal: a font that covers a
                    // character but draws nothing would fail below.
                    inked += expected.Get(x, y) ? 1 : 0;
                }
            }
            // The smallest, the semi-voiced mark, has some 8 dots.
            EXPECT_GT(inked, 5) << "the font draws character " << i;
        }
        EXPECT_TRUE(page.notes.empty());
    }
}

TEST(CommandFamilies, APageWithoutATableIsNotedAndReadsAsPC437) {
    const Page page = Render(Concat({{0x1B, 0x74, 0x29, 0xC4}, kLf}));
    // 0x29 is 41, the page asked for. The byte C4 is still printed, as the line-drawing character
    // it stands for in PC437.
    EXPECT_TRUE(HasNote(page, "code page 41 (PC1098) not available: drawn as PC437"));
    EXPECT_GT(BlackIn(page.picture, 0, 0, 12, 24), 0);
}

// A byte the page has no character for, and a character no font here has,
// are named in the notes.
TEST(CommandFamilies, BytesAndCharactersThatCannotBeDrawnAreNoted) {
    // 0x27 is page 39. Of the three bytes 41 and A1 have characters there, so 85 alone is noted.
    EXPECT_EQ(
        Render(Concat({{0x1B, 0x74, 0x27, 0x41, 0x85, 0xA1}, kLf})).notes,
        std::vector<std::string>{"byte 85 has no character in code page 39 (ISO-8859-2): drawn as a replacement mark"});
    // The variable belongs to the whole process, so it is set for this one drawing and removed
    // directly after it. Left in place, it would change the fonts of the tests that follow.
    setenv("MORVANE_VP_FALLBACK_FONTS", "", 1);
    const Page page = Render(Concat({{0x1B, 0x74, 0x24, 0x80, 0x80, 0x81}, kLf}));
    unsetenv("MORVANE_VP_FALLBACK_FONTS");
    // Three bytes give two notes: 80 is sent twice, and a character that cannot be drawn is named
    // once.
    EXPECT_EQ(page.notes, (std::vector<std::string>{"U+05D0 is in no font here: drawn as a box",
                                                    "U+05D1 is in no font here: drawn as a box"}));
}

// Two-byte text in the code system of each model, against the CJK font's
// own characters in the 24-dot cells of the printer's two-byte font.
struct KanjiCase {
    // The system is a property of the printer model and goes into its profile. The stream can
    // choose no more than a code within it, such as JIS or Shift JIS.
    const char* what;
    KanjiSystem system;
    Bytes stream;
    std::u32string characters;  // wide, from the left edge
};

// 1C 26 switches two-byte text on. FS C then picks the Japanese code: 01 is Shift JIS, where 93 FA
// is the first character, and 30, the digit "0", is JIS, where the same character is 46 7C.
const KanjiCase kKanjiCases[] = {
    {"Shift JIS", KanjiSystem::Japanese, {0x1C, 0x26, 0x1C, 0x43, 0x01, 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA}, U"日本語"},
    // In JIS every two bytes are a character: FS . ends them before the A.
    {"JIS", KanjiSystem::Japanese, {0x1C, 0x26, 0x1C, 0x43, 0x30, 0x46, 0x7C, 0x4B, 0x5C, 0x1C, 0x2E}, U"日本"},
    {"Shift JIS is the default", KanjiSystem::Japanese, {0x1C, 0x26, 0x93, 0xFA}, U"日"},
    {"GB18030", KanjiSystem::SimplifiedChinese, {0x1C, 0x26, 0xD6, 0xD0, 0xCE, 0xC4}, U"中文"},
    {"Big5", KanjiSystem::TraditionalChinese, {0x1C, 0x26, 0xA4, 0xA4, 0xA4, 0xE5}, U"中文"},
    {"KS X 1001", KanjiSystem::Korean, {0x1C, 0x26, 0xC7, 0xD1, 0xB1, 0xB9}, U"한국"},
};

// Builds the chain by hand because the code system has to be in the profile before the renderer is
// made from it. The interpreter turns the bytes into events and passes them to the renderer
// through the callback.
Page RenderKanji(KanjiSystem system, const Bytes& stream) {
    auto profile = MakeProfile("80mm", nullptr);
    profile->kanji = system;
    // Declared after the profile and before the interpreter, as it is made from the one and called
    // by the other. They are destroyed in the opposite order, so neither is left with something
    // already gone.
    CPageRenderer renderer(*profile);
    CCommandInterpreter interpreter(
        [&](const CommandEvent& event, const PrintState& state) { renderer.Handle(event, state); });
    interpreter.Feed(stream);
    // Ends the stream before any result is read, since some things are known only then, such as a
    // page that was never printed.
    interpreter.Finish();
    return {renderer.Picture(), renderer.FinalNotes(), renderer.Cuts(), renderer.PrintPosition()};
}

TEST(CommandFamilies, TwoByteTextPrintsInTheModelsCodeSystem) {
    CGlyphSource glyphs;
    for (const KanjiCase& testCase : kKanjiCases) {
        SCOPED_TRACE(testCase.what);
        // Every character is looked up before anything is drawn, so a machine without the font
        // skips with a clear message and does not fail on a comparison of dots.
        for (char32_t character : testCase.characters) {
            if (glyphs.Covers(character)) continue;
            // CI installs the font, so there its absence is a broken machine.
            if (test::InCi()) FAIL() << "no CJK font: install the package fonts-wqy-microhei";
            GTEST_SKIP() << "no CJK font (the package fonts-wqy-microhei)";
        }
        // The "A" follows the wide characters without a switch in most rows, which shows that a
        // one-byte character is recognised while two-byte text is on.
        const Page page = RenderKanji(testCase.system, Concat({testCase.stream, Text("A"), kLf}));
        EXPECT_TRUE(page.notes.empty()) << page.notes[0];
        for (size_t i = 0; i < testCase.characters.size(); ++i) {
            const CBitmap& expected = glyphs.Character(testCase.characters[i], 24, 24);
            int inked = 0;
            for (int y = 0; y < 24; ++y) {
                for (int x = 0; x < 24; ++x) {
                    // The cells are 24 dots wide here, so character i starts at column i * 24,
                    // twice the step of the code page test.
                    ASSERT_EQ(page.picture.Get(int(i) * 24 + x, y), expected.Get(x, y)) << "character " << i;
                    inked += expected.Get(x, y) ? 1 : 0;
                }
            }
            // A higher bound than for one-byte text, as these characters have more strokes in a
            // larger cell. It keeps an empty glyph from matching an empty cell.
            EXPECT_GT(inked, 30) << "the font draws character " << i;
        }
        // ASCII after them keeps its one-byte cell.
        const int after = int(testCase.characters.size()) * 24;
        EXPECT_GT(BlackIn(page.picture, after, 0, 12, 24), 0);
        // With two characters the "A" covers columns 48 to 59 and the line must be white from 60
        // on. A wide "A", or a byte read as an extra character, would leave ink there.
        EXPECT_EQ(BlackIn(page.picture, after + 12, 0, 576 - after - 12, 34), 0);
    }
}

TEST(CommandFamilies, TwoByteModesAndWhatCannotBeDrawn) {
    // FS ! doubles a two-byte character's width; FS . goes back to one byte a
    // character, so the same bytes print as two of PC437.
    const Page doubled =
        RenderKanji(KanjiSystem::Japanese, {0x1C, 0x26, 0x1C, 0x21, 0x04, 0x93, 0xFA, 0x1C, 0x2E, 0x93, 0xFA, 0x0A});
    // At double width the character covers columns 0 to 47, so ink in 24 to 47 shows the
    // stretching.
    EXPECT_GT(BlackIn(doubled.picture, 24, 0, 24, 24), 0);
    // The two one-byte characters take columns 48 to 71, and nothing may follow from 72 on.
    EXPECT_GT(BlackIn(doubled.picture, 48, 0, 24, 24), 0);
    EXPECT_EQ(BlackIn(doubled.picture, 72, 0, 504, 34), 0);
    // A wide character in UTF-8 takes the two-byte cell as well.
    const Page utf8 = RenderKanji(KanjiSystem::Japanese, Concat({{0x1C, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02},
                                                                 Text("\xE6\x97\xA5"
                                                                      "A"),
                                                                 kLf}));
    // The wide character ends at column 23 and the "A" covers 24 to 35. In a 12-dot cell the first
    // character would have pulled the "A" to column 12.
    EXPECT_GT(BlackIn(utf8.picture, 24, 0, 12, 24), 0);
    EXPECT_EQ(BlackIn(utf8.picture, 36, 0, 540, 34), 0);
    // Bytes that are no character of the code system, and no CJK font.
    EXPECT_EQ(RenderKanji(KanjiSystem::Korean, {0x1C, 0x26, 0xC7, 0x21, 0x0A}).notes,
              std::vector<std::string>{
                  "two-byte text with bytes that are no character of KS X 1001: drawn as replacement marks"});
    setenv("MORVANE_VP_FALLBACK_FONTS", "", 1);
    const Page noFont = RenderKanji(KanjiSystem::Japanese, {0x1C, 0x26, 0x93, 0xFA, 0x0A});
    unsetenv("MORVANE_VP_FALLBACK_FONTS");
    // The note gives the Unicode number, not the bytes sent: 93 FA in Shift JIS is U+65E5.
    EXPECT_EQ(noFont.notes, std::vector<std::string>{"U+65E5 is in no font here: drawn as a box"});
}

// Draws the stream to a PNG file and returns what zbarimg found in it, one line for each symbol as
// type, colon and data. Callers compare the whole list, so an extra symbol fails as well as a
// missing one.
std::vector<std::string> ScanLines(const Bytes& stream, const std::string& name) {
    const test::CScratchDirectory directory(name);
    const auto png = directory / (name + ".png");
    std::string error;
    // A failed drawing is reported with its error text but does not stop here, as ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(RenderStreamToPng(stream, *MakeProfile("80mm", nullptr), png.string(), &error)) << error;
    std::istringstream scanned(test::ScanBarcodes(png));
    std::vector<std::string> lines;
    for (std::string line; std::getline(scanned, line);) lines.push_back(line);
    return lines;
}

// The name appears in failures and also names the scratch directory and the picture, so it has to
// be usable as a file name.
struct BarcodeCase {
    const char* name;
    Bytes command;  // GS k in one form or the other
    std::string read;
};

// The form with a length: 1D 6B, the system, the number of bytes, the data. The count is a single
// byte, so the data may have at most 255. Nothing marks the end, so the data may hold bytes of any
// value, as CODE128 needs.
Bytes CountedBarcode(uint8_t m, const std::string& data) {
    return Concat({{0x1D, 0x6B, m, uint8_t(data.size())}, Text(data)});
}

// The older form, whose data runs up to a zero byte. It has no count, and data with a zero byte in
// it would end early.
Bytes NulBarcode(uint8_t m, const std::string& data) { return Concat({{0x1D, 0x6B, m}, Text(data), {0x00}}); }

// zbarimg reports UPC-A and UPC-E in their EAN-13 form.
const BarcodeCase kBarcodeCases[] = {
    {"upc_a", NulBarcode(0, "01234567890"), "EAN-13:0012345678905"},
    {"upc_a_counted", CountedBarcode(65, "012345678905"), "EAN-13:0012345678905"},
    {"upc_e", NulBarcode(1, "0123456"), "EAN-13:0012345000065"},
    {"upc_e_upc_a_form", NulBarcode(1, "01234500006"), "EAN-13:0012345000065"},
    {"upc_e_upc_a_form_checked", CountedBarcode(66, "012345000065"), "EAN-13:0012345000065"},
    {"upc_e_maker_hundreds", NulBarcode(1, "01210000345"), "EAN-13:0012100003454"},
    {"ean13", NulBarcode(2, "400638133393"), "EAN-13:4006381333931"},
    {"ean13_counted", CountedBarcode(67, "4006381333931"), "EAN-13:4006381333931"},
    {"ean8", NulBarcode(3, "1234567"), "EAN-8:12345670"},
    {"ean8_counted", CountedBarcode(68, "12345670"), "EAN-8:12345670"},
    {"code39", NulBarcode(4, "CODE-39"), "CODE-39:CODE-39"},
    {"itf", NulBarcode(5, "12345678"), "I2/5:12345678"},
    {"itf_counted", CountedBarcode(70, "0123456789"), "I2/5:0123456789"},
    {"codabar", NulBarcode(6, "A40156B"), "Codabar:A40156B"},
    {"codabar_counted", CountedBarcode(71, "A1234B"), "Codabar:A1234B"},
    {"code93", CountedBarcode(72, "CODE93"), "CODE-93:CODE93"},
    {"code128_b", CountedBarcode(73, "{BNo. 123"), "CODE-128:No. 123"},
    {"code128_c", Concat({{0x1D, 0x6B, 0x49, 0x06, '{', 'C', 12, 34, 56, 78}}), "CODE-128:12345678"},
    {"code128_brace", CountedBarcode(73, "{Ba{{b"), "CODE-128:a{b"},
    {"gs1_128", CountedBarcode(74, "(01)04012345678901(10)ABC"), "CODE-128:010401234567890110ABC"},
    // The printer's CODE128: a shift takes one character from the other
    // set, FNC1 first makes it GS1 data.
    {"code128_shift", CountedBarcode(73, "{AAB{SaCD"), "CODE-128:ABaCD"},
    {"code128_set_changes", CountedBarcode(73, "{A12{C\x22\x38{BAb"), "CODE-128:123456Ab"},
    {"code128_fnc1", CountedBarcode(73, "{C{1\x01\x04\x01\x17\x2D\x43\x59\x01"), "CODE-128:0104012345678901"},
    // GS1-128: the check digit put in for *, FNC1 after a field of
    // variable length, with the parentheses or without.
    {"gs1_128_check_digit", CountedBarcode(74, "(01)0401234567890*(10)ABC"), "CODE-128:010401234567890110ABC"},
    {"gs1_128_bare", CountedBarcode(74, "010401234567890*10ABC{121XYZ"),
     "CODE-128:010401234567890110ABC\x1D"
     "21XYZ"},
    {"gs1_128_variable_first", CountedBarcode(74, "(10)ABC(00)34012345678901234*"),
     "CODE-128:10ABC\x1D"
     "00340123456789012340"},
    {"gs1_databar_expanded", CountedBarcode(78, "(01)04012345678901(10)ABC"), "DataBar-Exp:010401234567890110ABC"},
};

TEST(CommandFamilies, EveryBarcodeSystemReadsBack) {
    if (!test::HaveZbar()) GTEST_SKIP() << "zbarimg is not installed";
    for (const BarcodeCase& testCase : kBarcodeCases) {
        SCOPED_TRACE(testCase.name);
        // Sets bars two dots wide and 0x50 = 80 dots high, the text printed below, and centring.
        // The centring and the line feed leave white around the symbol, which a scanner needs to
        // find its ends.
        const Bytes stream = Concat(
            {{0x1D, 0x77, 0x02, 0x1D, 0x68, 0x50, 0x1D, 0x48, 0x02, 0x1B, 0x61, 0x01, 0x0A}, testCase.command, kLf});
        // Compared with a list of one, so the readable text under the bars must not give a second
        // result.
        EXPECT_EQ(ScanLines(stream, testCase.name), std::vector<std::string>{testCase.read});
    }
}

// The systems of GS k m = 75 to 79: the three GS1 DataBar types take 13
// digits and are drawn (the omnidirectional one and CODE128 auto read
// back), anything else of theirs is noted, not drawn.
TEST(CommandFamilies, TheDataBarTypesAndCode128AutoAreDrawn) {
    const struct {
        uint8_t m;
        const char* name;
        const char* data;
        int width;         // of the ink, in dots
        const char* read;  // what zbarimg reads back; "" where it reads no such symbol
    } drawn[] = {
        {75, "GS1 omni", "0401234567890", 190, "DataBar:0104012345678901"},
        {76, "GS1 truncated", "0401234567890", 190, ""},
        {77, "GS1 limited", "0401234567890", 146, ""},
        {79, "CODE128 auto", "No. 123", 224, "CODE-128:No. 123"},
    };
    for (const auto& row : drawn) {
        SCOPED_TRACE(int(row.m));
        EXPECT_STREQ(BarcodeSystemName(row.m), row.name);
        // The text under the bars is switched off here, so the height of the ink measured below is
        // that of the bars alone.
        const Bytes stream = Concat({{0x1D, 0x77, 0x02, 0x1D, 0x68, 0x50, 0x1D, 0x48, 0x00, 0x1B, 0x61, 0x01, 0x0A},
                                     CountedBarcode(row.m, row.data),
                                     kLf});
        const Page page = Render(stream);
        EXPECT_EQ(page.notes, std::vector<std::string>{});
        const Ink ink = InkOf(page.picture, 0, page.paper);
        // 2-dot modules: 95 of ink for a DataBar row, 73 for a limited one.
        EXPECT_EQ(ink.right - ink.left + 1, row.width);
        // The 80 dots are the height set by 1D 68 50.
        EXPECT_EQ(ink.bottom - ink.top + 1, 80);
        // The check with zbarimg is left out where the tool is missing, while the name and the
        // measurements are still tested.
        if (row.read[0] != '\0' && test::HaveZbar()) {
            EXPECT_EQ(ScanLines(stream, "m" + std::to_string(row.m)), std::vector<std::string>{row.read});
        }
    }
    for (const uint8_t m : {75, 76, 77}) {
        SCOPED_TRACE(int(m));
        // Twelve digits, one fewer than the 13 these types take. Nothing may be drawn, so the
        // paper stays at 0.
        const Page page = Render(CountedBarcode(m, "040123456789"));
        EXPECT_EQ(page.paper, 0);
        ASSERT_EQ(page.notes.size(), 1u);
        // The reason after the colon is left open, and only the place and the outcome are fixed.
        EXPECT_EQ(page.notes[0].rfind("barcode not drawn at offset 0: ", 0), 0u) << page.notes[0];
    }
}

TEST(CommandFamilies, BarcodeDataWithoutAFormIsNotedNotDrawn) {
    // Each row breaks one rule. 01234567890 has no run of zeros that UPC-E could leave out, and
    // 21234500006 starts with a 2, which UPC-E does not have. 012345000064 ends in 4 where the
    // check digit is 5. The (01) field holds 7 digits where it needs 14.
    const struct {
        Bytes command;
        const char* note;
    } cases[] = {
        {NulBarcode(1, "01234567890"), "barcode not drawn at offset 0: UPC-A number without a UPC-E form"},
        {NulBarcode(1, "21234500006"), "barcode not drawn at offset 0: UPC-A number without a UPC-E form"},
        {CountedBarcode(66, "012345000064"), "barcode not drawn at offset 0: UPC-A check digit wrong"},
        {CountedBarcode(74, "(21)ABC*"),
         "barcode not drawn at offset 0: GS1 check digit placeholder * outside an SSCC, GTIN or GLN field"},
        {CountedBarcode(74, "(01)0401234(10)A"), "barcode not drawn at offset 0: GS1 field of fixed length cut short"},
        {CountedBarcode(74, "(01)04012345678901(10"),
         "barcode not drawn at offset 0: GS1 data with an unclosed parenthesis"},
        {CountedBarcode(73, "{BAB{5"), "barcode not drawn at offset 0: CODE128 \"{BAB{5\" not drawn"},
        {CountedBarcode(78, "(01)123"), "barcode not drawn at offset 0: "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.note);
        const Page page = Render(testCase.command);
        // A refused barcode uses no paper at all, so a receipt does not get an empty gap in its
        // place.
        EXPECT_EQ(page.paper, 0);
        ASSERT_EQ(page.notes.size(), 1u);
        // Compares the start of the note, as the last row leaves the reason after the colon open.
        EXPECT_EQ(page.notes[0].rfind(testCase.note, 0), 0u) << page.notes[0];
    }
}

// Builds one GS ( k command: the symbol type cn, the function fn and its parameters.
Bytes SymbolFunction(uint8_t cn, uint8_t fn, const Bytes& parameters) {
    // The length counts cn and fn as well, hence the 2, and goes out low byte first. One parameter
    // byte gives 03 00. More than 65533 parameter bytes would not fit the two length bytes.
    const size_t length = parameters.size() + 2;
    return Concat({{0x1D, 0x28, 0x6B, uint8_t(length), uint8_t(length >> 8), cn, fn}, parameters});
}

TEST(CommandFamilies, QrCodeReadsBackAtItsModuleSizeAndLevel) {
    if (!test::HaveZbar()) GTEST_SKIP() << "zbarimg is not installed";
    const std::string data = "https://example.test/receipt?id=4711";
    // The lowest and the highest level of error correction, L and H, sent as the digits "0" and
    // "3".
    for (uint8_t level : {0x30, 0x33}) {
        // The order matters: model, module size 5 and level are set first, then 50 stores the data
        // and 51 prints what is stored.
        const Bytes stream = Concat({{0x1B, 0x61, 0x01, 0x0A},
                                     SymbolFunction(0x31, 0x41, {0x32, 0x00}),
                                     SymbolFunction(0x31, 0x43, {0x05}),
                                     SymbolFunction(0x31, 0x45, {level}),
                                     SymbolFunction(0x31, 0x50, Concat({{0x30}, Text(data)})),
                                     SymbolFunction(0x31, 0x51, {0x30}),
                                     kLf});
        EXPECT_EQ(ScanLines(stream, "qr"), std::vector<std::string>{"QR-Code:" + data});
        const Page page = Render(stream);
        const Ink ink = InkOf(page.picture);
        // A whole number of 5-dot modules, centred.
        EXPECT_EQ((ink.right - ink.left + 1) % 5, 0);
        // The middle of 576 dots is 288. The 3 dots allow for rounding when an odd width is
        // centred and halved.
        EXPECT_NEAR((ink.left + ink.right) / 2, 288, 3);
    }
}

TEST(CommandFamilies, TwoDimensionalSymbolsAreDrawnOrNoted) {
    const Bytes data = Text("MORVANE 2D");
    // The flag gives the expected outcome for a type: either a symbol and no note, or a note and
    // no symbol.
    struct SymbolCase {
        const char* name;
        uint8_t cn;
        bool drawn;
    };
    for (const SymbolCase& symbol :
         {SymbolCase{"PDF417", 0x30, true}, SymbolCase{"MaxiCode", 0x32, true}, SymbolCase{"Aztec", 0x35, true},
          SymbolCase{"DataMatrix", 0x36, true}, SymbolCase{"composite", 0x34, false}}) {
        SCOPED_TRACE(symbol.name);
        // "END" is printed in both cases, so there is ink to measure even when the symbol is
        // refused, and the text must come through after it.
        const Page page = Render(Concat({SymbolFunction(symbol.cn, 0x50, Concat({{0x30}, data})),
                                         SymbolFunction(symbol.cn, 0x51, {0x30}), Text("END"), kLf}));
        const Ink ink = InkOf(page.picture, 0, page.paper);
        // A line of text is at most 24 dots high, so more than 30 rows of ink can come only from a
        // symbol.
        EXPECT_EQ(ink.bottom - ink.top > 30, symbol.drawn);
        EXPECT_EQ(page.notes.empty(), symbol.drawn);
    }
    // PDF417 rows are the row height times the module width high.
    const Page pdf = Render(Concat(
        {SymbolFunction(0x30, 0x41, {0x02}), SymbolFunction(0x30, 0x43, {0x02}), SymbolFunction(0x30, 0x44, {0x04}),
         SymbolFunction(0x30, 0x50, Concat({{0x30}, data})), SymbolFunction(0x30, 0x51, {0x30})}));
    const Ink ink = InkOf(pdf.picture);
    // Modules 2 dots wide and rows 4 modules high make 8 dots a row. No text is sent here, as its
    // ink would spoil the count.
    EXPECT_EQ((ink.bottom - ink.top + 1) % 8, 0);
}

// GS1 DataBar of GS ( k: the type byte before the data, bars many modules high.
TEST(CommandFamilies, GS1DataBarSymbolsAreDrawn) {
    // Sends the three steps of a symbol: a module width of 3 dots, the type with its data, and the
    // print command. The length of the data therefore decides at which offset the print command
    // stands.
    const auto store = [](uint8_t type, const std::string& data) {
        return Concat({SymbolFunction(0x33, 0x43, {0x03}),
                       SymbolFunction(0x33, 0x50, Concat({{0x30, type}, Text(data)})),
                       SymbolFunction(0x33, 0x51, {0x30})});
    };
    // Only the reading back needs zbarimg, so the checks further down run without it.
    if (test::HaveZbar()) {
        EXPECT_EQ(ScanLines(Concat({store(0x48, "0401234567890"), kLf}), "databar"),
                  std::vector<std::string>{"DataBar:0104012345678901"});
    }
    // Expanded stacked: rows of bars with thin separators between them.
    const Page stacked = Render(store(0x4D, "(01)04012345678901(10)ABC123"));
    EXPECT_TRUE(stacked.notes.empty());
    const Ink ink = InkOf(stacked.picture, 0, stacked.paper);
    // A single row is 34 modules of 3 dots, or 102 dots. More than twice that shows that the data
    // was really stacked.
    EXPECT_GT(ink.bottom - ink.top, 3 * 34 * 2);
    // A type it does not know, or data the type does not take, is noted.
    EXPECT_TRUE(
        HasNote(Render(store(0x47, "0401234567890")), "GS1 DataBar not drawn at offset 30: no GS1 DataBar type"));
    EXPECT_TRUE(HasNote(Render(store(0x4C, "04012345678901234")),
                        "GS1 DataBar not drawn at offset 34: GS1 DataBar data must be up to 13 digits"));
}

// MaxiCode modes 2 and 3 take the postal code, country and service from the
// front of the data: drawn, unlike mode 4 of the same bytes, or noted.
TEST(CommandFamilies, MaxiCodeModesTwoAndThreeCarryThePostalCode) {
    // The mode is sent as an ASCII digit and has to come before the print command, as it decides
    // how the stored data is read.
    const auto maxiCode = [](uint8_t mode, const std::string& data) {
        return Concat({SymbolFunction(0x32, 0x41, {mode}), SymbolFunction(0x32, 0x50, Concat({{0x30}, Text(data)})),
                       SymbolFunction(0x32, 0x51, {0x30})});
    };
    // The first row has the long opening "[)>", RS, 01, GS and 96, with the postal code 152382802
    // after it. The second starts with its postal code at once. The literals are split after each
    // hex escape that a digit follows, or the digit would become part of the escape.
    const struct {
        uint8_t mode;
        std::string data;
    } cases[] = {
        {0x32,
         "[)>\x1E"
         "01\x1D"
         "96152382802\x1D"
         "840\x1D"
         "001\x1D"
         "1Z00004951\x1DUPSN"},
        {0x33,
         "B1050\x1D"
         "056\x1D"
         "999\x1D"
         "PARCEL"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(int(testCase.mode));
        const Page page = Render(maxiCode(testCase.mode, testCase.data));
        EXPECT_TRUE(page.notes.empty()) << page.notes[0];
        EXPECT_GT(InkOf(page.picture).bottom, 100);
        // The same bytes in mode 4 must give other dots. If the mode were ignored, both pictures
        // would be equal and the checks above would still pass.
        EXPECT_NE(page.picture.Dots(), Render(maxiCode(0x34, testCase.data)).picture.Dots());
    }
    // "ABC" is no postal code for mode 2. The print command stands at 28: 8 bytes for the mode,
    // then 7 + 1 + 12 for the store.
    EXPECT_TRUE(
        HasNote(Render(maxiCode(0x32,
                                "ABC\x1D"
                                "840\x1D"
                                "001\x1D")),
                "MaxiCode not drawn at offset 28: mode 2 data without a postal code, country and service ended by GS"));
}

TEST(CommandFamilies, ASymbolPrintedWithoutDataIsNoted) {
    // The print function is sent alone, so the offset in the note is 0 and no data from an earlier
    // drawing may be left over.
    const Page page = Render(SymbolFunction(0x31, 0x51, {0x30}));
    EXPECT_TRUE(HasNote(page, "QR code not drawn at offset 0: no data stored"));
}

}  // namespace
}  // namespace morvane::vp
