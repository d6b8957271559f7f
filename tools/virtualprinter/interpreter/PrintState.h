// What the printer remembers between commands, and what it reports for each
// command it reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::vp {

// Bounds that keep a hostile stream from taking unbounded memory.
constexpr size_t kMaxImageBytes = 1u << 20;  // a GS v 0 image kept for drawing
constexpr size_t kMaxBarcodeBytes = 255;     // barcode data kept
constexpr size_t kMaxSymbolBytes = 8192;     // 2D symbol data kept (a QR code holds at most 7089)
constexpr size_t kMaxSetupBytes = 64;        // parameters kept of a counted command that stores nothing
constexpr size_t kMaxTextRun = 512;          // text bytes per text event
constexpr size_t kMaxHeadBytes = 32;         // command bytes kept in an event
constexpr uint8_t kMaxGlyphHeightBytes = 8;  // user-defined characters up to 64 dots high
constexpr uint8_t kFirstUserChar = 0x20;
constexpr uint8_t kLastUserChar = 0x7E;
constexpr int kDefaultLineSpacing = 34;
constexpr size_t kMaxTabStops = 32;
constexpr int kFonts = 3;  // A, B and C
// Page mode: the print area, and its size before ESC W sets one (the whole
// printable width, this many dots high).
constexpr int kDefaultPageAreaHeight = 1662;

struct UserGlyph {
    bool defined = false;
    uint8_t width = 0;
    uint8_t heightBytes = 0;
    std::vector<uint8_t> columns;  // width x heightBytes, column after column, top byte first
};

// A monochrome picture, one byte per dot row group of 8: rows of
// (width + 7) / 8 bytes, the leftmost dot in bit 80.
struct MonoImage {
    bool present = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t scaleX = 1;
    uint8_t scaleY = 1;
    std::vector<uint8_t> rows;
    bool Dot(uint32_t x, uint32_t y) const {
        const size_t index = size_t(y) * ((width + 7) / 8) + x / 8;
        return index < rows.size() && (rows[index] & (0x80 >> (x % 8))) != 0;
    }
};

enum class Justification : uint8_t { Left, Centre, Right };

// The 2D symbols of GS ( k, by their cn.
enum class SymbolKind : uint8_t { Pdf417, QrCode, MaxiCode, DataBar, Composite, Aztec, DataMatrix, Count };

// The settings of a 2D symbol and the data stored for it. A value of 0
// means the printer's default.
struct SymbolSetup {
    int model = 0;        // QR: 1, 2 or 3 (micro); MaxiCode: mode 2 to 6; DataMatrix: 1 rectangle;
                          // GS1 DataBar: its type, 48 to 4D hex
    int moduleSize = 0;   // dots a module (PDF417: module width)
    int errorLevel = -1;  // QR 0-3 (L M Q H); PDF417 0-8; Aztec percent
    int columns = 0;      // PDF417
    int rows = 0;         // PDF417
    int rowHeight = 0;    // PDF417: times the module width
    bool truncated = false;
    bool stored = false;
    bool dataTooLong = false;
    std::string data;
};

struct PrintState {
    int font = 0;  // 0 font A, 1 font B, 2 font C
    bool emphasis = false;
    bool doubleStrike = false;
    bool italic = false;
    int underline = 0;  // dots
    int widthMultiplier = 1;
    int heightMultiplier = 1;
    Justification justification = Justification::Left;
    bool userCharsOn = false;
    int lineSpacing = kDefaultLineSpacing;
    int barcodeModule = 3;
    int barcodeHeight = 162;
    int hriPosition = 0;  // bit 0 above, bit 1 below
    int hriFont = 0;
    // Characters: the code page of bytes 80-FF (ESC t), the international
    // set of a few ASCII places (ESC R), UTF-8 instead of both (FS ( C).
    int codePage = 0;
    int internationalSet = 0;
    bool utf8 = false;
    // Two-byte characters (FS & on, FS . off) in the code system of the
    // model; a Japanese one takes FS C: 0 JIS, 1 Shift JIS, 2 Shift JIS-2004.
    bool kanji = false;
    int kanjiCode = 1;
    bool kanjiDoubleWidth = false;   // FS ! bit 2, or FS W
    bool kanjiDoubleHeight = false;  // FS ! bit 3, or FS W
    int kanjiUnderline = 0;          // FS ! bit 7 or FS -, dots
    bool reverse = false;
    bool upsideDown = false;
    bool rotated = false;    // 90 degrees clockwise
    int charSpacing = 0;     // dots right of each character, before the width multiplier
    int leftMargin = 0;      // dots
    int printAreaWidth = 0;  // dots from the left margin; 0: to the end of the line
    // Tab stops in characters; until ESC D is sent, one every 8 characters.
    bool defaultTabs = true;
    std::vector<uint8_t> tabStops;
    // Page mode (ESC L): lines gather in the print area of ESC W, laid out
    // in the direction of ESC T, until FF or ESC FF prints the area at once.
    bool pageMode = false;
    int pageAreaX = 0;
    int pageAreaY = 0;
    int pageAreaWidth = 0;  // 0: to the end of the printable line
    int pageAreaHeight = kDefaultPageAreaHeight;
    int pageDirection = 0;  // 0 left to right, 1 bottom to top, 2 right to left, 3 top to bottom
    std::array<SymbolSetup, size_t(SymbolKind::Count)> symbols{};
    // Real printers keep user-defined characters per font.
    std::array<std::array<UserGlyph, kLastUserChar - kFirstUserChar + 1>, kFonts> glyphs{};
    MonoImage storedRaster;  // GS ( L store, waiting for its print command
    MonoImage image;         // the image of the last image command
    MonoImage downloaded;    // GS *, printed by GS /
    const SymbolSetup& Symbol(SymbolKind kind) const { return symbols[size_t(kind)]; }
    SymbolSetup& Symbol(SymbolKind kind) { return symbols[size_t(kind)]; }
};

