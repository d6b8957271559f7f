/*
 * Turns commands and events into the English shown in a listing. The functions with the Words
 * signature are named by the rows of the command table and expect the row's effect to have run,
 * since they read the event it filled in and the print state it left behind. Where a parameter was
 * refused, they work from the header bytes instead and say that the command was ignored or not
 * drawn. DescribeEvent and DescribeEventJson then make a line of text or a JSON object from a
 * finished event, using the shared escaping helpers near the end. Nothing here changes the state,
 * so the words can be altered without touching what is printed.
 */
#include "virtualprinter/interpreter/CommandWords.h"

#include "virtualprinter/interpreter/BarcodeSystems.h"
#include "virtualprinter/interpreter/CharacterSets.h"
#include "virtualprinter/interpreter/Format.h"

namespace morvane::vp {
namespace {

// The bound is kFonts, not the length of kNames, so a rise in kFonts needs a name added here. An
// unknown font gives "?" rather than an index outside the array.
const char* FontName(int font) {
    static constexpr const char* kNames[] = {"A", "B", "C"};
    return font >= 0 && font < kFonts ? kNames[font] : "?";
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

std::string ImageSize(const MonoImage& image) {
    return Format("%ux%u dots scale %dx%d", image.width, image.height, image.scaleX, image.scaleY);
}

}  // namespace

std::string NoEffectWords(const Command&, const CommandEvent&, const PrintState&) { return "no effect here"; }

std::string InitializeWords(const Command&, const CommandEvent&, const PrintState&) { return "initialise"; }

std::string NoWords(const Command&, const CommandEvent&, const PrintState&) { return ""; }

std::string TabWords(const Command&, const CommandEvent&, const PrintState&) { return "next tab stop"; }

// Depends on the effect having put the choice into event.value; the raw parameter is not looked
// at.
std::string LineStartWords(const Command&, const CommandEvent& event, const PrintState&) {
    return event.value != 0 ? "print the line, back to its start" : "drop the line buffer";
}

std::string JustifyWords(const Command& command, const CommandEvent&, const PrintState& state) {
    static constexpr const char* kNames[] = {"left", "centre", "right"};
    const uint8_t n = command.N();
    // The parameter may be the number 0 to 2 or the digits "0" to "2", 0x30 to 0x32. Any other
    // value is reported with n, because the state would only show the earlier setting and hide
    // that this command did nothing.
    if (n > 2 && !(n >= 0x30 && n <= 0x32)) return Format("ignored n=%d", n);
    // The names stand in the order of the justification values in the state; a change to that
    // order must be made in both places.
    return kNames[size_t(state.justification)];
}

// Font, emphasis and underline come from the state, double height and width straight from bits
// 0x10 and 0x20 of n. With n=0x30 both size words appear, whatever multipliers the state holds.
std::string PrintModeWords(const Command& command, const CommandEvent&, const PrintState& state) {
    const uint8_t n = command.N();
    return Format("n=%02X font %s%s%s%s%s", n, FontName(state.font), state.emphasis ? " emphasised" : "",
                  (n & 0x10) ? " double-height" : "", (n & 0x20) ? " double-width" : "",
                  state.underline ? " underline" : "");
}

std::string FontWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    const uint8_t n = command.N();
    if (event.notDrawn) {
        // Folds the digits "0" to "4" onto 0 to 4, so 0x33 and 3 both give font D. Larger values
        // such as 97 stay as they are. The last name is the fallback for whatever is not 3, 4 or
        // 97, so an effect that sets notDrawn for a further font needs a further name here.
        const int font = n >= 0x30 && n <= 0x34 ? n - 0x30 : n;
        const char* name = font == 3 ? "D" : font == 4 ? "E" : font == 97 ? "special A" : "special B";
        return Format("font %s is not on this printer: text stays in font %s", name, FontName(state.font));
    }
    // Both the plain numbers below kFonts and the same range written as digits select a font; the
    // rest is ignored and shown by number.
    if (n >= kFonts && !(n >= 0x30 && n < 0x30 + kFonts)) return Format("ignored n=%d", n);
    return Format("font %s", FontName(state.font));
}

// Looks at the lowest bit alone: n=2 reads "off" and n=0x31 reads "on". It reads the command and
// not the state, which lets the rows for emphasis, double strike, upside-down and reverse share
// it.
std::string OnOffWords(const Command& command, const CommandEvent&, const PrintState&) {
    return OnOff((command.N() & 1) != 0);
}

// Reads the state because ESC 5 has no parameter byte, so the command alone could not serve both
// rows.
std::string ItalicWords(const Command&, const CommandEvent&, const PrintState& state) { return OnOff(state.italic); }

std::string UnderlineWords(const Command&, const CommandEvent&, const PrintState& state) {
    return Format("%d dots", state.underline);
}

std::string CharacterSizeWords(const Command& command, const CommandEvent&, const PrintState& state) {
    // The high and low half of n are judged separately and each must be below 8. So 0x77 passes,
    // while 0x80 and 0x08 are both reported as ignored, in hex so that the two halves can be read
    // off.
    if ((command.N() >> 4) >= 8 || (command.N() & 0x0F) >= 8) return Format("ignored n=%02X", command.N());
    return Format("width x%d height x%d", state.widthMultiplier, state.heightMultiplier);
}

std::string SpacingWords(const Command&, const CommandEvent&, const PrintState& state) {
    return Format("%d dots right of each character", state.charSpacing);
}

std::string CodePageWords(const Command&, const CommandEvent&, const PrintState& state) {
    // The name is passed with its length, since a view of characters need not end in a NUL.
    return Format("code page %d %.*s", state.codePage, int(CodePageName(state.codePage).size()),
                  CodePageName(state.codePage).data());
}

std::string InternationalSetWords(const Command& command, const CommandEvent&, const PrintState& state) {
    // The sets are numbered 0 to 15; above that the state keeps no trace of the request, so the
    // words give n.
    if (command.N() > 15) return Format("ignored n=%d", command.N());
    const std::string_view name = InternationalSetName(state.internationalSet);
    return Format("international set %.*s", int(name.size()), name.data());
}

std::string RotateWords(const Command&, const CommandEvent&, const PrintState& state) {
    return state.rotated ? "90 degrees clockwise" : "off";
}

std::string UserCharacterSetWords(const Command&, const CommandEvent&, const PrintState& state) {
    return state.userCharsOn ? "user-defined characters on" : "user-defined characters off";
}

std::string CancelUserCharacterWords(const Command& command, const CommandEvent&, const PrintState& state) {
    return Format("character %02X of font %s", command.N(), FontName(state.font));
}

std::string DefineUserCharactersWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    // The effect sets the DefineGlyphs kind only when it accepts the definition. Otherwise the
    // header bytes y, c1 and c2 are shown, so the reader can see which one was out of range.
    if (event.kind != EventKind::DefineGlyphs) {
        return Format("ignored: y=%d c1=%02X c2=%02X out of range", command.At(2), command.At(3), command.At(4));
    }
    return Format("characters %02X-%02X of font %s, %d bytes a column", command.At(3), command.At(4),
                  FontName(state.font), command.At(2));
}

