#include "virtualprinter/interpreter/CommandTable.h"

#include <cstdio>

#include "virtualprinter/interpreter/CommandEffects.h"
#include "virtualprinter/interpreter/CommandWords.h"

namespace morvane::vp {
namespace {

using F = Framing;

constexpr uint8_t kLf = 0x0A, kHt = 0x09;
constexpr uint32_t kImageKeep = uint32_t(kMaxImageBytes);
// A graphics command keeps its image and the ten bytes in front of it.
constexpr uint32_t kGraphicsKeep = kImageKeep + 16;

// Rows with the same prefix and code stand together; of rows selected by
// the third byte the first whose range holds it wins.
constexpr CommandRow kCommands[] = {
    // prefix code  bySub first last  framing         size unit keep  whole  subInName effect words
    {kLf, 0, false, 0, 0, F::Fixed, 1, 0, 0, false, false, LineFeed, NoWords},
    {kHt, 0, false, 0, 0, F::Fixed, 1, 0, 0, false, false, HorizontalTab, TabWords},
    {0x0D, 0, false, 0, 0, F::Fixed, 1, 0, 0, false, false, NoEffect, NoEffectWords},
    {0x0C, 0, false, 0, 0, F::Fixed, 1, 0, 0, false, false, PagePrint, PageWords},
    {0x18, 0, false, 0, 0, F::Fixed, 1, 0, 0, false, false, PageCancel, PageWords},

    // Print settings and text.
    {kEsc, '@', false, 0, 0, F::Fixed, 2, 0, 0, false, false, Initialize, InitializeWords},
    {kEsc, 'S', false, 0, 0, F::Fixed, 2, 0, 0, false, false, StandardMode, PageWords},
    {kEsc, 'a', false, 0, 0, F::Fixed, 3, 0, 0, false, false, Justify, JustifyWords},
    {kEsc, '!', false, 0, 0, F::Fixed, 3, 0, 0, false, false, PrintMode, PrintModeWords},
    {kEsc, 'M', false, 0, 0, F::Fixed, 3, 0, 0, false, false, SelectFont, FontWords},
    {kEsc, 'E', false, 0, 0, F::Fixed, 3, 0, 0, false, false, Emphasis, OnOffWords},
    {kEsc, 'G', false, 0, 0, F::Fixed, 3, 0, 0, false, false, DoubleStrike, OnOffWords},
    {kEsc, '-', false, 0, 0, F::Fixed, 3, 0, 0, false, false, Underline, UnderlineWords},
    {kEsc, '4', false, 0, 0, F::Fixed, 2, 0, 0, false, false, Italic, ItalicWords},
    {kEsc, '5', false, 0, 0, F::Fixed, 2, 0, 0, false, false, Italic, ItalicWords},
    {kEsc, ' ', false, 0, 0, F::Fixed, 3, 0, 0, false, false, CharacterSpacing, SpacingWords},
    {kEsc, 't', false, 0, 0, F::Fixed, 3, 0, 0, false, false, CodePage, CodePageWords},
    {kEsc, 'R', false, 0, 0, F::Fixed, 3, 0, 0, false, false, InternationalSet, InternationalSetWords},
    {kEsc, '{', false, 0, 0, F::Fixed, 3, 0, 0, false, false, UpsideDown, OnOffWords},
    {kEsc, 'V', false, 0, 0, F::Fixed, 3, 0, 0, false, false, Rotate, RotateWords},
    {kGs, 'B', false, 0, 0, F::Fixed, 3, 0, 0, false, false, Reverse, OnOffWords},
    {kGs, '!', false, 0, 0, F::Fixed, 3, 0, 0, false, false, CharacterSize, CharacterSizeWords},
    {kGs, 'T', false, 0, 0, F::Fixed, 3, 0, 0, false, false, LineStart, LineStartWords},
    {kFs, '(', true, 'C', 'C', F::Word, 5, 1, kMaxSetupBytes, false, true, CharacterEncoding, CharacterEncodingWords},

    // User-defined characters.
    {kEsc, '%', false, 0, 0, F::Fixed, 3, 0, 0, false, false, UserCharacterSet, UserCharacterSetWords},
    {kEsc, '?', false, 0, 0, F::Fixed, 3, 0, 0, false, false, CancelUserCharacter, CancelUserCharacterWords},
    {kEsc, '&', false, 0, 0, F::UserChars, 5, 0, 0, false, false, DefineUserCharacters, DefineUserCharactersWords},

    // Layout and feeds.
    {kEsc, 'd', false, 0, 0, F::Fixed, 3, 0, 0, false, false, FeedLines, LinesWords},
    {kEsc, 'J', false, 0, 0, F::Fixed, 3, 0, 0, false, false, FeedDots, DotsWords},
    {kEsc, '2', false, 0, 0, F::Fixed, 2, 0, 0, false, false, LineSpacing, LineSpacingWords},
    {kEsc, '3', false, 0, 0, F::Fixed, 3, 0, 0, false, false, LineSpacing, LineSpacingWords},
    {kGs, 'L', false, 0, 0, F::Fixed, 4, 0, 0, false, false, LeftMargin, MarginWords},
    {kGs, 'W', false, 0, 0, F::Fixed, 4, 0, 0, false, false, PrintAreaWidth, MarginWords},
    {kEsc, '$', false, 0, 0, F::Fixed, 4, 0, 0, false, false, Position, PositionWords},
    {kEsc, '\\', false, 0, 0, F::Fixed, 4, 0, 0, false, false, Position, PositionWords},
    {kEsc, 'D', false, 0, 0, F::UntilNul, 2, 0, kMaxTabStops + 1, false, false, TabStops, TabStopsWords},

    // Paper, drawer, buzzer.
    {kEsc, 'p', false, 0, 0, F::Fixed, 5, 0, 0, false, false, DrawerKick, DrawerKickWords},
    {kEsc, 'B', false, 0, 0, F::Fixed, 4, 0, 0, false, false, Buzzer, BuzzerWords},
    {kEsc, 'i', false, 0, 0, F::Fixed, 2, 0, 0, false, false, Cut, CutWords},
    {kEsc, 'm', false, 0, 0, F::Fixed, 2, 0, 0, false, false, Cut, CutWords},
    {kGs, 'V', true, 0, 1, F::Fixed, 3, 0, 0, false, false, Cut, CutWords},
    {kGs, 'V', true, 48, 49, F::Fixed, 3, 0, 0, false, false, Cut, CutWords},
    {kGs, 'V', true, 65, 66, F::Fixed, 4, 0, 0, false, false, Cut, CutWords},
    {kGs, 'V', true, 97, 98, F::Fixed, 4, 0, 0, false, false, Cut, CutWords},
    {kGs, 'V', true, 103, 104, F::Fixed, 5, 0, 0, false, false, Cut, CutWords},

    // Barcodes and 2D symbols.
    {kGs, 'w', false, 0, 0, F::Fixed, 3, 0, 0, false, false, BarcodeSetup, BarcodeSetupWords},
    {kGs, 'h', false, 0, 0, F::Fixed, 3, 0, 0, false, false, BarcodeSetup, BarcodeSetupWords},
    {kGs, 'f', false, 0, 0, F::Fixed, 3, 0, 0, false, false, BarcodeSetup, BarcodeSetupWords},
    {kGs, 'H', false, 0, 0, F::Fixed, 3, 0, 0, false, false, BarcodeSetup, BarcodeSetupWords},
    {kGs, 'k', true, 0, 6, F::UntilNul, 3, 0, kMaxBarcodeBytes, false, false, Barcode, BarcodeWords},
    {kGs, 'k', true, 65, 79, F::Byte, 4, 1, kMaxBarcodeBytes, false, false, Barcode, BarcodeWords},
    {kGs, '(', true, 'k', 'k', F::Word, 5, 1, kMaxSymbolBytes + 3, false, true, Symbol, SymbolWords},

    // Images.
    {kEsc, '*', true, 0, 1, F::Word, 5, 1, kImageKeep, true, false, BitImage, BitImageWords},
    {kEsc, '*', true, 32, 33, F::Word, 5, 3, kImageKeep, true, false, BitImage, BitImageWords},
    {kGs, 'v', true, '0', '0', F::WordProduct, 8, 1, kImageKeep, true, true, RasterImage, RasterImageWords},
    {kGs, '(', true, 'L', 'L', F::Word, 5, 1, kGraphicsKeep, true, true, Graphics, GraphicsWords},
    {kGs, '8', true, 'L', 'L', F::Long, 7, 1, kGraphicsKeep, true, true, Graphics, GraphicsWords},
    {kGs, '*', false, 0, 0, F::ByteProduct, 4, 8, kImageKeep, true, false, DefineDownloaded, DownloadedWords},
    {kGs, '/', false, 0, 0, F::Fixed, 3, 0, 0, false, false, PrintDownloaded, DownloadedWords},
    {kFs, 'p', false, 0, 0, F::Fixed, 4, 0, 0, false, false, PrintNvImage, NvImageWords},
    {kFs, 'q', false, 0, 0, F::NvImages, 3, 0, 0, false, false, DefineNvImages, NvImageWords},

    // Queries and real-time commands.
    {kGs, '(', true, 'E', 'E', F::Word, 5, 1, kMaxSetupBytes, false, true, Setup, SetupWords},
    {kGs, '(', true, 'H', 'H', F::Word, 5, 1, kMaxSetupBytes, false, true, ProcessId, ProcessIdWords},
    {kGs, 'I', false, 0, 0, F::Fixed, 3, 0, 0, false, false, InfoQuery, InfoQueryWords},
    {kGs, 'r', false, 0, 0, F::Fixed, 3, 0, 0, false, false, PaperStatus, PaperStatusWords},
    {kDle, 0x04, true, 1, 4, F::Fixed, 3, 0, 0, false, false, RealtimeStatus, RealtimeStatusWords},
    {kDle, 0x04, true, 7, 8, F::Fixed, 4, 0, 0, false, false, RealtimeStatus, RealtimeStatusWords},
    {kDle, 0x14, true, 1, 3, F::Fixed, 5, 0, 0, false, false, RealtimeRequest, RealtimeRequestWords},
    {kDle, 0x14, true, 0x12, 0x12, F::Fixed, 5, 0, 0, false, false, RealtimeRequest, RealtimeRequestWords},
    {kDle, 0x14, true, 7, 7, F::Fixed, 4, 0, 0, false, false, RealtimeRequest, RealtimeRequestWords},
    {kDle, 0x14, true, 8, 8, F::Fixed, 10, 0, 0, false, false, RealtimeRequest, RealtimeRequestWords},
    {kDle, 0x05, false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},

    // Page mode.
    {kEsc, 'L', false, 0, 0, F::Fixed, 2, 0, 0, false, false, PageModeEnter, PageWords},
    {kEsc, 0x0C, false, 0, 0, F::Fixed, 2, 0, 0, false, false, PagePrint, PageWords},
    {kEsc, 'W', false, 0, 0, F::Fixed, 10, 0, 0, false, false, PageArea, PageWords},
    {kEsc, 'T', false, 0, 0, F::Fixed, 3, 0, 0, false, false, PageDirection, PageWords},
    {kGs, '$', false, 0, 0, F::Fixed, 4, 0, 0, false, false, VerticalPosition, PageWords},
    {kGs, '\\', false, 0, 0, F::Fixed, 4, 0, 0, false, false, VerticalPosition, PageWords},

    // Known, with nothing to draw.
    {kEsc, 'c', false, 0, 0, F::Fixed, 4, 0, 0, false, false, NoEffect, NoEffectWords},
    {kEsc, 'r', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kEsc, 'U', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kEsc, '=', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kEsc, 'e', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kEsc, 'K', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kGs, 'a', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kGs, 'b', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kGs, 'P', false, 0, 0, F::Fixed, 4, 0, 0, false, false, NoEffect, NoEffectWords},
    {kGs, ':', false, 0, 0, F::Fixed, 2, 0, 0, false, false, NoEffect, NoEffectWords},
    {kGs, '^', false, 0, 0, F::Fixed, 5, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, '.', false, 0, 0, F::Fixed, 2, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, '&', false, 0, 0, F::Fixed, 2, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, 'C', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, '!', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, '-', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, 'S', false, 0, 0, F::Fixed, 4, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, 'W', false, 0, 0, F::Fixed, 3, 0, 0, false, false, NoEffect, NoEffectWords},
    {kFs, '2', false, 0, 0, F::Trailing, 4, 72, 0, false, false, NoEffect, NoEffectWords},

    // Every function of these families carries its length; one not known
    // above is skipped by it.
    {kGs, '(', true, 0, 255, F::Word, 5, 1, 0, false, true, SkippedFunction, SkippedWords},
    {kFs, '(', true, 0, 255, F::Word, 5, 1, 0, false, true, SkippedFunction, SkippedWords},
    {kEsc, '(', true, 0, 255, F::Word, 5, 1, 0, false, true, SkippedFunction, SkippedWords},
};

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
    case 0x20: return "SP";
    default: break;
    }
    if (byte > 0x20 && byte < 0x7F) return std::string(1, char(byte));
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    return hex;
}

}  // namespace

