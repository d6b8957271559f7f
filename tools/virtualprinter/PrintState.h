// What the printer remembers between commands, and what it reports for each
// command it reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane::vp {

// Bounds that keep a hostile stream from taking unbounded memory.
constexpr size_t kMaxImageBytes = 1u << 20;      // a GS v 0 image kept for drawing
constexpr size_t kMaxBarcodeBytes = 255;         // barcode data kept
constexpr size_t kMaxTextRun = 512;              // text bytes per text event
constexpr size_t kMaxHeadBytes = 32;             // command bytes kept in an event
constexpr uint8_t kMaxGlyphHeightBytes = 8;      // user-defined characters up to 64 dots high
constexpr uint8_t kFirstUserChar = 0x20;
constexpr uint8_t kLastUserChar = 0x7E;
constexpr int kDefaultLineSpacing = 34;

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

struct PrintState {
    int font = 0;  // 0 font A, 1 font B
    bool emphasis = false;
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
    // Real printers keep user-defined characters per font.
    std::array<std::array<UserGlyph, kLastUserChar - kFirstUserChar + 1>, 2> glyphs{};
    MonoImage storedRaster;  // GS ( L store, waiting for its print command
    MonoImage image;         // the last GS v 0 image
};

enum class EventKind : uint8_t {
    Text,
    LineFeed,
    FeedLines,     // value: lines
    FeedDots,      // value: dots
    Initialize,
    ModeChange,    // the state holds the new mode
    LineStart,     // value 0 drops the line buffer, 1 prints it
    DefineGlyphs,
    CancelGlyph,
    RasterStore,
    RasterPrint,
    RasterImage,   // GS v 0: the state's image
    Barcode,
    Cut,
    DrawerKick,
    Query,
    Control,       // known, nothing to draw
    Unknown,
    Truncated,
};

enum class QueryKind : uint8_t {
    None,
    Setting,         // value: setting number
    PrinterInfo,     // value: GS I id
    MarkedText,
    RealtimeStatus,  // value: n
    PaperStatus,     // GS r n
    NvCapacity,
    NvRemaining,
    NvKeyCodes,
};

struct CommandEvent {
    EventKind kind = EventKind::Unknown;
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string name;          // "ESC a", "GS ( L", "text"
    std::string detail;        // parameters in words
    std::vector<uint8_t> head;  // the first bytes of the command (Unknown, Truncated)
    std::string data;          // text, or barcode data
    int value = 0;
    QueryKind query = QueryKind::None;
    // Barcode: system m and whether the printer draws it (CODE39 in its set).
    int barcodeSystem = 0;
    bool drawable = false;
    // Drawer kick.
    int connector = 0;
    uint32_t onMillis = 0;
    uint32_t offMillis = 0;
    // Cut.
    bool partialCut = false;
};

// "offset name detail", the line DecodeStream writes for an event.
std::string DescribeEvent(const CommandEvent& event);

}  // namespace morvane::vp