std::string LinesWords(const Command&, const CommandEvent& event, const PrintState&) {
    return Format("%d lines", event.value);
}

std::string DotsWords(const Command&, const CommandEvent& event, const PrintState&) {
    return Format("%d dots", event.value);
}

std::string LineSpacingWords(const Command& command, const CommandEvent&, const PrintState& state) {
    // ESC 2 has no parameter and restores the default; ESC 3 shows the spacing now in the state.
    return command.At(1) == '2' ? "default line spacing" : Format("%d dots", state.lineSpacing);
}

std::string MarginWords(const Command& command, const CommandEvent&, const PrintState& state) {
    // Serves GS L and GS W, told apart by the code byte. The values come from the state, so they
    // show what is in force rather than what was sent.
    return command.At(1) == 'L' ? Format("left margin %d dots", state.leftMargin)
                                : Format("print area %d dots wide", state.printAreaWidth);
}

std::string PositionWords(const Command&, const CommandEvent& event, const PrintState&) {
    // The plus sign in the format keeps a relative move apart from a position: 12 reads "move +12
    // dots" and -12 reads "move -12 dots".
    return event.relative ? Format("move %+d dots", event.value)
                          : Format("to %d dots from the left margin", event.value);
}

std::string TabStopsWords(const Command&, const CommandEvent&, const PrintState& state) {
    // A list without stops is a valid result, and without this test the line would end after "at".
    // Stops at 8 and 16 read "tab stops at 8 16".
    if (state.tabStops.empty()) return "no tab stops";
    std::string words = "tab stops at";
    for (uint8_t stop : state.tabStops) words += Format(" %d", stop);
    return words;
}