enum class EventKind : uint8_t {
    Text,
    LineFeed,
    FeedLines,  // value: lines
    FeedDots,   // value: dots
    Initialize,
    ModeChange,  // the state holds the new mode
    LineStart,   // value 0 drops the line buffer, 1 prints it
    DefineGlyphs,
    CancelGlyph,
    RasterStore,
    RasterPrint,
    RasterImage,  // GS v 0, GS /: the state's image, as a band of its own
    BitImage,     // ESC *: the state's image, in the line like a character
    Barcode,
    Symbol,    // GS ( k print: barcodeSystem is the SymbolKind
    Tab,       // HT
    Position,  // value: dots from the left margin, or from the print position when relative
    Cut,
    Page,  // value: the PageAction; a vertical move in page mode carries its dots in `dots`
    DrawerKick,
    Query,
    Control,  // known, nothing to draw (the note says what the paper misses)
    Unknown,
    Truncated,
};

enum class PageAction : uint8_t {
    Enter,      // ESC L
    Leave,      // ESC S: back to standard mode, the page dropped
    Vertical,   // GS $ (from the top of the area) or GS \ (relative)
    Print,      // FF: print the page and go back to standard mode
    PrintKeep,  // ESC FF: print the page and keep it
    Cancel,     // CAN: drop what the page holds
};

enum class QueryKind : uint8_t {
    None,
    Setting,      // value: setting number
    PrinterInfo,  // value: GS I id
    MarkedText,
    RealtimeStatus,  // value: n
    PaperStatus,     // GS r n
    NvCapacity,
    NvRemaining,
    NvKeyCodes,
    PrinterId,  // GS I 1/2/3: value the id
    ProcessId,  // GS ( H fn 30: data the four ID characters
};

struct CommandEvent {
    EventKind kind = EventKind::Unknown;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string name;           // "ESC a", "GS ( L", "text"
    std::string detail;         // parameters in words
    std::vector<uint8_t> head;  // the first bytes of the command (Unknown, Truncated)
    std::string data;           // text, or barcode data
    int value = 0;
    QueryKind query = QueryKind::None;
    // Barcode: system m and whether the printer draws it (CODE39 in its set).
    int barcodeSystem = 0;
    bool drawable = false;
    // Drawer kick.
    int connector = 0;
    uint32_t onMillis = 0;
    uint32_t offMillis = 0;
    bool partialCut = false;
    bool relative = false;
    int dots = 0;  // a page mode vertical move
    // An image that turns with the line in upside-down printing, as a
    // downloaded image does and a raster image does not.
    bool followsUpsideDown = false;
    // The command has an effect the page cannot show (a buzzer, a stored
    // logo): the page names it in its notes.
    bool notDrawn = false;
};

// "offset name detail", the line DecodeStream writes for an event.
std::string DescribeEvent(const CommandEvent& event);
// The same as one JSON object: {"offset":N,"bytes":N,"name":"...","words":"..."}.
std::string DescribeEventJson(const CommandEvent& event);
// Text as JSON string contents: quotes, backslashes, control bytes and bytes
// from 80 on escaped, so any bytes make valid JSON.
std::string JsonText(std::string_view text);

}  // namespace morvane::vp