bool IsPrefix(uint8_t byte) { return byte == kEsc || byte == kGs || byte == kFs || byte == kDle; }

const CommandRow* FindSingleByteCommand(uint8_t byte) {
    for (const CommandRow& row : kCommands) {
        if (row.size == 1 && row.prefix == byte) return &row;
    }
    return nullptr;
}

const CommandRow* FindCommand(uint8_t prefix, uint8_t code) {
    for (const CommandRow& row : kCommands) {
        if (row.size > 1 && row.prefix == prefix && row.code == code) return &row;
    }
    return nullptr;
}

const CommandRow* FindCommand(uint8_t prefix, uint8_t code, uint8_t sub) {
    for (const CommandRow& row : kCommands) {
        if (row.size > 1 && row.prefix == prefix && row.code == code && (!row.bySub || (sub >= row.firstSub && sub <= row.lastSub)))
            return &row;
    }
    return nullptr;
}

bool SelectedBySub(const CommandRow& row) { return row.bySub; }

std::string CommandName(const CommandRow& row, uint8_t sub) {
    if (row.size == 1) return ByteName(row.prefix);
    std::string name = ByteName(row.prefix) + " " + ByteName(row.code);
    if (row.subInName) name += " " + (sub > 0x20 && sub < 0x7F ? std::string(1, char(sub)) : std::string("?"));
    return name;
}

}  // namespace morvane::vp