std::string DrawerKickWords(const Command& command, const CommandEvent& event, const PrintState&) {
    if (event.kind != EventKind::DrawerKick) return Format("ignored: connector m=%d", command.N());
    return Format("connector %d on %u ms off %u ms", event.connector, event.onMillis, event.offMillis);
}

std::string BuzzerWords(const Command&, const CommandEvent& event, const PrintState&) {
    return Format("buzzer: %d beeps of %u ms", event.value, event.onMillis);
}

std::string CutWords(const Command& command, const CommandEvent& event, const PrintState&) {
    // ESC i and ESC m carry no feed distance, so only the kind of cut is named. The GS V forms go
    // on to give the dots fed before the cut.
    if (command.At(0) == kEsc) return event.partialCut ? "partial cut" : "full cut";
    return Format("%s cut after %d dots", event.partialCut ? "partial" : "full", event.value);
}

std::string BarcodeSetupWords(const Command& command, const CommandEvent&, const PrintState& state) {
    static constexpr const char* kHri[] = {"none", "above", "below", "above and below"};
    switch (command.At(1)) {
    case 'w': return Format("module %d dots", state.barcodeModule);
    case 'h': return Format("height %d dots", state.barcodeHeight);
    case 'f': return Format("HRI font %s", FontName(state.hriFont));
    // Covers GS H, the remaining row that uses these words. The mask keeps the index within the
    // four names.
    default: return Format("HRI %s", kHri[state.hriPosition & 3]);
    }
}

std::string BarcodeWords(const Command&, const CommandEvent& event, const PrintState&) {
    // The system and data are shown even when the barcode could not be drawn, so that the refused
    // content can be checked.
    return Format("%s \"%s\"%s", BarcodeSystemName(event.barcodeSystem), event.data.c_str(),
                  event.drawable ? "" : " not drawn");
}

std::string SymbolWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    const SymbolKind kind = SymbolKind(event.barcodeSystem);
    // For GS ( k the barcodeSystem field carries a SymbolKind, and Count stands for none. This
    // return must come before the state is asked for the setup of that kind. The two bytes shown
    // read as 0 if the data is too short to hold them.
    if (kind == SymbolKind::Count) return Format("symbol cn=%02X fn=%02X", command.Data(0), command.Data(1));
    const SymbolSetup& symbol = state.Symbol(kind);
    const char* name = SymbolName(kind);
    switch (event.value) {
    case 0x41:
        // Function 0x41 means columns for PDF417 and the model for other symbols; 0x42 below
        // splits in the same way into rows and type. Both of the other readings come from the
        // model field.
        return Format("%s %s %d", name, kind == SymbolKind::Pdf417 ? "columns" : "model",
                      kind == SymbolKind::Pdf417 ? symbol.columns : symbol.model);
    case 0x42:
        return Format("%s %s %d", name, kind == SymbolKind::Pdf417 ? "rows" : "type",
                      kind == SymbolKind::Pdf417 ? symbol.rows : symbol.model);
    case 0x43: return Format("%s module %d dots", name, symbol.moduleSize);
    case 0x44: return Format("%s row height %d", name, symbol.rowHeight);
    case 0x45: return Format("%s error correction %d", name, symbol.errorLevel);
    case 0x46: return Format("%s %s", name, symbol.truncated ? "truncated" : "standard");
    case 0x50:
        // Counts the bytes held in the state, which can be fewer than were sent; the suffix tells
        // the two cases apart.
        return Format("%s store %zu bytes%s", name, symbol.data.size(), symbol.dataTooLong ? ", more not kept" : "");
    case 0x51: return Format("%s print", name);
    case 0x52: return Format("%s size information", name);
    default: return Format("%s fn=%02X", name, event.value);
    }
}

