/*
 * Holds the printer's command set as one constant table and answers the lookups used to frame a
 * byte stream with it. A byte can be looked up alone, or a prefix together with its code; when the
 * row found is chosen by a third byte, the lookup has to be repeated once that byte is in. The row
 * then gives the length rule, the amount of data to keep and the two functions that apply and
 * describe the command. Lookups return the first match, so the order of the rows is part of their
 * meaning, and the rows that take in whole "(" families stand last. A check at compile time stops
 * the build when a row breaks the length rules the lookups and the framing count on.
 */
#include "virtualprinter/interpreter/CommandTable.h"

#include <cstdio>

#include "virtualprinter/interpreter/CommandEffects.h"
#include "virtualprinter/interpreter/CommandWords.h"

namespace morvane::vp {
namespace {

using F = Framing;

// Named for use as the prefix of a one-byte row, where the prefix is the whole command and the
// code stays 0.
constexpr uint8_t kLf = 0x0A, kHt = 0x09;
// Cast to the type of the row's keep field, so the sums and rows below stay in 32 bits.
constexpr uint32_t kImageKeep = uint32_t(kMaxImageBytes);
// A graphics command keeps its image and the ten bytes in front of it.
constexpr uint32_t kGraphicsKeep = kImageKeep + 16;

// Rows with the same prefix and code stand together; of rows selected by
// the third byte the first whose range holds it wins.
// clang-format off
constexpr CommandRow kCommands[] = {
    {.prefix = kLf, .size = 1, .effect = LineFeed, .words = NoWords},
    {.prefix = kHt, .size = 1, .effect = HorizontalTab, .words = TabWords},
    {.prefix = 0x0D, .size = 1, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = 0x0C, .size = 1, .effect = PagePrint, .words = PageWords},
    {.prefix = 0x18, .size = 1, .effect = PageCancel, .words = PageWords},

    // Print settings and text.
    {.prefix = kEsc, .code = '@', .size = 2, .effect = Initialize, .words = InitializeWords},
    {.prefix = kEsc, .code = 'S', .size = 2, .effect = StandardMode, .words = PageWords},
    {.prefix = kEsc, .code = 'a', .size = 3, .effect = Justify, .words = JustifyWords},
    {.prefix = kEsc, .code = '!', .size = 3, .effect = PrintMode, .words = PrintModeWords},
    {.prefix = kEsc, .code = 'M', .size = 3, .effect = SelectFont, .words = FontWords},
    {.prefix = kEsc, .code = 'E', .size = 3, .effect = Emphasis, .words = OnOffWords},
    {.prefix = kEsc, .code = 'G', .size = 3, .effect = DoubleStrike, .words = OnOffWords},
    {.prefix = kEsc, .code = '-', .size = 3, .effect = Underline, .words = UnderlineWords},
    {.prefix = kEsc, .code = '4', .size = 3, .effect = Italic, .words = ItalicWords},
    {.prefix = kEsc, .code = '5', .size = 2, .effect = Italic, .words = ItalicWords},
    {.prefix = kEsc, .code = ' ', .size = 3, .effect = CharacterSpacing, .words = SpacingWords},
    {.prefix = kEsc, .code = 't', .size = 3, .effect = CodePage, .words = CodePageWords},
    {.prefix = kEsc, .code = 'R', .size = 3, .effect = InternationalSet, .words = InternationalSetWords},
    {.prefix = kEsc, .code = '{', .size = 3, .effect = UpsideDown, .words = OnOffWords},
    {.prefix = kEsc, .code = 'V', .size = 3, .effect = Rotate, .words = RotateWords},
    {.prefix = kGs, .code = 'B', .size = 3, .effect = Reverse, .words = OnOffWords},
    {.prefix = kGs, .code = '!', .size = 3, .effect = CharacterSize, .words = CharacterSizeWords},
    {.prefix = kGs, .code = 'T', .size = 3, .effect = LineStart, .words = LineStartWords},
    {.prefix = kFs, .code = '(', .sub = Sub('C'), .framing = F::Word, .size = 5, .unit = 1, .keep = kMaxSetupBytes,
     .subInName = true, .effect = CharacterEncoding, .words = CharacterEncodingWords},

    // Two-byte characters.
    {.prefix = kFs, .code = '&', .size = 2, .effect = KanjiMode, .words = KanjiWords},
    {.prefix = kFs, .code = '.', .size = 2, .effect = KanjiMode, .words = KanjiWords},
    {.prefix = kFs, .code = 'C', .size = 3, .effect = KanjiCode, .words = KanjiWords},
    {.prefix = kFs, .code = '!', .size = 3, .effect = KanjiPrintMode, .words = KanjiWords},
    {.prefix = kFs, .code = '-', .size = 3, .effect = KanjiPrintMode, .words = KanjiWords},
    {.prefix = kFs, .code = 'W', .size = 3, .effect = KanjiPrintMode, .words = KanjiWords},

    // User-defined characters.
    {.prefix = kEsc, .code = '%', .size = 3, .effect = UserCharacterSet, .words = UserCharacterSetWords},
    {.prefix = kEsc, .code = '?', .size = 3, .effect = CancelUserCharacter, .words = CancelUserCharacterWords},
    {.prefix = kEsc, .code = '&', .framing = F::UserChars, .size = 5, .effect = DefineUserCharacters,
     .words = DefineUserCharactersWords},

    // Layout and feeds.
    {.prefix = kEsc, .code = 'd', .size = 3, .effect = FeedLines, .words = LinesWords},
    {.prefix = kEsc, .code = 'J', .size = 3, .effect = FeedDots, .words = DotsWords},
    {.prefix = kEsc, .code = '2', .size = 2, .effect = LineSpacing, .words = LineSpacingWords},
    {.prefix = kEsc, .code = '3', .size = 3, .effect = LineSpacing, .words = LineSpacingWords},
    {.prefix = kGs, .code = 'L', .size = 4, .effect = LeftMargin, .words = MarginWords},
    {.prefix = kGs, .code = 'W', .size = 4, .effect = PrintAreaWidth, .words = MarginWords},
    {.prefix = kEsc, .code = '$', .size = 4, .effect = Position, .words = PositionWords},
    {.prefix = kEsc, .code = '\\', .size = 4, .effect = Position, .words = PositionWords},
    {.prefix = kEsc, .code = 'D', .framing = F::UntilNul, .size = 2, .keep = kMaxTabStops + 1, .effect = TabStops,
     .words = TabStopsWords},

    // Paper, drawer, buzzer.
    {.prefix = kEsc, .code = 'p', .size = 5, .effect = DrawerKick, .words = DrawerKickWords},
    {.prefix = kEsc, .code = 'B', .size = 4, .effect = Buzzer, .words = BuzzerWords},
    {.prefix = kEsc, .code = 'i', .size = 2, .effect = Cut, .words = CutWords},
    {.prefix = kEsc, .code = 'm', .size = 2, .effect = Cut, .words = CutWords},
    {.prefix = kGs, .code = 'V', .sub = Subs(0, 1), .size = 3, .effect = Cut, .words = CutWords},
    {.prefix = kGs, .code = 'V', .sub = Subs(48, 49), .size = 3, .effect = Cut, .words = CutWords},
    {.prefix = kGs, .code = 'V', .sub = Subs(65, 66), .size = 4, .effect = Cut, .words = CutWords},
    {.prefix = kGs, .code = 'V', .sub = Subs(97, 98), .size = 4, .effect = Cut, .words = CutWords},
    {.prefix = kGs, .code = 'V', .sub = Subs(103, 104), .size = 5, .effect = Cut, .words = CutWords},

    // Barcodes and 2D symbols.
    {.prefix = kGs, .code = 'w', .size = 3, .effect = BarcodeSetup, .words = BarcodeSetupWords},
    {.prefix = kGs, .code = 'h', .size = 3, .effect = BarcodeSetup, .words = BarcodeSetupWords},
    {.prefix = kGs, .code = 'f', .size = 3, .effect = BarcodeSetup, .words = BarcodeSetupWords},
    {.prefix = kGs, .code = 'H', .size = 3, .effect = BarcodeSetup, .words = BarcodeSetupWords},
    {.prefix = kGs, .code = 'k', .sub = Subs(0, 6), .framing = F::UntilNul, .size = 3, .keep = kMaxBarcodeBytes,
     .effect = Barcode, .words = BarcodeWords},
    {.prefix = kGs, .code = 'k', .sub = Subs(65, 79), .framing = F::Byte, .size = 4, .unit = 1,
     .keep = kMaxBarcodeBytes, .effect = Barcode, .words = BarcodeWords},
    {.prefix = kGs, .code = '(', .sub = Sub('k'), .framing = F::Word, .size = 5, .unit = 1, .keep = kMaxSymbolBytes + 3,
     .subInName = true, .effect = Symbol, .words = SymbolWords},

    // Images.
    {.prefix = kEsc, .code = '*', .sub = Subs(0, 1), .framing = F::Word, .size = 5, .unit = 1, .keep = kImageKeep,
     .whole = true, .effect = BitImage, .words = BitImageWords},
    {.prefix = kEsc, .code = '*', .sub = Subs(32, 33), .framing = F::Word, .size = 5, .unit = 3, .keep = kImageKeep,
     .whole = true, .effect = BitImage, .words = BitImageWords},
    {.prefix = kGs, .code = 'v', .sub = Sub('0'), .framing = F::WordProduct, .size = 8, .unit = 1, .keep = kImageKeep,
     .whole = true, .subInName = true, .effect = RasterImage, .words = RasterImageWords},
    {.prefix = kGs, .code = '(', .sub = Sub('L'), .framing = F::Word, .size = 5, .unit = 1, .keep = kGraphicsKeep,
     .whole = true, .subInName = true, .effect = Graphics, .words = GraphicsWords},
    {.prefix = kGs, .code = '8', .sub = Sub('L'), .framing = F::Long, .size = 7, .unit = 1, .keep = kGraphicsKeep,
     .whole = true, .subInName = true, .effect = Graphics, .words = GraphicsWords},
    {.prefix = kGs, .code = '*', .framing = F::ByteProduct, .size = 4, .unit = 8, .keep = kImageKeep, .whole = true,
     .effect = DefineDownloaded, .words = DownloadedWords},
    {.prefix = kGs, .code = '/', .size = 3, .effect = PrintDownloaded, .words = DownloadedWords},
    {.prefix = kFs, .code = 'p', .size = 4, .effect = PrintNvImage, .words = NvImageWords},
    {.prefix = kFs, .code = 'q', .framing = F::NvImages, .size = 3, .effect = DefineNvImages, .words = NvImageWords},

    // Queries and real-time commands.
    {.prefix = kGs, .code = '(', .sub = Sub('E'), .framing = F::Word, .size = 5, .unit = 1, .keep = kMaxSetupBytes,
     .subInName = true, .effect = Setup, .words = SetupWords},
    {.prefix = kGs, .code = '(', .sub = Sub('H'), .framing = F::Word, .size = 5, .unit = 1, .keep = kMaxSetupBytes,
     .subInName = true, .effect = ProcessId, .words = ProcessIdWords},
    {.prefix = kGs, .code = 'I', .size = 3, .effect = InfoQuery, .words = InfoQueryWords},
    {.prefix = kGs, .code = 'r', .size = 3, .effect = PaperStatus, .words = PaperStatusWords},
    {.prefix = kDle, .code = 0x04, .sub = Subs(1, 4), .size = 3, .effect = RealtimeStatus,
     .words = RealtimeStatusWords},
    {.prefix = kDle, .code = 0x04, .sub = Subs(7, 8), .size = 4, .effect = RealtimeStatus,
     .words = RealtimeStatusWords},
    {.prefix = kDle, .code = 0x14, .sub = Subs(1, 3), .size = 5, .effect = RealtimeRequest,
     .words = RealtimeRequestWords},
    {.prefix = kDle, .code = 0x14, .sub = Sub(0x12), .size = 5, .effect = RealtimeRequest,
     .words = RealtimeRequestWords},
    {.prefix = kDle, .code = 0x14, .sub = Sub(7), .size = 4, .effect = RealtimeRequest, .words = RealtimeRequestWords},
    {.prefix = kDle, .code = 0x14, .sub = Sub(8), .size = 10, .effect = RealtimeRequest, .words = RealtimeRequestWords},
    {.prefix = kDle, .code = 0x05, .size = 3, .effect = NoEffect, .words = NoEffectWords},

    // Page mode.
    {.prefix = kEsc, .code = 'L', .size = 2, .effect = PageModeEnter, .words = PageWords},
    {.prefix = kEsc, .code = 0x0C, .size = 2, .effect = PagePrint, .words = PageWords},
    {.prefix = kEsc, .code = 'W', .size = 10, .effect = PageArea, .words = PageWords},
    {.prefix = kEsc, .code = 'T', .size = 3, .effect = PageDirection, .words = PageWords},
    {.prefix = kGs, .code = '$', .size = 4, .effect = VerticalPosition, .words = PageWords},
    {.prefix = kGs, .code = '\\', .size = 4, .effect = VerticalPosition, .words = PageWords},

    // Known, with nothing to draw.
    {.prefix = kEsc, .code = 'c', .size = 4, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kEsc, .code = 'r', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kEsc, .code = 'U', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kEsc, .code = '=', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kEsc, .code = 'e', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kEsc, .code = 'K', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kGs, .code = 'a', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kGs, .code = 'b', .size = 3, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kGs, .code = 'P', .size = 4, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kGs, .code = ':', .size = 2, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kGs, .code = '^', .size = 5, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kFs, .code = 'S', .size = 4, .effect = NoEffect, .words = NoEffectWords},
    {.prefix = kFs, .code = '2', .framing = F::Trailing, .size = 4, .unit = 72, .effect = NoEffect,
     .words = NoEffectWords},

    // Every function of these families carries its length; one not known
    // above is skipped by it.
    {.prefix = kGs, .code = '(', .sub = Subs(0, 255), .framing = F::Word, .size = 5, .unit = 1, .subInName = true,
     .effect = SkippedFunction, .words = SkippedWords},
    {.prefix = kFs, .code = '(', .sub = Subs(0, 255), .framing = F::Word, .size = 5, .unit = 1, .subInName = true,
     .effect = SkippedFunction, .words = SkippedWords},
    {.prefix = kEsc, .code = '(', .sub = Subs(0, 255), .framing = F::Word, .size = 5, .unit = 1, .subInName = true,
     .effect = SkippedFunction, .words = SkippedWords},
};

// What the interpreter relies on in every row: a length it can hold, and a
// third byte that selects the row within that length.
constexpr bool RowIsSound(const CommandRow& row) {
    // A row that leaves out its size gets 0 from aggregate initialisation and fails here. The
    // upper bound is the interpreter's fixed header array; the longest rows now, ESC W and DLE DC4
    // 8, take 10 of its 16 bytes.
    const bool lengthHeld = row.size >= 1 && row.size <= kMaxHeaderBytes;
    const bool singleByte = row.size == 1;
    // The third byte must lie inside the first `size` bytes, or the command could end before its
    // row is known. A range written backwards, such as 66 to 65, would match no byte at all.
    const bool subFits = !row.sub.selects || (row.size >= 3 && row.sub.first <= row.sub.last);
    // A one-byte row is found by its prefix alone, so a code or a third byte in it would be
    // ignored by the lookup. Requiring them to be unset turns such a slip, for example a forgotten
    // size change in a copied row, into a build error.
    return lengthHeld && subFits && (!singleByte || (row.code == 0 && !row.sub.selects));
}

// Evaluated by the compiler, so it costs nothing at run time. It looks at rows one by one and not
// at their order: a row for one function placed below the 0 to 255 row of the same prefix and code
// would still build, yet no lookup by third byte would reach it.
constexpr bool AllRowsSound() {
    for (const CommandRow& row : kCommands) {
        if (!RowIsSound(row)) return false;
    }
    return true;
}
static_assert(AllRowsSound(), "each command row needs a length the interpreter holds and a third byte within it");

// Gives a byte the name used in listings: a mnemonic for the control codes the commands use, the
// character itself when printable, otherwise two hex digits. So 0x1B becomes "ESC", 0x61 becomes
// "a" and 0x07 becomes "07". A new command with another control code as its code shows in hex
// until a case is added here.
std::string ByteName(uint8_t byte) {
    switch (byte) {
    case 0x04: return "EOT";
    case 0x05: return "ENQ";
    case 0x09: return "HT";
    case 0x0A: return "LF";
    case 0x0C: return "FF";
    case 0x0D: return "CR";
    case 0x10: return "DLE";
    case 0x14: return "DC4";
    case 0x18: return "CAN";
    case 0x1B: return "ESC";
    case 0x1C: return "FS";
    case 0x1D: return "GS";
    // A bare space would be invisible in a name; the character spacing command reads "ESC SP" this
    // way.
    case 0x20: return "SP";
    default: break;
    }
    // Space has returned above, and 0x7F is a control code, so it falls through to hex as "7F".
    if (byte > 0x20 && byte < 0x7F) return std::string(1, char(byte));
    // Two digits and the terminator need three chars, as a byte prints as "FF" at most.
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    return hex;
}

}  // namespace
// clang-format on

bool IsPrefix(uint8_t byte) { return byte == kEsc || byte == kGs || byte == kFs || byte == kDle; }

// Scans the table from the top; the table is short and constant, so no index is kept. The pointer
// returned leads into that table and stays valid for the whole run, and the caller must not free
// it. The same holds for both forms of FindCommand.
const CommandRow* FindSingleByteCommand(uint8_t byte) {
    for (const CommandRow& row : kCommands) {
        // Without the size test the byte 0x1B would match the first ESC row and be taken for a
        // finished command.
        if (row.size == 1 && row.prefix == byte) return &row;
    }
    return nullptr;
}

// Answers from the first two bytes, before the third has arrived. For a family selected by its
// third byte this is just the first row in table order: GS ( gives the row of GS ( k, whatever
// function follows. Its size, framing and effect must not be used until SelectedBySub has been
// asked; GS V shows why, as its first row is 3 bytes long and others are 4 or 5.
const CommandRow* FindCommand(uint8_t prefix, uint8_t code) {
    for (const CommandRow& row : kCommands) {
        // One-byte rows carry code 0, so without the size test a pair of LF and NUL would match
        // the LF row.
        if (row.size > 1 && row.prefix == prefix && row.code == code) return &row;
    }
    return nullptr;
}

// The final choice once the third byte is known. Ranges include both ends, and the first row that
// fits wins: GS ( L stops at the graphics row, while GS ( A passes the named functions and ends at
// the row that skips by length. GS k shows that the choice also decides the framing, since a third
// byte of 4 means data up to a NUL and 70 means a count byte.
const CommandRow* FindCommand(uint8_t prefix, uint8_t code, uint8_t sub) {
    for (const CommandRow& row : kCommands) {
        // A row that does not select by the third byte accepts any value, so ESC a is found here
        // as well as by the shorter form.
        if (row.size > 1 && row.prefix == prefix && row.code == code &&
            (!row.sub.selects || (sub >= row.sub.first && sub <= row.sub.last))) {
            return &row;
        }
    }
    // Reached by a known family with a third byte outside its ranges, such as GS V 2. The length
    // of such a command cannot be told from the table. The GS (, FS ( and ESC ( families do not
    // come here, because their last rows take any third byte.
    return nullptr;
}

// True means that the row from the two-byte lookup stands for its family only, and the third byte
// has to be read before the length is known.
bool SelectedBySub(const CommandRow& row) { return row.sub.selects; }

// Builds the name shown for an event from the row, not from the raw header. The sub argument
// matters only for rows with subInName, so other callers may pass any value.
std::string CommandName(const CommandRow& row, uint8_t sub) {
    // The code of a one-byte row is an unused 0; without this return LF would be named "LF 00".
    if (row.size == 1) return ByteName(row.prefix);
    std::string name = ByteName(row.prefix) + " " + ByteName(row.code);
    // The third byte can be anything in the families skipped by length, so one that is not
    // printable shows as "?" to keep the name readable: GS ( followed by 0x05 is named "GS ( ?".
    if (row.subInName) name += " " + (sub > 0x20 && sub < 0x7F ? std::string(1, char(sub)) : std::string("?"));
    return name;
}

}  // namespace morvane::vp
