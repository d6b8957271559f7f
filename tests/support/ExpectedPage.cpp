/*
 * Works out, from a printer profile and a moment, the exact sequence of writes a whole test page
 * should make. ExpectLayout looks the profile up in a table of finished figures, and
 * ExpectedPageWrites spells out the commands around those figures with the small builders above
 * it. The figures are written down, not computed, so a test compares the engine with an
 * independent answer. Each element of the result stands for one write, so the division into writes
 * counts as much as the bytes. The last two functions keep such a list in a text file.
 */
#include "support/ExpectedPage.h"

#include <fstream>

namespace morvane::test {
namespace {

Bytes Repeat(const Bytes& part, size_t times) {
    Bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Text longer than the line is cut, shorter text is not padded, and the line feed comes on top of
// the columns.
Bytes Line(const std::string& text, uint32_t columns) {
    Bytes line = Text(text.substr(0, columns));
    line.push_back(0x0A);
    return line;
}

std::string TwoDigits(int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

// A box outline: every dot of the first and last column, the top and bottom
// dot of the others.
Bytes Glyph(uint32_t width) {
    // Three bytes make one column, top dot in the highest bit. Here 1 + 10 + 1 = 12 columns use
    // all 24 dots; the smaller box has 1 + 7 + 1 = 9 columns, and its third byte, 80, carries only
    // the 17th dot.
    if (width == 12)
        return Concat({FromHex("1B 26 03 20 20 0C FF FF FF"), Repeat(FromHex("80 00 01"), 10), FromHex("FF FF FF")});
    return Concat({FromHex("1B 26 03 20 20 09 FF FF 80"), Repeat(FromHex("80 00 80"), 7), FromHex("FF FF 80")});
}

// The printer name as the page prints it: the low byte of each unit up to
// the first 0 unit, a control byte (below 20 or 7F, hex) as '?'.
std::string PrintedName(const std::u16string& units) {
    std::string name;
    for (char16_t unit : units) {
        // The whole unit is tested, not its low byte: 0x0100 does not end the name but prints as
        // '?', while 0x3042 prints as 'B'.
        if (unit == 0) break;
        const auto low = static_cast<uint8_t>(unit & 0xFF);
        name.push_back(low < 0x20 || low == 0x7F ? '?' : static_cast<char>(low));
    }
    return name;
}

Bytes RasterBand(int32_t dots) {
    // The image is half as wide as the line because the two 02 bytes in the command double it both
    // ways. For 576 dots, half is 288, a row takes 36 bytes and length is 10 + 32 x 36 = 1162,
    // sent low byte first as 8A 04. The 10 counts the bytes from the first 0x30 to the end of the
    // header.
    const uint32_t half = static_cast<uint32_t>(dots) / 2;
    const uint32_t rowBytes = (half + 7) / 8;
    const uint32_t length = 10 + 32 * rowBytes;
    Bytes band = {
        0x1D, 0x28, 0x4C, static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x30, 0x70, 0x30,
        0x02, 0x02, 0x31, static_cast<uint8_t>(half & 0xFF),   static_cast<uint8_t>(half >> 8),   0x20, 0x00};
    // Alternating AA and 55 rows shift the dots by one, which gives a checkerboard.
    for (int row = 0; row < 32; ++row) band.insert(band.end(), rowBytes, row % 2 == 0 ? 0xAA : 0x55);
    return Concat({band, FromHex("1D 28 4C 02 00 30 32")});
}

}  // namespace

namespace {

// The figures of every layout, one row for each paper width code, width mode
// and font type: what a font of that type gets as font A and as font B.
// Font types read as "0" and "1" mean 0 and 1; kOther is any other type.
// A glyph width of 12 is the 12 x 24 box, 9 the 9 x 17 box, 0 none.
constexpr uint32_t kOther = 0xFFFF;

struct LayoutRow {
    uint32_t paperWidthCode;
    bool reduced;
    uint32_t fontType;
    int32_t dotsPerLine;
    uint32_t columnsAsA;
    uint32_t glyphAsA;
    uint32_t columnsAsB;
    uint32_t glyphAsB;
};

// Dots per line depend only on paper and width mode, so the three font rows of a group must agree
// on them; ExpectLayout relies on this when it takes them from font A's row.
constexpr LayoutRow kLayouts[] = {
    {2, false, 0, 420, 35, 12, 35, 12}, {2, false, 1, 420, 46, 9, 46, 9}, {2, false, kOther, 420, 35, 0, 35, 0},
    {2, true, 0, 378, 42, 9, 31, 12},   {2, true, 1, 378, 42, 9, 31, 12}, {2, true, kOther, 378, 42, 9, 31, 12},
    {6, false, 0, 576, 48, 12, 48, 12}, {6, false, 1, 576, 64, 9, 64, 9}, {6, false, kOther, 576, 48, 0, 48, 0},
    {6, true, 0, 546, 42, 12, 60, 9},   {6, true, 1, 546, 42, 12, 60, 9}, {6, true, kOther, 546, 42, 12, 60, 9},
    {7, false, 0, 640, 53, 12, 53, 12}, {7, false, 1, 640, 71, 9, 71, 9}, {7, false, kOther, 640, 53, 0, 53, 0},
    {7, true, 0, 640, 53, 12, 53, 12},  {7, true, 1, 640, 71, 9, 71, 9},  {7, true, kOther, 640, 53, 0, 53, 0},
};

const LayoutRow* FindLayout(uint32_t paperWidthCode, bool reduced, uint32_t readType) {
    const uint32_t type = readType == 0 || readType == 0x30 ? 0 : readType == 1 || readType == 0x31 ? 1 : kOther;
    for (const LayoutRow& row : kLayouts) {
        if (row.paperWidthCode == paperWidthCode && row.reduced == reduced && row.fontType == type) return &row;
    }
    return nullptr;
}

}  // namespace

// The fonts are looked up separately, as their types may differ. With code 6, mode 0 and types
// 0x30 and 0x31, font A gets 48 columns and the 12-wide box, font B 64 columns and the 9-wide one.
// A paper width code outside the table gives no layout.
std::optional<ExpectedLayout> ExpectLayout(const FakeProfile& profile) {
    // Only a width mode of exactly 1 is the reduced layout.
    const bool reduced = profile.widthMode == 1;
    const LayoutRow* a = FindLayout(profile.paperWidthCode, reduced, profile.fontAType);
    const LayoutRow* b = FindLayout(profile.paperWidthCode, reduced, profile.fontBType);
    if (a == nullptr || b == nullptr) return std::nullopt;
    return ExpectedLayout{a->columnsAsA, b->columnsAsB, a->dotsPerLine, a->glyphAsA, b->glyphAsB};
}

std::vector<Bytes> ExpectedPageWrites(const FakeProfile& profile, const LocalDateTime& moment) {
    // The profile must have a layout, that is a paper width code of 2, 6 or 7.
    const ExpectedLayout layout = *ExpectLayout(profile);
    const Bytes lineFeed = {0x0A};
    const Bytes init = FromHex("1B 53 1D 54 00 1B 61 00 1B 21 00");
    const Bytes fontA = FromHex("1B 21 00");
    const Bytes fontB = FromHex("1B 21 01");
    const uint32_t a = layout.fontAColumns;
    const uint32_t b = layout.fontBColumns;

    std::vector<Bytes> w;
    for (uint8_t setting : kPageSettings) w.push_back(SettingQuery(setting));
    for (const Bytes& write : {init, fontA, lineFeed}) w.push_back(write);
    w.push_back(Line("Date            : " + std::to_string(moment.year) + "/" + TwoDigits(moment.month) + "/" +
                         TwoDigits(moment.day),
                     a));
    w.push_back(Line(
        "Time            : " + TwoDigits(moment.hour) + ":" + TwoDigits(moment.minute) + ":" + TwoDigits(moment.second),
        a));
    const std::string name = PrintedName(profile.printerName);
    const std::string serial = profile.serial.empty() ? "NG" : profile.serial;
    w.push_back(FromHex("1D 49 42"));
    w.push_back(Line("Maker name      : " + profile.maker, a));
    w.push_back(Line("Printer name    : " + name, a));
    w.push_back(FromHex("1D 49 44"));
    w.push_back(Line("Serial No       : " + serial, a));
    w.push_back(lineFeed);
    // The serial is asked for a second time, for the bar code; the first query served the text
    // line.
    w.push_back(FromHex("1D 49 44"));
    w.push_back(FromHex("1D 77 02 1D 68 3C 1D 66 01 1D 48 02"));
    w.push_back(Concat({FromHex("1D 6B 04"), Text(serial), FromHex("00")}));
    w.push_back(lineFeed);
    // A width of 0 drops both writes, the font selection as well as the glyph.
    if (layout.glyphWidthA != 0) {
        w.push_back(fontA);
        w.push_back(Glyph(layout.glyphWidthA));
    }
    if (layout.glyphWidthB != 0) {
        w.push_back(fontB);
        w.push_back(Glyph(layout.glyphWidthB));
    }
    // Switches the user-defined characters on. The glyphs were defined for code 20, so the rows of
    // spaces below print as boxes; the switch back to 00 must precede the character rows, which
    // contain a space too.
    w.push_back(FromHex("1B 25 01"));
    const Bytes boxesB = Concat({Bytes(b, 0x20), lineFeed});
    const Bytes boxesA = Concat({Bytes(a, 0x20), lineFeed});
    for (const Bytes& write : {fontB, boxesB, boxesB, fontA, boxesA, boxesA}) w.push_back(write);
    w.push_back(FromHex("1B 25 00"));
    w.push_back(lineFeed);
    w.push_back(RasterBand(layout.dotsPerLine));
    w.push_back(lineFeed);
    // The second row of each font starts one code later: at 48 columns the rows run from 20 to 4F
    // and from 21 to 50, hex. The widest row, 71 columns, ends at 67, still a printable character.
    auto characters = [&](uint32_t first, uint32_t columns) {
        Bytes row;
        for (uint32_t i = 0; i < columns; ++i) row.push_back(static_cast<uint8_t>(0x20 + first + i));
        row.push_back(0x0A);
        return row;
    };
    for (const Bytes& write : {fontB, characters(0, b), characters(1, b), fontA, characters(0, a), characters(1, a)}) {
        w.push_back(write);
    }
    w.push_back(lineFeed);
    w.push_back(FromHex("1D 56 41 00"));
    w.push_back(init);
    return w;
}

// Blank lines and lines starting with '#' are skipped. A file that cannot be opened gives an empty
// list, not an error.
std::vector<Bytes> ReadWritesFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<Bytes> writes;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') writes.push_back(FromHex(line));
    }
    return writes;
}

// Replaces whatever the file held, with one line of hex for each write, the form ReadWritesFile
// takes.
void WriteWritesFile(const std::string& path, const std::vector<Bytes>& writes) {
    std::ofstream out(path);
    for (const Bytes& write : writes) out << Hex(write) << "\n";
}

}  // namespace morvane::test