std::string BitImageWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    // A refused image leaves the event with another kind, and state.image may then still belong to
    // an earlier command. The column count is therefore read from the header, low byte first: 2C
    // 01 gives 0x2C + 256 = 300.
    if (event.kind != EventKind::BitImage)
        return Format("not drawn: mode %d, %u columns", command.N(), command.WordAt(3));
    return Format("mode %d %s", command.N(), ImageSize(state.image).c_str());
}

std::string RasterImageWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    if (event.kind != EventKind::RasterImage) {
        // Width in bytes stands at header bytes 4 and 5, height at 6 and 7 and the mode at 3. The
        // header is there even when the image data was too large to keep, so the size can still be
        // told.
        return Format("not drawn: %ux%u bytes mode %d", command.WordAt(4), command.WordAt(6), command.At(3));
    }
    return ImageSize(state.image);
}

std::string GraphicsWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    // The first two data bytes choose the function; with fewer there is nothing to name.
    if (command.DataSize() < 2) return "ignored: too short";
    switch (event.value) {
    case 0x70:
    case 0x71: {
        const char* what = event.value == 0x70 ? "store raster" : "store columns";
        if (event.kind == EventKind::RasterStore) return Format("%s %s", what, ImageSize(state.storedRaster).c_str());
        // The fields printed below fill the first ten data bytes. This test also keeps the
        // unsigned subtraction declared - 10 from wrapping round to a huge number.
        if (command.DataSize() < 10) return Format("%s: not drawn, too short", what);
        // Width and height are low byte first at data bytes 6 to 9, so 80 01 reads as 128 + 256 =
        // 384 dots. What remains after the ten bytes is the image itself.
        return Format("%s: not drawn (tone %02X scale %dx%d, %ux%u dots, %llu data bytes)", what, command.Data(2),
                      command.Data(3), command.Data(4), command.Data(6) | command.Data(7) << 8,
                      command.Data(8) | command.Data(9) << 8, (unsigned long long)(command.declared - 10));
    }
    // Some functions have two numbers that differ by 0x30, here 2 and 0x32; both must lead to the
    // same words.
    case 0x32:
    case 0x02: return "print stored raster";
    case 0x00:
    case 0x30: return "NV graphics capacity";
    case 0x03:
    case 0x33: return "NV graphics remaining";
    case 0x40: return "NV graphics key codes";
    case 0x41: return "delete all NV graphics";
    case 0x42: return "delete NV graphics";
    case 0x43:
    case 0x44: return "define NV graphics: not kept, there is no NV memory";
    case 0x45: return "stored logo printed: there is no NV memory";
    case 0x50: return "download graphics key codes";
    case 0x51: return "delete all download graphics";
    case 0x52: return "delete download graphics";
    case 0x53:
    case 0x54: return "define download graphics: not kept";
    case 0x55: return "download graphics printed: not kept";
    default: return Format("fn=%d", event.value);
    }
}

std::string DownloadedWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    // GS * is judged by whether the state now holds a downloaded image, GS / by whether its effect
    // made a raster image event. In the second case the image described is the one placed in
    // state.image for printing.
    if (command.At(1) == '*') {
        return state.downloaded.present ? Format("define %s", ImageSize(state.downloaded).c_str())
                                        : std::string("ignored: no image");
    }
    return event.kind == EventKind::RasterImage ? Format("print %s", ImageSize(state.image).c_str())
                                                : std::string("nothing to print");
}

std::string NvImageWords(const Command& command, const CommandEvent&, const PrintState&) {
    // The same header byte is a count of images in FS q and the number of one logo in FS p.
    if (command.At(1) == 'q') return Format("define %d NV images: not kept, there is no NV memory", command.N());
    return Format("stored logo %d printed: there is no NV memory", command.N());
}

std::string CharacterEncodingWords(const Command& command, const CommandEvent&, const PrintState& state) {
    // Only function 0x30 sets the encoding, so for others the state would describe an older
    // command. Empty data reads as fn=00.
    if (command.Data(0) != 0x30) return Format("fn=%02X", command.Data(0));
    return state.utf8 ? "UTF-8" : "one-byte code pages";
}

std::string SetupWords(const Command& command, const CommandEvent& event, const PrintState&) {
    // The query is tested first because its words come from event.value, while the other functions
    // are named from the first data byte.
    if (event.kind == EventKind::Query) return Format("customized setting %d", event.value);
    switch (command.Data(0)) {
    case 1: return "enter user setup";
    case 2: return "leave user setup";
    default: return Format("fn=%d", command.Data(0));
    }
}

