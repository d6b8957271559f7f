/*
 * Turns a finished command into changes of the lasting PrintState and into the event that goes to
 * the sink. CCommandInterpreter::Complete calls the effect of the command's row with an event
 * already marked ModeChange; an effect that merely sets state leaves that kind, while one with
 * something to draw, feed or answer sets another. Pictures travel through state.image,
 * state.storedRaster or state.downloaded rather than in the event. A parameter out of range mostly
 * leaves the earlier setting in place, so what a command gives depends on the commands before it.
 */
#include "virtualprinter/interpreter/CommandEffects.h"

#include <algorithm>

#include "virtualprinter/interpreter/BarcodeSystems.h"

namespace morvane::vp {
namespace {

// Many parameters come as a number or as its digit character.
int DigitOrValue(uint8_t value) { return value >= 0x30 && value <= 0x39 ? value - 0x30 : int(value); }

// Bit 0 alone decides, so the digit characters work without DigitOrValue: '0' (0x30) is off and
// '1' (0x31) is on.
bool Lsb(uint8_t value) { return (value & 1) != 0; }

// Both bounds are inclusive. A value outside them leaves the target as it was rather than clamping
// it, so a bad parameter keeps the earlier setting.
void SetIfInRange(int& target, int value, int first, int last) {
    if (value >= first && value <= last) target = value;
}

// Column data (each column `heightBytes` bytes from the top, the top dot in
// bit 80) as a picture of rows.
MonoImage FromColumns(const uint8_t* columns, uint32_t width, uint32_t heightBytes) {
    // The caller must have checked that width * heightBytes bytes are there, since nothing below
    // tests the length. The height comes out as a multiple of 8.
    MonoImage image;
    image.present = true;
    image.width = width;
    image.height = heightBytes * 8;
    const size_t rowBytes = (width + 7) / 8;
    // The rows start as zeros because the loops below set the black dots and never clear a white
    // one.
    image.rows.assign(rowBytes * image.height, 0);
    // Turns columns into rows. With width 12 (2 bytes a row), the dot at x = 10, k = 1, bit = 3
    // goes to row 11, so to byte 11 * 2 + 1 = 23 with mask 0x80 >> 2 = 0x20.
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t k = 0; k < heightBytes; ++k) {
            const uint8_t byte = columns[size_t(x) * heightBytes + k];
            for (int bit = 0; bit < 8; ++bit) {
                if ((byte & (0x80 >> bit)) != 0)
                    image.rows[(k * 8 + uint32_t(bit)) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return image;
}

// The cast relies on the order of SymbolKind matching cn from 0x30 to 0x36. Count stands for a cn
// that names no symbol, and callers must test for it before they use the kind.
SymbolKind SymbolOf(uint8_t cn) { return cn >= 0x30 && cn <= 0x36 ? SymbolKind(cn - 0x30) : SymbolKind::Count; }

}  // namespace

// Replaces the ModeChange kind the event arrives with, so that the command counts as a control
// that changed nothing.
void NoEffect(const Command&, PrintState&, CommandEvent& event) { event.kind = EventKind::Control; }

// The whole state is replaced, so user glyphs, the downloaded image, the stored raster, symbol
// setups and page mode go along with the text attributes.
void Initialize(const Command&, PrintState& state, CommandEvent& event) {
    state = PrintState{};
    event.kind = EventKind::Initialize;
}

void LineFeed(const Command&, PrintState&, CommandEvent& event) { event.kind = EventKind::LineFeed; }

void HorizontalTab(const Command&, PrintState&, CommandEvent& event) { event.kind = EventKind::Tab; }

// Both the number 1 and the digit '1' (49) give 1; any other parameter gives 0 rather than being
// refused.
void LineStart(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::LineStart;
    event.value = (command.N() == 1 || command.N() == 49) ? 1 : 0;
}

void Justify(const Command& command, PrintState& state, CommandEvent&) {
    const int value = DigitOrValue(command.N());
    // The range check has to come before the cast, which would otherwise make a Justification that
    // has no name.
    if (value <= 2) state.justification = Justification(value);
}

// One byte sets five attributes at once, so a clear bit switches its attribute off. n = 0x30 gives
// font 0 at double width and double height, without emphasis or underline, and replaces larger
// multipliers that CharacterSize had set.
void PrintMode(const Command& command, PrintState& state, CommandEvent&) {
    const uint8_t n = command.N();
    state.font = n & 0x01;
    state.emphasis = (n & 0x08) != 0;
    state.heightMultiplier = (n & 0x10) ? 2 : 1;
    state.widthMultiplier = (n & 0x20) ? 2 : 1;
    state.underline = (n & 0x80) ? 1 : 0;
}

// Fonts D and E and the special fonts A and B are not on this printer: it
// keeps the font it has, and the page says so.
void SelectFont(const Command& command, PrintState& state, CommandEvent& event) {
    // '3' and '4' become 3 and 4 here, while 97 and 98 are no digit characters and pass through
    // unchanged. That is why the test below needs just these four values.
    const int n = DigitOrValue(command.N());
    SetIfInRange(state.font, n, 0, kFonts - 1);
    if (n == 3 || n == 4 || n == 97 || n == 98) {
        event.kind = EventKind::Control;
        event.notDrawn = true;
    }
}

void Emphasis(const Command& command, PrintState& state, CommandEvent&) { state.emphasis = Lsb(command.N()); }

void DoubleStrike(const Command& command, PrintState& state, CommandEvent&) { state.doubleStrike = Lsb(command.N()); }

void Underline(const Command& command, PrintState& state, CommandEvent&) {
    SetIfInRange(state.underline, DigitOrValue(command.N()), 0, 2);
}

// ESC 4 n sets italic by the LSB of n; ESC 5 turns it off.
void Italic(const Command& command, PrintState& state, CommandEvent&) {
    state.italic = command.At(1) == '4' && Lsb(command.N());
}

void CharacterSize(const Command& command, PrintState& state, CommandEvent&) {
    // The high four bits hold the width less one, the low four the height less one: 0x21 gives
    // width 3 and height 2.
    const int width = (command.N() >> 4) + 1;
    const int height = (command.N() & 0x0F) + 1;
    // One bad half refuses the whole command: 0x81 asks for width 9 and height 2, and neither
    // multiplier changes.
    if (width > 8 || height > 8) return;
    state.widthMultiplier = width;
    state.heightMultiplier = height;
}

void CharacterSpacing(const Command& command, PrintState& state, CommandEvent&) { state.charSpacing = command.N(); }

// No range check here: the number is kept whether or not a table for that page exists.
void CodePage(const Command& command, PrintState& state, CommandEvent&) { state.codePage = command.N(); }

void InternationalSet(const Command& command, PrintState& state, CommandEvent&) {
    // This parameter is taken as a plain number. The digit '1' is 49, outside 0 to 15, and changes
    // nothing.
    SetIfInRange(state.internationalSet, command.N(), 0, 15);
}

void UpsideDown(const Command& command, PrintState& state, CommandEvent&) { state.upsideDown = Lsb(command.N()); }

void Rotate(const Command& command, PrintState& state, CommandEvent&) {
    const int value = DigitOrValue(command.N());
    // 1 and 2 both turn rotation on and the state does not tell them apart. A value above 2 leaves
    // it as it was.
    if (value <= 2) state.rotated = value != 0;
}

void Reverse(const Command& command, PrintState& state, CommandEvent&) { state.reverse = Lsb(command.N()); }

void UserCharacterSet(const Command& command, PrintState& state, CommandEvent&) {
    state.userCharsOn = Lsb(command.N());
}

void CancelUserCharacter(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::CancelGlyph;
    const uint8_t n = command.N();
    // Clears the glyph in the selected font alone. The range check keeps the index inside the
    // glyph table; a code outside it clears nothing, yet the event still goes out as CancelGlyph
    // with that code.
    if (n >= kFirstUserChar && n <= kLastUserChar) state.glyphs[size_t(state.font)][n - kFirstUserChar] = UserGlyph{};
    event.value = n;
}

// The framing kept the widths and columns of every character in turn; a
// definition out of range was framed as its five bytes alone.
void DefineUserCharacters(const Command& command, PrintState& state, CommandEvent& event) {
    const uint8_t heightBytes = command.At(2);
    const uint8_t first = command.At(3);
    const uint8_t last = command.At(4);
    // These limits must stay the same as those in CCommandInterpreter::HeaderByte, which uses them
    // to decide whether character data follows at all.
    if (heightBytes == 0 || heightBytes > kMaxGlyphHeightBytes || first > last || first < kFirstUserChar ||
        last > kLastUserChar || !command.Complete()) {
        event.kind = EventKind::Control;
        return;
    }
    event.kind = EventKind::DefineGlyphs;
    event.value = first;
    // The definitions go to the font selected now; choosing another font later does not move them.
    auto& glyphs = state.glyphs[size_t(state.font)];
    size_t at = 0;
    // Each round reads a width byte and then its columns. With a height of 3 bytes and a width of
    // 12, the first round takes 1 + 36 bytes and leaves `at` at 37, on the next character's width.
    for (int code = first; code <= last && at < command.DataSize(); ++code) {
        UserGlyph glyph;
        glyph.defined = true;
        glyph.width = command.Data(at++);
        glyph.heightBytes = heightBytes;
        // The limit keeps the copy inside the kept data. A width of 0 gives a defined glyph with
        // no columns, and `at` moves on by the width byte alone.
        const size_t bytes = std::min(size_t(glyph.width) * heightBytes, command.DataSize() - at);
        glyph.columns.assign(command.data->begin() + long(at), command.data->begin() + long(at + bytes));
        at += bytes;
        glyphs[size_t(code - kFirstUserChar)] = std::move(glyph);
    }
}

void FeedLines(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::FeedLines;
    event.value = command.N();
}

void FeedDots(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::FeedDots;
    event.value = command.N();
}

void LineSpacing(const Command& command, PrintState& state, CommandEvent&) {
    // ESC 2 goes back to the default and has no parameter to read; the other form takes its
    // parameter as the new spacing.
    state.lineSpacing = command.At(1) == '2' ? kDefaultLineSpacing : command.N();
}

void LeftMargin(const Command& command, PrintState& state, CommandEvent&) { state.leftMargin = command.WordAt(2); }

void PrintAreaWidth(const Command& command, PrintState& state, CommandEvent&) {
    state.printAreaWidth = command.WordAt(2);
}

void Position(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Position;
    event.relative = command.At(1) == '\\';
    // A relative move is signed: the word 0xFFF6 means 10 dots back. An absolute position uses the
    // same 16 bits unsigned, up to 65535.
    event.value = event.relative ? int(int16_t(command.WordAt(2))) : int(command.WordAt(2));
}

void TabStops(const Command& command, PrintState& state, CommandEvent&) {
    // The built-in stops go even when the list turns out empty, so a command without stops leaves
    // no tab stops at all.
    state.defaultTabs = false;
    state.tabStops.clear();
    // Stops must rise; the list ends at the first that does not.
    for (size_t i = 0; i < command.DataSize() && state.tabStops.size() < kMaxTabStops; ++i) {
        const uint8_t stop = command.Data(i);
        // A zero ends the list as well. From 8, 16, 12, 20 the stops 8 and 16 are kept; 20 is lost
        // too, although it would rise again.
        if (stop == 0 || (!state.tabStops.empty() && stop <= state.tabStops.back())) break;
        state.tabStops.push_back(stop);
    }
}

void DrawerKick(const Command& command, PrintState&, CommandEvent& event) {
    const uint8_t m = command.N();
    // The times come in units of 2 ms, so 50 means 100 ms. They are set before the connector is
    // checked, so a refused kick still reports them.
    event.onMillis = uint32_t(command.At(3)) * 2;
    event.offMillis = uint32_t(command.At(4)) * 2;
    if (m == 0 || m == 1 || m == 48 || m == 49) {
        event.kind = EventKind::DrawerKick;
        // Bit 0 gives the connector for both spellings: 0 and 48 give 0, 1 and 49 give 1.
        event.connector = m & 1;
    } else {
        event.kind = EventKind::Control;
    }
}

void Buzzer(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Control;
    // The sound leaves no mark on paper. The event carries the parameter and a time in units of
    // 100 ms, so 3 becomes 300 ms.
    event.notDrawn = true;
    event.value = command.N();
    event.onMillis = uint32_t(command.At(3)) * 100;
}

void Cut(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Cut;
    // The ESC forms have no mode parameter: the second byte alone tells partial from full, and
    // they must return before the parameter is read below.
    if (command.At(0) == kEsc) {
        event.partialCut = command.At(1) == 'm';
        return;
    }
    const uint8_t m = command.N();
    // 41 n is the library's partial cut; 61 n and 67 n cut fully.
    event.partialCut = !(m == 0 || m == 48 || m == 97 || m == 103);
    // The forms with a fourth header byte pass it on as the value; the shorter ones report 0.
    event.value = command.headerLength >= 4 ? command.At(3) : 0;
}

void BarcodeSetup(const Command& command, PrintState& state, CommandEvent&) {
    const uint8_t n = command.N();
    switch (command.At(1)) {
    // Module width and barcode height are plain numbers, whereas font and position also come as
    // digit characters. A height of 0 is refused and the old one stays.
    case 'w': SetIfInRange(state.barcodeModule, n, 1, 6); break;
    case 'h': SetIfInRange(state.barcodeHeight, n, 1, 255); break;
    case 'f': SetIfInRange(state.hriFont, DigitOrValue(n), 0, 1); break;
    case 'H': SetIfInRange(state.hriPosition, DigitOrValue(n), 0, 3); break;
    default: break;
    }
}

void Barcode(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Barcode;
    event.barcodeSystem = command.N();
    // The data is copied even when it cannot be drawn, so the event still shows what was sent. For
    // the NUL form the command length shows whether data was dropped: GS, k, the system byte and
    // the NUL add four bytes to the data, hence the limit plus 4.
    event.data.assign(command.data->begin(), command.data->end());
    // The NUL form keeps its terminator out; the counted form must be whole.
    event.drawable =
        command.DataSize() <= kMaxBarcodeBytes &&
        (command.row->framing == Framing::UntilNul ? command.length <= kMaxBarcodeBytes + 4 : command.Complete()) &&
        BarcodeDataFits(event.barcodeSystem, event.data);
}

// GS ( k: cn and fn, then the function's parameters.
void Symbol(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    const SymbolKind kind = SymbolOf(command.Data(0));
    const uint8_t function = command.Data(1);
    // The kind is reported even when the command is refused, where it equals Count.
    event.barcodeSystem = int(kind);
    event.value = function;
    // The check must stand before state.Symbol(kind), for Count has no setup of its own.
    if (kind == SymbolKind::Count || command.DataSize() < 2) return;
    // Every kind keeps its own setup, so a QR module size does not touch PDF417. Settings and
    // stored data last until they are replaced or the printer is initialized.
    SymbolSetup& symbol = state.Symbol(kind);
    const uint8_t n = command.Data(2);
    switch (function) {
    case 0x41:  // QR: model; PDF417: columns
        // The model comes as a digit character: 0x32 becomes 2. A plain 2 becomes -46, falls out
        // of range and is ignored.
        if (kind == SymbolKind::QrCode) SetIfInRange(symbol.model, n - 0x30, 1, 3);
        if (kind == SymbolKind::Pdf417) SetIfInRange(symbol.columns, n, 0, 30);
        if (kind == SymbolKind::MaxiCode) SetIfInRange(symbol.model, n - 0x30, 2, 6);
        break;
    case 0x42:  // PDF417: rows; DataMatrix: square or rectangle
        // 0 is allowed beside 3 to 90 but 1 and 2 are not, a gap that SetIfInRange cannot express.
        if (kind == SymbolKind::Pdf417 && (n == 0 || (n >= 3 && n <= 90))) symbol.rows = n;
        if (kind == SymbolKind::DataMatrix) symbol.model = n == 0x31 || n == 1 ? 1 : 0;
        if (kind == SymbolKind::MaxiCode) SetIfInRange(symbol.model, n - 0x30, 2, 6);
        break;
    case 0x43:  // module size
        SetIfInRange(symbol.moduleSize, n, 1, 16);
        break;
    case 0x44:  // PDF417: row height
        if (kind == SymbolKind::Pdf417) SetIfInRange(symbol.rowHeight, n, 2, 8);
        break;
    case 0x45:  // error correction
        if (kind == SymbolKind::QrCode) SetIfInRange(symbol.errorLevel, n - 0x30, 0, 3);
        // PDF417 sends a mode in n first and the level after it: 0x30 then 0x34 sets level 4.
        if (kind == SymbolKind::Pdf417 && n == 0x30) SetIfInRange(symbol.errorLevel, command.Data(3) - 0x30, 0, 8);
        // -1 lies outside the levels 0 to 8 and so marks the other mode, in which no fixed level
        // is set.
        if (kind == SymbolKind::Pdf417 && n == 0x31) symbol.errorLevel = -1;
        if (kind == SymbolKind::Aztec) SetIfInRange(symbol.errorLevel, n, 5, 95);
        break;
    case 0x46:  // PDF417: standard or truncated
        if (kind == SymbolKind::Pdf417) symbol.truncated = Lsb(n);
        break;
    case 0x50: {  // store the data; GS1 DataBar names its type before it
        // Data starts after cn, fn and one more byte, or two more for DataBar, whose second one is
        // the type.
        const long start = kind == SymbolKind::DataBar ? 4 : 3;
        if (kind == SymbolKind::DataBar)
            symbol.model = command.Data(3) >= 0x48 && command.Data(3) <= 0x4D ? command.Data(3) : 0;
        // A store command with nothing after its parameters leaves `stored` false, so older data
        // does not count as present any more.
        symbol.stored = long(command.DataSize()) > start;
        symbol.dataTooLong = !command.Complete();
        // The start is held to the data size, or a command shorter than its parameters would begin
        // the copy past the end.
        symbol.data.assign(command.data->begin() + std::min<long>(start, long(command.DataSize())),
                           command.data->end());
        break;
    }
    case 0x51:  // print
        // Printing leaves the stored data alone, so a second print command gives the same symbol
        // again. The kind goes out even when nothing is stored; the reader has to look at the
        // setup's `stored` and `dataTooLong`.
        event.kind = EventKind::Symbol;
        break;
    default: break;
    }
}

void BitImage(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    const uint8_t m = command.N();
    const uint32_t columns = command.WordAt(3);
    // Bit 5 of the mode selects columns of 24 dots, 3 bytes each; otherwise a column is 8 dots in
    // 1 byte.
    const uint32_t heightBytes = (m & 0x20) ? 3 : 1;
    // FromColumns trusts the length it is given, so cut data must be turned away before it. The
    // event then stays a plain control.
    if (!command.Complete() || columns == 0) return;
    state.image = FromColumns(command.data->data(), columns, heightBytes);
    // Single density: each dot twice as wide. The 8-dot modes have a third
    // of the head's vertical density: each dot is three dots tall.
    state.image.scaleX = (m & 1) ? 1 : 2;
    state.image.scaleY = heightBytes == 1 ? 3 : 1;
    event.kind = EventKind::BitImage;
}

void RasterImage(const Command& command, PrintState& state, CommandEvent& event) {
    const uint32_t rowBytes = command.WordAt(4);
    const uint32_t rows = command.WordAt(6);
    const uint8_t m = command.At(3);
    event.kind = EventKind::Control;
    // Modes count as 0 to 3 or as the digits 48 to 51. Both sets share their two low bits, so the
    // scale below needs no conversion.
    if (!command.Complete() || rowBytes == 0 || rows == 0 || !(m <= 3 || (m >= 48 && m <= 51))) return;
    event.kind = EventKind::RasterImage;
    MonoImage& image = state.image;
    image.present = true;
    image.width = rowBytes * 8;
    image.height = rows;
    image.scaleX = (m & 1) ? 2 : 1;
    image.scaleY = (m & 2) ? 2 : 1;
    // Raster data is already in rows with the leftmost dot in bit 80, the layout of MonoImage, so
    // it is copied as it came.
    image.rows = *command.data;
}

// GS ( L and GS 8 L: m, fn, then the function's parameters.
void Graphics(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    const uint8_t function = command.Data(1);
    event.value = function;
    switch (function) {
    case 0x70:    // store raster
    case 0x71: {  // store columns
        // Ten parameter bytes stand before the pixels, and they must be there before the sizes are
        // read.
        if (command.DataSize() < 10 || !command.Complete()) return;
        const uint8_t tone = command.Data(2);
        const uint8_t scaleX = command.Data(3);
        const uint8_t scaleY = command.Data(4);
        const uint32_t width = command.Data(6) | uint32_t(command.Data(7)) << 8;
        const uint32_t height = command.Data(8) | uint32_t(command.Data(9)) << 8;
        const bool columns = function == 0x71;
        // A column is padded to whole bytes downwards, a row sideways. At 100 x 30 dots the column
        // form needs 100 * 4 = 400 bytes and the raster form 13 * 30 = 390.
        const size_t bytes = columns ? size_t(width) * ((height + 7) / 8) : size_t((width + 7) / 8) * height;
        // A refused picture leaves the earlier stored raster as it was. Surplus bytes after the
        // pixels are tolerated, missing ones are not.
        if (tone != 0x30 || scaleX < 1 || scaleX > 2 || scaleY < 1 || scaleY > 2 || width == 0 || height == 0 ||
            command.DataSize() - 10 < bytes) {
            return;
        }
        const uint8_t* pixels = command.data->data() + 10;
        MonoImage& raster = state.storedRaster;
        if (columns) {
            raster = FromColumns(pixels, width, (height + 7) / 8);
            // FromColumns rounds the height up to whole bytes; a picture of 30 rows comes back
            // with 32, and the two padding rows are cut off here.
            raster.height = height;
            raster.rows.resize(((width + 7) / 8) * size_t(height));
        } else {
            raster.present = true;
            raster.width = width;
            raster.height = height;
            raster.rows.assign(pixels, pixels + bytes);
        }
        raster.scaleX = scaleX;
        raster.scaleY = scaleY;
        // Storing draws nothing. The picture waits in state.storedRaster for the print function
        // below.
        event.kind = EventKind::RasterStore;
        return;
    }
    case 0x32:
    // The stored raster is left in place here because the sink still has to draw it; the
    // interpreter empties it after the event has gone out.
    case 0x02: event.kind = EventKind::RasterPrint; return;
    case 0x00:
    case 0x30:
        event.kind = EventKind::Query;
        event.query = QueryKind::NvCapacity;
        return;
    case 0x03:
    case 0x33:
        event.kind = EventKind::Query;
        event.query = QueryKind::NvRemaining;
        return;
    case 0x40:
        event.kind = EventKind::Query;
        event.query = QueryKind::NvKeyCodes;
        return;
    case 0x45:  // print NV graphics
    case 0x55:  // print download graphics
        event.notDrawn = true;
        return;
    default: return;
    }
}

void DefineDownloaded(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    const uint32_t columns = uint32_t(command.N()) * 8;
    const uint32_t heightBytes = command.At(3);
    // A bad definition also drops the image defined before, so a later print command draws nothing
    // rather than the old picture.
    if (!command.Complete() || columns == 0 || heightBytes == 0) {
        state.downloaded = MonoImage{};
        return;
    }
    state.downloaded = FromColumns(command.data->data(), columns, heightBytes);
}

void PrintDownloaded(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    if (!state.downloaded.present) return;
    const int m = DigitOrValue(command.N());
    if (m > 3) return;
    // A copy is printed, so the scale set below belongs to this print and the downloaded image can
    // be printed again at another.
    state.image = state.downloaded;
    state.image.scaleX = (m & 1) ? 2 : 1;
    state.image.scaleY = (m & 2) ? 2 : 1;
    event.kind = EventKind::RasterImage;
    // Unlike a raster image, a downloaded image turns with upside-down printing.
    event.followsUpsideDown = true;
}

void PrintNvImage(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Control;
    // The interpreter skips the pixels of NV images when they are defined, so there is no picture
    // to draw; the value tells which one was asked for.
    event.notDrawn = true;
    event.value = command.N();
}

void DefineNvImages(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Control;
    event.value = command.N();
}

// FS ( C: fn 30 selects the encoding of text, 1 one-byte code pages, 2 UTF-8.
void CharacterEncoding(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    // Other functions of this family and a command without its mode byte leave the encoding alone.
    if (command.Data(0) != 0x30 || command.DataSize() < 2) return;
    const int m = DigitOrValue(command.Data(1));
    if (m == 1 || m == 2) state.utf8 = m == 2;
}

void KanjiMode(const Command& command, PrintState& state, CommandEvent&) { state.kanji = command.At(1) == '&'; }

void KanjiCode(const Command& command, PrintState& state, CommandEvent&) {
    SetIfInRange(state.kanjiCode, DigitOrValue(command.N()), 0, 2);
}

// FS ! n: bit 2 double width, bit 3 double height, bit 7 underline; FS - n
// underline of 1 or 2 dots; FS W n: both doubles by the LSB.
void KanjiPrintMode(const Command& command, PrintState& state, CommandEvent&) {
    const uint8_t n = command.N();
    switch (command.At(1)) {
    case '!':
        state.kanjiDoubleWidth = (n & 0x04) != 0;
        state.kanjiDoubleHeight = (n & 0x08) != 0;
        state.kanjiUnderline = (n & 0x80) ? 1 : 0;
        break;
    case '-': SetIfInRange(state.kanjiUnderline, DigitOrValue(n), 0, 2); break;
    // FS W sets both doubles together and leaves the underline as it was.
    default: state.kanjiDoubleWidth = state.kanjiDoubleHeight = Lsb(n); break;
    }
}

void Setup(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Control;
    // Function 6 asks for a setting, whose number goes to the responder in the value. The other
    // functions change nothing here.
    if (command.Data(0) == 6 && command.DataSize() >= 2) {
        event.kind = EventKind::Query;
        event.query = QueryKind::Setting;
        event.value = command.Data(1);
    }
}

// GS ( H fn 30 m 30: the host's four-character ID, each a digit, sent back
// once everything before it is printed.
void ProcessId(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Control;
    // Exactly six bytes are wanted: fn, m and the four digits. 30 30 31 32 33 34 in hex yields the
    // ID 1234.
    if (command.Data(0) != 0x30 || command.Data(1) != 0x30 || command.DataSize() != 6 || !command.Complete()) return;
    for (size_t i = 2; i < 6; ++i) {
        if (command.Data(i) < '0' || command.Data(i) > '9') return;
    }
    event.kind = EventKind::Query;
    event.query = QueryKind::ProcessId;
    event.data.assign(command.data->begin() + 2, command.data->end());
}

void InfoQuery(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Query;
    // The value keeps the parameter as sent, so 1 and '1' stay apart for whoever answers, although
    // both choose PrinterId below.
    event.value = command.N();
    const int id = DigitOrValue(command.N());
    event.query = id >= 1 && id <= 3 ? QueryKind::PrinterId : QueryKind::PrinterInfo;
}

void PaperStatus(const Command& command, PrintState&, CommandEvent& event) {
    event.kind = EventKind::Query;
    event.query = QueryKind::PaperStatus;
    event.value = command.N();
}

void RealtimeStatus(const Command& command, PrintState&, CommandEvent& event) {
    event.value = command.N();
    event.kind = EventKind::Control;
    // Digit characters are not accepted here: '1' is 49 and leaves the event a plain control.
    if (event.value >= 1 && event.value <= 4) {
        event.kind = EventKind::Query;
        event.query = QueryKind::RealtimeStatus;
    }
}

void RealtimeRequest(const Command& command, PrintState&, CommandEvent& event) {
    const uint8_t function = command.N();
    event.kind = EventKind::Control;
    event.value = function;
    // The two bytes after the function must be 00 and 03 as well; with any others the request is
    // no query.
    if (function == 0x12 && command.At(3) == 0x00 && command.At(4) == 0x03) {
        event.kind = EventKind::Query;
        event.query = QueryKind::MarkedText;
    } else if (function == 1 && command.At(3) <= 1) {
        event.kind = EventKind::DrawerKick;
        event.connector = command.At(3);
        // One byte sets both times in units of 100 ms: 2 gives 200 ms on and 200 ms off.
        event.onMillis = event.offMillis = uint32_t(command.At(4)) * 100;
    }
}

// Page mode commands act only in page mode (ESC L also only outside it);
// ESC W and ESC T are remembered in either mode.
void PageModeEnter(const Command&, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    // A second ESC L inside page mode sends no Enter action, so the reader does not start a new
    // page over the one being built.
    if (state.pageMode) return;
    state.pageMode = true;
    event.kind = EventKind::Page;
    event.value = int(PageAction::Enter);
}

void StandardMode(const Command&, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    if (!state.pageMode) return;
    state.pageMode = false;
    event.kind = EventKind::Page;
    event.value = int(PageAction::Leave);
}

void PageArea(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    const int width = command.WordAt(6);
    const int height = command.WordAt(8);
    // An area of no width or height is refused, as the printer does.
    if (width == 0 || height == 0) return;
    // All four values change together, after the size has passed, so a refused area leaves no mix
    // of old and new.
    state.pageAreaX = command.WordAt(2);
    state.pageAreaY = command.WordAt(4);
    state.pageAreaWidth = width;
    state.pageAreaHeight = height;
}

void PageDirection(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    SetIfInRange(state.pageDirection, DigitOrValue(command.N()), 0, 3);
}

void VerticalPosition(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    event.relative = command.At(1) == '\\';
    // The distance goes into `dots` because `value` is needed for the page action. It is set
    // before the mode check, so outside page mode the event still reports it.
    event.dots = event.relative ? int(int16_t(command.WordAt(2))) : int(command.WordAt(2));
    if (!state.pageMode) return;
    event.kind = EventKind::Page;
    event.value = int(PageAction::Vertical);
}

void PagePrint(const Command& command, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    if (!state.pageMode) return;
    event.kind = EventKind::Page;
    if (command.At(0) == kEsc) {
        event.value = int(PageAction::PrintKeep);
    } else {
        event.value = int(PageAction::Print);
        // FF prints and leaves page mode, so the sink already sees pageMode false while it handles
        // the Print action. The ESC form stays in page mode.
        state.pageMode = false;
    }
}

void PageCancel(const Command&, PrintState& state, CommandEvent& event) {
    event.kind = EventKind::Control;
    if (!state.pageMode) return;
    event.kind = EventKind::Page;
    // Cancel does not leave page mode; pageMode stays true for what follows.
    event.value = int(PageAction::Cancel);
}

// The Unknown kind makes the interpreter attach the first bytes of the command to the event.
void SkippedFunction(const Command&, PrintState&, CommandEvent& event) { event.kind = EventKind::Unknown; }

}  // namespace morvane::vp