std::string KanjiWords(const Command& command, const CommandEvent&, const PrintState& state) {
    static constexpr const char* kCodes[] = {"JIS", "Shift JIS", "Shift JIS-2004"};
    switch (command.At(1)) {
    case '&': return "two-byte characters on";
    case '.': return "two-byte characters off";
    // The index is not checked here, so the effect must keep kanjiCode between 0 and 2.
    case 'C': return Format("two-byte code system %s", kCodes[state.kanjiCode]);
    case '-': return Format("two-byte underline %d dots", state.kanjiUnderline);
    // Takes FS ! and FS W, which both show the whole set of two-byte print settings from the
    // state.
    default:
        return Format("two-byte characters%s%s%s", state.kanjiDoubleWidth ? " double-width" : "",
                      state.kanjiDoubleHeight ? " double-height" : "", state.kanjiUnderline ? " underline" : "");
    }
}

std::string ProcessIdWords(const Command& command, const CommandEvent& event, const PrintState&) {
    if (event.query == QueryKind::ProcessId) return Format("report process ID \"%s\"", event.data.c_str());
    // The cast is needed because uint64_t is not unsigned long long on every platform, and %llu
    // expects exactly that type.
    return Format("ignored fn=%02X m=%02X, %llu data bytes", command.Data(0), command.Data(1),
                  (unsigned long long)command.declared);
}

std::string InfoQueryWords(const Command&, const CommandEvent& event, const PrintState&) {
    const int n = event.value;
    if (event.query == QueryKind::PrinterId) {
        static constexpr const char* kIds[] = {"model", "type", "firmware version"};
        // Maps 1 to 3 and 49 to 51 onto the same three names: n=2 gives 1, and n=50 gives 49 % 48
        // = 1, both "type". It needs n of at least 1, as 0 would give a negative index; the effect
        // must set PrinterId only for numbers that fit.
        return Format("printer %s id", kIds[(n - 1) % 0x30 % 3]);
    }
    return (n >= 0x20 && n < 0x7F) ? Format("printer information '%c'", n) : Format("printer information %d", n);
}

std::string PaperStatusWords(const Command&, const CommandEvent& event, const PrintState&) {
    return Format("status n=%d", event.value);
}

std::string RealtimeStatusWords(const Command&, const CommandEvent& event, const PrintState&) {
    return Format("real-time status n=%d", event.value);
}

std::string RealtimeRequestWords(const Command&, const CommandEvent& event, const PrintState&) {
    // What the effect made of the request decides the words, not the function byte: marked text
    // first, then a pulse with its times, and the bare number for the rest.
    if (event.query == QueryKind::MarkedText) return "marked text";
    if (event.kind == EventKind::DrawerKick) {
        return Format("real-time pulse: connector %d on %u ms off %u ms", event.connector, event.onMillis,
                      event.offMillis);
    }
    return Format("real-time request fn=%d", event.value);
}

std::string PageWords(const Command& command, const CommandEvent& event, const PrintState& state) {
    // For ESC and GS commands the code byte selects, for FF and CAN the byte itself. The prefix is
    // lost in this, so GS W and GS T, which mean something else, must keep their own words and not
    // be pointed here.
    switch (command.At(0) == kEsc ? command.At(1) : command.At(0) == kGs ? command.At(1) : command.At(0)) {
    case 'W':
        return Format("print area x %d y %d, %dx%d dots", state.pageAreaX, state.pageAreaY, state.pageAreaWidth,
                      state.pageAreaHeight);
    case 'T': return Format("page direction %d", state.pageDirection);
    default: break;
    }
    // The area and direction above are described from the state whatever the event kind. All other
    // commands count only if their effect made a page event, whose value then holds the
    // PageAction.
    if (event.kind != EventKind::Page) return "no effect here";
    // Has no default, so a compiler that checks switches over an enum can report an action without
    // words. The empty string after it answers a value outside the enum.
    switch (PageAction(event.value)) {
    case PageAction::Enter: return "page mode";
    case PageAction::Leave: return "standard mode, the page dropped";
    case PageAction::Vertical:
        return event.relative ? Format("move down %+d dots", event.dots)
                              : Format("to %d dots from the top", event.dots);
    case PageAction::Print: return "print the page, standard mode";
    case PageAction::PrintKeep: return "print the page and keep it";
    case PageAction::Cancel: return "drop the page";
    }
    return "";
}

std::string SkippedWords(const Command& command, const CommandEvent&, const PrintState&) {
    // Counts the whole command with its header: GS ( A with a counted length of 2 is 5 + 2 = 7
    // bytes.
    return Format("skipped %llu bytes", (unsigned long long)command.length);
}

namespace {

// A text run as the listing shows it: printable ASCII, the rest as \xNN; a
// backslash, and a quote where the text stands in quotes, as well.
std::string ShownText(const std::string& data, size_t most, bool inQuotes) {
    std::string shown;
    // The limit counts bytes of input, not characters shown; a byte written as \xNN takes four
    // characters.
    for (size_t i = 0; i < data.size() && i < most; ++i) {
        // char may be signed, and a byte such as 0xE9 would then print as FFFFFFE9 instead of E9.
        const uint8_t c = uint8_t(data[i]);
        // Escaping the backslash itself keeps the result unambiguous: the four characters \x41 in
        // the data show as \x5Cx41 and cannot be mistaken for an escaped byte.
        if (c >= 0x20 && c < 0x7F && !(c == '"' && inQuotes) && c != '\\')
            shown.push_back(char(c));
        else
            shown += Format("\\x%02X", c);
    }
    return shown;
}

// The first bytes of an unknown or cut-short command, in hex.
std::string HeadBytes(const CommandEvent& event) {
    std::string bytes;
    for (uint8_t byte : event.head) bytes += Format(" %02X", byte);
    // The event keeps only the first bytes of a long command, and the dots mark that there were
    // more.
    if (event.length > event.head.size()) bytes += " ...";
    return bytes;
}

}  // namespace

// Escapes text for use inside a JSON string; the caller adds the quotes. The result is plain ASCII
// for any input.
std::string JsonText(std::string_view text) {
    std::string json;
    for (char character : text) {
        const uint8_t c = uint8_t(character);
        if (c == '"' || c == '\\') {
            json.push_back('\\');
            json.push_back(character);
        } else if (c < 0x20 || c >= 0x7F) {
            json += Format("\\u%04X", c);
        } else {
            json.push_back(character);
        }
    }
    return json;
}

std::string DescribeEventJson(const CommandEvent& event) {
    std::string words;
    if (event.kind == EventKind::Text) {
        // Shows the whole run, unlike the listing line. Quotes are left alone because JsonText
        // escapes them later, while a newline first becomes \x0A and then, with its backslash
        // doubled, \\x0A in the JSON.
        words = ShownText(event.data, event.data.size(), false);
    } else {
        words = event.detail;
        if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) words += ":" + HeadBytes(event);
    }
    return Format("{\"offset\":%llu,\"bytes\":%llu,\"name\":\"", (unsigned long long)event.offset,
                  (unsigned long long)event.length) +
           JsonText(event.name) + "\",\"words\":\"" + JsonText(words) + "\"}";
}

// Makes one listing line, such as "00000042 ESC a centre". The offset is padded to eight digits so
// that names line up; a larger offset widens the line and is not cut.
std::string DescribeEvent(const CommandEvent& event) {
    std::string line = Format("%08llu %s", (unsigned long long)event.offset, event.name.c_str());
    if (event.kind == EventKind::Text) {
        constexpr size_t kShown = 72;
        line += " \"" + ShownText(event.data, kShown, true);
        // The dots stand outside the closing quote, so they are not taken for printed text. The
        // byte count that follows is that of the full run.
        line += event.data.size() > kShown ? "\"..." : "\"";
        line += Format(" (%zu bytes)", event.data.size());
        return line;
    }
    // Commands without words, such as LF, end after the name with no trailing space.
    if (!event.detail.empty()) line += " " + event.detail;
    if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) {
        // The full length is added because the hex bytes may show just the start of the command.
        line += ":" + HeadBytes(event) + Format(" (%llu bytes)", (unsigned long long)event.length);
    }
    return line;
}

}  // namespace morvane::vp
