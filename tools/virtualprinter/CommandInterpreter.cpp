/*
 * Splits a printer's byte stream into text runs and commands, reports them as events and keeps the
 * print state that the commands change. Feed hands bytes to Step, which acts on the current phase,
 * except for counted payloads, which Feed takes in blocks. DecideHeader works out how long a
 * command is, Complete updates the state and fills in the event, and Emit passes both to the sink.
 * Progress is kept in members, so a command may be split between Feed calls at any byte. Finish
 * has to follow the last Feed, to release waiting text and report an unfinished command.
 */
#include "CommandInterpreter.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace morvane::vp {

// What a finished command does, apart from its exact bytes, so that several sequences can share
// one case in Complete: ESC E and ESC G are both Emphasis, and ESC *, GS * and GS 8 L all end as
// SkipImage. Control stands for commands whose bytes are consumed without changing the print
// state.
enum class CCommandInterpreter::Op : uint8_t {
    Control,
    Initialize,
    LineStart,
    Justify,
    PrintMode,
    SelectFont,
    Emphasis,
    Underline,
    UserCharSet,
    CancelUserChar,
    FeedLines,
    FeedDots,
    DrawerKick,
    LineSpacingDefault,
    LineSpacing,
    CharSize,
    BarcodeModule,
    BarcodeHeight,
    HriFont,
    HriPosition,
    InfoQuery,
    PaperStatus,
    Cut,
    CutFull,
    CutPartial,
    RealtimeStatus,
    RealtimeRequest,
    GraphicsL,
    SetupE,
    ParenOther,
    RasterImage,
    SkipImage,
    BarcodeData,
    UserChars,
};

namespace {

using Op = CCommandInterpreter::Op;

constexpr uint8_t LF = 0x0A, ESC = 0x1B, GS = 0x1D, FS = 0x1C, DLE = 0x10;

// `length` counts the whole command with its prefix and code, so 2 means no parameters and the 5
// of ESC p means three. Too small a value would leave parameter bytes to be read as text or as new
// commands; one larger than the header array could never be reached.
struct FixedCommand {
    uint8_t prefix;
    uint8_t code;
    uint8_t length;
    Op op;
};

// Commands whose length the first two bytes fix.
constexpr FixedCommand kFixedCommands[] = {
    {ESC, '@', 2, Op::Initialize},
    {ESC, 'S', 2, Op::Control},
    {ESC, 'a', 3, Op::Justify},
    {ESC, '!', 3, Op::PrintMode},
    {ESC, 'M', 3, Op::SelectFont},
    {ESC, 'E', 3, Op::Emphasis},
    {ESC, 'G', 3, Op::Emphasis},
    {ESC, '-', 3, Op::Underline},
    {ESC, '%', 3, Op::UserCharSet},
    {ESC, '?', 3, Op::CancelUserChar},
    {ESC, 'd', 3, Op::FeedLines},
    {ESC, 'J', 3, Op::FeedDots},
    {ESC, 'p', 5, Op::DrawerKick},
    {ESC, '2', 2, Op::LineSpacingDefault},
    {ESC, '3', 3, Op::LineSpacing},
    {ESC, 'i', 2, Op::CutFull},
    {ESC, 'm', 2, Op::CutPartial},
    {ESC, 't', 3, Op::Control},
    {ESC, 'R', 3, Op::Control},
    {ESC, ' ', 3, Op::Control},
    {ESC, '$', 4, Op::Control},
    {ESC, '\\', 4, Op::Control},
    {ESC, '{', 3, Op::Control},
    {ESC, 'V', 3, Op::Control},
    {ESC, 'c', 4, Op::Control},
    {ESC, 'r', 3, Op::Control},
    {ESC, 'U', 3, Op::Control},
    {ESC, 'L', 2, Op::Control},
    {ESC, 'T', 3, Op::Control},
    {ESC, 'W', 10, Op::Control},
    {ESC, '=', 3, Op::Control},
    {ESC, 'e', 3, Op::Control},
    {ESC, 0x0C, 2, Op::Control},
    {GS, '!', 3, Op::CharSize},
    {GS, 'T', 3, Op::LineStart},
    {GS, 'w', 3, Op::BarcodeModule},
    {GS, 'h', 3, Op::BarcodeHeight},
    {GS, 'f', 3, Op::HriFont},
    {GS, 'H', 3, Op::HriPosition},
    {GS, 'I', 3, Op::InfoQuery},
    {GS, 'r', 3, Op::PaperStatus},
    {GS, 'a', 3, Op::Control},
    {GS, 'B', 3, Op::Control},
    {GS, 'b', 3, Op::Control},
    {GS, 'L', 4, Op::Control},
    {GS, 'W', 4, Op::Control},
    {GS, 'P', 4, Op::Control},
    {GS, '$', 4, Op::Control},
    {GS, '\\', 4, Op::Control},
    {GS, ':', 2, Op::Control},
    {GS, '/', 3, Op::Control},
    {FS, '.', 2, Op::Control},
    {FS, '&', 2, Op::Control},
    {FS, 'C', 3, Op::Control},
    {FS, '!', 3, Op::Control},
    {FS, '-', 3, Op::Control},
    {FS, 'S', 4, Op::Control},
    {FS, 'W', 3, Op::Control},
    {FS, 'p', 4, Op::Control},
    {DLE, 0x05, 3, Op::Control},
};

// Null means that the length depends on later bytes or that the command is unknown; DecideHeader
// tells the two apart.
const FixedCommand* FindFixed(uint8_t prefix, uint8_t code) {
    for (const FixedCommand& command : kFixedCommands) {
        if (command.prefix == prefix && command.code == code) return &command;
    }
    return nullptr;
}

// The result is cut at 159 characters. The arguments go straight to snprintf, so a std::string has
// to be passed through c_str() and each type must match its conversion.
std::string Format(const char* format, auto... values) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Everything from 0x20 up is text, including 0x7F and the bytes above it, so the meaning of a code
// page is left to whoever gets the event.
bool IsText(uint8_t byte) { return byte >= 0x20; }

// Lower-case letters and '*' are refused; CODE39 uses '*' as its start and stop mark, not as data.
bool IsCode39Char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || std::string_view(" $%+-./").find(c) != std::string_view::npos;
}

// Systems 0 to 6 belong to the NUL-ended form of GS k and 65 to 79 to the counted form: 73 is
// entry 8, CODE128. Numbers between the two ranges must not reach the arrays.
const char* BarcodeSystemName(int m) {
    static constexpr const char* kNames[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR"};
    static constexpr const char* kLengthNames[] = {"UPC-A", "UPC-E", "EAN13", "EAN8", "CODE39", "ITF", "CODABAR",
                                                   "CODE93", "CODE128", "GS1-128", "GS1 omni", "GS1 truncated",
                                                   "GS1 limited", "GS1 expanded", "CODE128 auto"};
    if (m >= 0 && m <= 6) return kNames[m];
    if (m >= 65 && m <= 79) return kLengthNames[m - 65];
    return "unknown";
}

// Builds the name shown in the listing from the first two bytes: ESC with 0x61 gives "ESC a", GS
// with 0x20 gives "GS SP", and a code with no printable form or name here falls back to hex, such
// as "ESC 07".
std::string CommandName(uint8_t prefix, uint8_t code) {
    const char* prefixName = prefix == ESC ? "ESC" : prefix == GS ? "GS" : prefix == FS ? "FS" : "DLE";
    switch (code) {
    case 0x04: return std::string(prefixName) + " EOT";
    case 0x05: return std::string(prefixName) + " ENQ";
    case 0x0C: return std::string(prefixName) + " FF";
    case 0x14: return std::string(prefixName) + " DC4";
    case 0x20: return std::string(prefixName) + " SP";
    default: break;
    }
    if (code > 0x20 && code < 0x7F) return std::string(prefixName) + " " + char(code);
    return Format("%s %02X", prefixName, code);
}

const char* FontName(int font) { return font == 0 ? "A" : "B"; }

}  // namespace

CCommandInterpreter::CCommandInterpreter(Sink eventSink) : sink(std::move(eventSink)) {}

// A call may end inside a command, and the next one carries on from the saved phase. Bytes outside
// a counted payload go one at a time through Step, which moves `offset` on by one for each.
void CCommandInterpreter::Feed(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr) return;
    size_t i = 0;
    while (i < count) {
        if (phase == Phase::Payload) {
            // Image data moves in blocks; only the kept part is copied.
            const size_t take = size_t(std::min<uint64_t>(payloadRemaining, count - i));
            // With 10000 bytes due and 4096 in this call, 4096 are taken and 5904 stay due.
            // `payload` stores at most payloadKeep bytes; the rest is counted and dropped, so
            // skipping a large picture takes no memory for its data.
            if (payload.size() < payloadKeep) {
                const size_t copy = std::min(take, payloadKeep - payload.size());
                payload.insert(payload.end(), bytes + i, bytes + i + copy);
            }
            for (size_t k = 0; k < take && head.size() < kMaxHeadBytes; ++k) head.push_back(bytes[i + k]);
            payloadRemaining -= take;
            offset += take;
            commandLength += take;
            i += take;
            if (payloadRemaining == 0) {
                phase = Phase::Idle;
                Complete(pendingOp);
            }
            continue;
        }
        Step(bytes[i]);
        ++i;
    }
}

// Text still being collected is complete as it stands and goes out as a normal text event. Any
// other open phase means that a command lacks bytes, which gives one Truncated event. A second
// call does nothing, since the phase is Idle by then.
void CCommandInterpreter::Finish() {
    if (phase == Phase::Text) {
        FlushText();
        phase = Phase::Idle;
    }
    if (phase == Phase::Idle) return;
    CommandEvent event = NewEvent(EventKind::Truncated, "truncated");
    if (phase == Phase::Payload) {
        event.detail = Format("command cut short: %llu more bytes were due", (unsigned long long)payloadRemaining);
    } else {
        event.detail = "command cut short at the end of the stream";
    }
    phase = Phase::Idle;
    Emit(event);
}

// The offset is that of the command's first byte, and the length counts the bytes consumed so far,
// which for a finished command is all of them. FlushText does not use this, because text runs
// leave commandStart and commandLength untouched.
CommandEvent CCommandInterpreter::NewEvent(EventKind kind, const char* name) const {
    CommandEvent event;
    event.kind = kind;
    event.offset = commandStart;
    event.length = commandLength;
    event.name = name;
    return event;
}

// The sink gets the state as it is after the command has changed it. The leading bytes are copied
// just for the two kinds whose bytes DescribeEvent prints.
void CCommandInterpreter::Emit(CommandEvent& event) {
    if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) event.head = head;
    if (sink) sink(event, state);
}

void CCommandInterpreter::KeepHead(uint8_t byte) {
    if (head.size() < kMaxHeadBytes) head.push_back(byte);
}

// The start of the run is worked back from its end: 5 bytes ending at offset 20 began at 15. The
// `clear` is needed because a moved-from string has no specified content, and the next run appends
// to it.
void CCommandInterpreter::FlushText() {
    if (text.empty()) return;
    CommandEvent event;
    event.kind = EventKind::Text;
    event.offset = offset - text.size();
    event.length = text.size();
    event.name = "text";
    event.data = std::move(text);
    text.clear();
    Emit(event);
}

void CCommandInterpreter::Step(uint8_t byte) {
    switch (phase) {
    case Phase::Text:
        // A run that reaches kMaxTextRun is flushed, and the byte at hand falls through to
        // StartCommand, which opens a new run with it. Long text therefore arrives as several
        // events with no byte lost.
        if (IsText(byte) && text.size() < kMaxTextRun) {
            text.push_back(char(byte));
            ++offset;
            return;
        }
        FlushText();
        phase = Phase::Idle;
        [[fallthrough]];
    case Phase::Idle:
        StartCommand(byte);
        return;
    case Phase::Header:
        ++offset;
        ++commandLength;
        KeepHead(byte);
        // The header array is full and still no length was decided; stopping here keeps the write
        // below inside the array.
        if (headerLength == header.size()) return CompleteUnknown("command");
        header[headerLength++] = byte;
        DecideHeader();
        return;
    case Phase::UntilNul:
        ++offset;
        ++commandLength;
        KeepHead(byte);
        // The NUL counts towards the command's length but is not stored as data. Bytes past
        // payloadKeep are counted and dropped, so the command still ends at its NUL however long
        // it is.
        if (byte == 0) {
            phase = Phase::Idle;
            Complete(pendingOp);
        } else if (payload.size() < payloadKeep) {
            payload.push_back(byte);
        }
        return;
    case Phase::UserChars:
        ++offset;
        ++commandLength;
        KeepHead(byte);
        UserCharByte(byte);
        return;
    case Phase::Payload:
        break;  // Feed handles payload bytes
    }
}

// Opens a text run, finishes a one-byte command on the spot or begins a header. commandStart is
// taken before `offset` moves on, so it points at the command byte itself, and commandLength
// starts at 1 to count that byte.
void CCommandInterpreter::StartCommand(uint8_t byte) {
    if (IsText(byte)) {
        phase = Phase::Text;
        text.push_back(char(byte));
        ++offset;
        return;
    }
    commandStart = offset;
    commandLength = 1;
    ++offset;
    head.assign(1, byte);
    switch (byte) {
    case LF: {
        CommandEvent event = NewEvent(EventKind::LineFeed, "LF");
        Emit(event);
        return;
    }
    case 0x0D: case 0x09: case 0x0C: case 0x18: {
        // Each view covers a whole string literal, so data() is NUL-terminated and can be passed
        // on as a C string.
        static constexpr std::string_view kNames[] = {"HT", "CR", "FF", "CAN"};
        const size_t index = byte == 0x09 ? 0 : byte == 0x0D ? 1 : byte == 0x0C ? 2 : 3;
        CommandEvent event = NewEvent(EventKind::Control, kNames[index].data());
        event.detail = "no effect here";
        Emit(event);
        return;
    }
    case ESC: case GS: case FS: case DLE:
        header[0] = byte;
        headerLength = 1;
        phase = Phase::Header;
        return;
    default:
        CompleteUnknown("control byte");
        return;
    }
}

// Waits for `length` data bytes, stores the first `keep` of them and then completes `op`. A length
// of zero has to complete here: in the Payload phase the command would wait for a further byte,
// and at the end of the stream Finish would call it truncated.
void CCommandInterpreter::BeginPayload(Op op, uint64_t length, size_t keep) {
    pendingOp = op;
    payload.clear();
    payloadKeep = keep;
    payloadRemaining = length;
    if (length == 0) {
        phase = Phase::Idle;
        Complete(op);
        return;
    }
    phase = Phase::Payload;
}

// Runs after each header byte that follows the prefix. Returning with the phase unchanged asks for
// another byte; the other paths leave the Header phase by completing the command or by choosing
// how its data is read. The fixed table is tried first, so an entry there hides any branch below
// for the same two bytes.
void CCommandInterpreter::DecideHeader() {
    const uint8_t prefix = header[0];
    if (headerLength < 2) return;
    const uint8_t code = header[1];
    if (const FixedCommand* fixed = FindFixed(prefix, code)) {
        if (headerLength < fixed->length) return;
        return CompleteNow(fixed->op);
    }
    auto need = [&](size_t length) { return headerLength < length; };
    // Two-byte parameters come low byte first: 40 01 is 0x0140, or 320. Both bytes must have
    // arrived, so each use follows a `need` test that covers them.
    auto word = [&](size_t at) { return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8; };
    if (prefix == ESC && code == '&') {
        if (need(5)) return;
        userChars = UserCharRun{};
        userChars.heightBytes = header[2];
        userChars.first = header[3];
        userChars.last = header[4];
        // The codes later index the glyph table, so the range is checked before any data is read.
        // A refused header ends the command after its five bytes, and the next byte starts a new
        // one.
        if (userChars.heightBytes == 0 || userChars.heightBytes > kMaxGlyphHeightBytes || userChars.first > userChars.last ||
            userChars.first < kFirstUserChar || userChars.last > kLastUserChar) {
            phase = Phase::Idle;
            CommandEvent event = NewEvent(EventKind::Control, "ESC &");
            event.detail = Format("ignored: y=%d c1=%02X c2=%02X out of range", header[2], header[3], header[4]);
            Emit(event);
            return;
        }
        userChars.code = userChars.first;
        phase = Phase::UserChars;
        return;
    }
    if (prefix == ESC && code == '*') {
        if (need(5)) return;
        const uint32_t columns = word(3);
        // Modes 0 and 1 send one byte a column, 32 and 33 send three, so 320 columns mean 320 or
        // 960 data bytes. Nothing is kept, but the count must be right or the rest of the picture
        // would be read as text and commands.
        const uint8_t m = header[2];
        if (m == 0 || m == 1) return BeginPayload(Op::SkipImage, columns, 0);
        if (m == 32 || m == 33) return BeginPayload(Op::SkipImage, uint64_t(columns) * 3, 0);
        return CompleteUnknown("bit image mode");
    }
    if (prefix == ESC && code == 'D') {
        // ESC D carries a list that ends with a NUL. Its values have no effect here, so none are
        // stored and just the end is looked for.
        pendingOp = Op::Control;
        payload.clear();
        payloadKeep = 0;
        phase = Phase::UntilNul;
        return;
    }
    if (prefix == GS && code == 'V') {
        if (need(3)) return;
        // The mode byte decides whether the command ends here: 0, 1, 48 and 49 do, while the other
        // accepted modes carry more bytes.
        const uint8_t m = header[2];
        if (m == 0 || m == 1 || m == 48 || m == 49) return CompleteNow(Op::Cut);
        if (m == 65 || m == 66 || m == 97 || m == 98) {
            if (need(4)) return;
            return CompleteNow(Op::Cut);
        }
        if (m == 103 || m == 104) {
            if (need(5)) return;
            return CompleteNow(Op::Cut);
        }
        return CompleteUnknown("cut mode");
    }
    if (prefix == GS && code == 'k') {
        if (need(3)) return;
        // GS k has two forms. Up to system 6 the data runs to a NUL; from 65 to 79 a length byte
        // comes first. 1D 6B 04 41 42 00 and 1D 6B 45 02 41 42 both carry "AB" as CODE39.
        const uint8_t m = header[2];
        if (m <= 6) {
            pendingOp = Op::BarcodeData;
            payload.clear();
            payloadKeep = kMaxBarcodeBytes;
            phase = Phase::UntilNul;
            return;
        }
        if (m >= 65 && m <= 79) {
            if (need(4)) return;
            return BeginPayload(Op::BarcodeData, header[3], kMaxBarcodeBytes);
        }
        return CompleteUnknown("barcode system");
    }
    if (prefix == GS && code == 'v') {
        if (need(3)) return;
        if (header[2] != '0') return CompleteUnknown("raster mode");
        if (need(8)) return;
        // 48 bytes a row and 100 rows make 4800 bytes. A picture above kMaxImageBytes is counted
        // through to its end but none of it is stored, and Complete then finds the sizes unequal
        // and reports it as not drawn.
        const uint64_t bytes = uint64_t(word(4)) * word(6);
        return BeginPayload(Op::RasterImage, bytes, bytes <= kMaxImageBytes ? size_t(bytes) : 0);
    }
    if (prefix == GS && code == '(') {
        if (need(5)) return;
        const uint32_t length = word(3);
        const uint8_t function = header[2];
        // The length covers everything after itself, so function codes end up in `payload`: at
        // index 1 for GS ( L and index 0 for GS ( E. All of it is kept, which the two-byte length
        // limits to 65535 bytes.
        const Op op = function == 'L' ? Op::GraphicsL : function == 'E' ? Op::SetupE : Op::ParenOther;
        return BeginPayload(op, length, length);
    }
    if (prefix == GS && code == '8') {
        if (need(3)) return;
        if (header[2] != 'L') return CompleteUnknown("extended command");
        if (need(7)) return;
        // This length has four bytes, low byte first: 00 00 01 00 gives 65536.
        const uint64_t length = uint64_t(word(3)) | uint64_t(word(5)) << 16;
        return BeginPayload(Op::SkipImage, length, 0);
    }
    if (prefix == GS && code == '*') {
        if (need(4)) return;
        // The parameters multiply: 4 and 6 announce 4 * 6 * 8 = 192 data bytes.
        return BeginPayload(Op::SkipImage, uint64_t(header[2]) * header[3] * 8, 0);
    }
    if (prefix == FS && code == '2') {
        if (need(4)) return;
        return BeginPayload(Op::Control, 72, 0);
    }
    if (prefix == DLE && code == 0x04) {
        if (need(3)) return;
        const uint8_t n = header[2];
        // Kinds 1 to 4 are answered as a query after three bytes. Kinds 7 and 8 take one more
        // byte, which has to be consumed here or it would start a command of its own.
        if (n >= 1 && n <= 4) return CompleteNow(Op::RealtimeStatus);
        if (n == 7 || n == 8) {
            if (need(4)) return;
            return CompleteNow(Op::Control);
        }
        return CompleteUnknown("status kind");
    }
    if (prefix == DLE && code == 0x14) {
        if (need(3)) return;
        const uint8_t function = header[2];
        size_t length = 0;
        // The lengths count from the prefix, so function 8 with its 10 has seven bytes after the
        // function code. For an unlisted function the length is not known, and the command ends at
        // three bytes.
        switch (function) {
        case 1: case 2: case 3: case 0x12: length = 5; break;
        case 7: length = 4; break;
        case 8: length = 10; break;
        default: return CompleteUnknown("real-time request");
        }
        if (need(length)) return;
        return CompleteNow(Op::RealtimeRequest);
    }
    CompleteUnknown("command");
}

void CCommandInterpreter::CompleteNow(Op op) {
    phase = Phase::Idle;
    Complete(op);
}

// Ends the command with the bytes read so far and does not guess at a length. What follows is read
// from the start again, so parameters of an unknown command can show up as text or as further
// commands in the listing.
void CCommandInterpreter::CompleteUnknown(const char* why) {
    phase = Phase::Idle;
    CommandEvent event = NewEvent(EventKind::Unknown, "unknown");
    event.detail = why;
    Emit(event);
}

// Takes one byte of ESC & data. Each character is a width byte followed by width * heightBytes
// column bytes: with 3 bytes a column and a width of 12, 36 bytes follow, and the byte after those
// is the width of the next character.
void CCommandInterpreter::UserCharByte(uint8_t byte) {
    UserCharRun& run = userChars;
    if (!run.haveWidth) {
        UserGlyph glyph;
        glyph.defined = true;
        glyph.width = byte;
        glyph.heightBytes = run.heightBytes;
        glyph.columns.reserve(size_t(byte) * run.heightBytes);
        run.glyphs.push_back(std::move(glyph));
        run.dataRemaining = size_t(byte) * run.heightBytes;
        run.haveWidth = true;
    } else {
        run.glyphs.back().columns.push_back(byte);
        --run.dataRemaining;
    }
    // A width of 0 leaves nothing to wait for, so that character is finished by its width byte
    // alone and keeps its place in the run.
    if (run.dataRemaining > 0) return;
    run.haveWidth = false;
    if (run.code < run.last) {
        ++run.code;
        return;
    }
    phase = Phase::Idle;
    Complete(Op::UserChars);
}

// Turns the collected header and payload into one event and applies it to the state. A case may
// read just the header bytes that its length guarantees, since nothing clears the places after
// them. An out-of-range setting leaves the state alone, and its detail either says so or shows the
// setting still in force.
void CCommandInterpreter::Complete(Op op) {
    // A two-byte command has no parameter; header[2] could then still hold a byte of an earlier
    // command, so 0 is used.
    const uint8_t n = headerLength >= 3 ? header[2] : 0;
    CommandEvent event = NewEvent(EventKind::ModeChange, "");
    event.name = headerLength >= 2 ? CommandName(header[0], header[1]) : "?";
    // Some parameters may be sent as a number or as its ASCII digit: 1 and 0x31 both give 1. The
    // digits go up to 9, so each use still checks its own range.
    auto digitOrValue = [](uint8_t value) { return value >= 0x30 && value <= 0x39 ? value - 0x30 : int(value); };
    switch (op) {
    case Op::Control:
        event.kind = EventKind::Control;
        event.detail = "no effect here";
        break;
    case Op::Initialize: {
        // The whole state is replaced, so user-defined glyphs and the stored raster go back to
        // their defaults together with the settings.
        PrintState fresh;
        state = fresh;
        event.kind = EventKind::Initialize;
        event.detail = "initialise";
        break;
    }
    case Op::LineStart:
        event.kind = EventKind::LineStart;
        event.value = (n == 1 || n == 49) ? 1 : 0;
        event.detail = event.value != 0 ? "print the line, back to its start" : "drop the line buffer";
        break;
    case Op::Justify: {
        const int value = digitOrValue(n);
        static constexpr const char* kNames[] = {"left", "centre", "right"};
        if (value <= 2) {
            state.justification = Justification(value);
            event.detail = kNames[value];
        } else {
            event.detail = Format("ignored n=%d", n);
        }
        break;
    }
    case Op::PrintMode:
        // One byte sets all five settings, and a clear bit turns its setting off. n=0x38 gives
        // font A, emphasised, double height and double width, with no underline. A larger size set
        // earlier by GS ! is replaced as well.
        state.font = n & 0x01;
        state.emphasis = (n & 0x08) != 0;
        state.heightMultiplier = (n & 0x10) ? 2 : 1;
        state.widthMultiplier = (n & 0x20) ? 2 : 1;
        state.underline = (n & 0x80) ? 1 : 0;
        event.detail = Format("n=%02X font %s%s%s%s%s", n, FontName(state.font), state.emphasis ? " emphasised" : "",
                              (n & 0x10) ? " double-height" : "", (n & 0x20) ? " double-width" : "",
                              state.underline ? " underline" : "");
        break;
    case Op::SelectFont: {
        const int value = digitOrValue(n);
        // The font is used as an index into state.glyphs and must stay 0 or 1.
        if (value <= 1) {
            state.font = value;
            event.detail = Format("font %s", FontName(value));
        } else {
            event.detail = Format("ignored n=%d", n);
        }
        break;
    }
    case Op::Emphasis:
        state.emphasis = (n & 1) != 0;
        event.detail = state.emphasis ? "on" : "off";
        break;
    case Op::Underline: {
        const int value = digitOrValue(n);
        if (value <= 2) state.underline = value;
        event.detail = Format("%d dots", state.underline);
        break;
    }
    case Op::UserCharSet:
        state.userCharsOn = (n & 1) != 0;
        event.detail = state.userCharsOn ? "user-defined characters on" : "user-defined characters off";
        break;
    case Op::CancelUserChar:
        event.kind = EventKind::CancelGlyph;
        // A code outside the user range would index outside the glyph table, so it changes
        // nothing; the event is still sent.
        if (n >= kFirstUserChar && n <= kLastUserChar) state.glyphs[state.font][n - kFirstUserChar] = UserGlyph{};
        event.value = n;
        event.detail = Format("character %02X of font %s", n, FontName(state.font));
        break;
    case Op::FeedLines:
        event.kind = EventKind::FeedLines;
        event.value = n;
        event.detail = Format("%d lines", n);
        break;
    case Op::FeedDots:
        event.kind = EventKind::FeedDots;
        event.value = n;
        event.detail = Format("%d dots", n);
        break;
    case Op::DrawerKick: {
        const uint8_t m = n;
        // Both times are sent in units of 2 ms, so 50 means 100 ms.
        event.onMillis = uint32_t(header[3]) * 2;
        event.offMillis = uint32_t(header[4]) * 2;
        // The lowest bit is the connector in the numeric and the ASCII form alike: 49 & 1 is 1.
        if (m == 0 || m == 1 || m == 48 || m == 49) {
            event.kind = EventKind::DrawerKick;
            event.connector = m & 1;
            event.detail = Format("connector %d on %u ms off %u ms", event.connector, event.onMillis, event.offMillis);
        } else {
            event.kind = EventKind::Control;
            event.detail = Format("ignored: connector m=%d", m);
        }
        break;
    }
    case Op::LineSpacingDefault:
        state.lineSpacing = kDefaultLineSpacing;
        event.detail = "default line spacing";
        break;
    case Op::LineSpacing:
        state.lineSpacing = n;
        event.detail = Format("%d dots", n);
        break;
    case Op::CharSize: {
        // The high four bits give the width and the low four the height, each one less than the
        // multiplier: 0x21 is width x3 and height x2. If either exceeds 8 the whole command is
        // ignored, so 0x80, with a width of 9, leaves the height alone too.
        const int width = (n >> 4) + 1;
        const int height = (n & 0x0F) + 1;
        if (width <= 8 && height <= 8) {
            state.widthMultiplier = width;
            state.heightMultiplier = height;
            event.detail = Format("width x%d height x%d", width, height);
        } else {
            event.detail = Format("ignored n=%02X", n);
        }
        break;
    }
    case Op::BarcodeModule:
        if (n >= 1 && n <= 6) state.barcodeModule = n;
        event.detail = Format("module %d dots", state.barcodeModule);
        break;
    case Op::BarcodeHeight:
        // Zero is refused, so the state keeps the last usable height, and the detail shows that
        // one.
        if (n >= 1) state.barcodeHeight = n;
        event.detail = Format("height %d dots", state.barcodeHeight);
        break;
    case Op::HriFont: {
        const int value = digitOrValue(n);
        if (value <= 1) state.hriFont = value;
        event.detail = Format("HRI font %s", FontName(state.hriFont));
        break;
    }
    case Op::HriPosition: {
        static constexpr const char* kNames[] = {"none", "above", "below", "above and below"};
        const int value = digitOrValue(n);
        // hriPosition indexes kNames just below, so a value above 3 must not be stored.
        if (value <= 3) state.hriPosition = value;
        event.detail = Format("HRI %s", kNames[state.hriPosition]);
        break;
    }
    case Op::InfoQuery:
        event.kind = EventKind::Query;
        event.query = QueryKind::PrinterInfo;
        event.value = n;
        event.detail = (n >= 0x20 && n < 0x7F) ? Format("printer information '%c'", n) : Format("printer information %d", n);
        break;
    case Op::PaperStatus:
        event.kind = EventKind::Query;
        event.query = QueryKind::PaperStatus;
        event.value = n;
        event.detail = Format("status n=%d", n);
        break;
    case Op::Cut: {
        event.kind = EventKind::Cut;
        event.name = "GS V";
        const uint8_t m = n;
        event.partialCut = !(m == 0 || m == 48 || m == 97 || m == 103);
        // header[3] is read just for the modes that wait for it; after a three-byte cut that place
        // may hold a byte of an earlier command.
        event.value = (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) ? header[3] : 0;
        event.detail = Format("%s cut after %d dots", event.partialCut ? "partial" : "full", event.value);
        break;
    }
    case Op::CutFull:
    case Op::CutPartial:
        event.kind = EventKind::Cut;
        event.partialCut = op == Op::CutPartial;
        event.detail = event.partialCut ? "partial cut" : "full cut";
        break;
    case Op::RealtimeStatus:
        event.kind = EventKind::Query;
        event.name = "DLE EOT";
        event.query = QueryKind::RealtimeStatus;
        event.value = n;
        event.detail = Format("real-time status n=%d", n);
        break;
    case Op::RealtimeRequest:
        event.name = "DLE DC4";
        if (n == 0x12 && header[3] == 0x00 && header[4] == 0x03) {
            event.kind = EventKind::Query;
            event.query = QueryKind::MarkedText;
            event.detail = "marked text";
        } else if (n == 1 && header[3] <= 1) {
            event.kind = EventKind::DrawerKick;
            event.connector = header[3];
            event.onMillis = event.offMillis = uint32_t(header[4]) * 100;
            event.detail = Format("real-time pulse: connector %d on %u ms off %u ms", event.connector, event.onMillis,
                                  event.offMillis);
        } else {
            event.kind = EventKind::Control;
            event.detail = Format("real-time request fn=%d", n);
        }
        break;
    case Op::GraphicsL: {
        event.name = "GS ( L";
        event.kind = EventKind::Control;
        // The function code is the second payload byte, so a shorter payload has none to read.
        if (payload.size() < 2) {
            event.detail = "ignored: too short";
            break;
        }
        const uint8_t function = payload[1];
        switch (function) {
        case 112: {
            event.detail = "store raster";
            if (payload.size() < 10) {
                event.detail += ": not drawn, too short";
                break;
            }
            const uint8_t tone = payload[2];
            const uint8_t scaleX = payload[3];
            const uint8_t scaleY = payload[4];
            const uint32_t width = payload[6] | uint32_t(payload[7]) << 8;
            const uint32_t height = payload[8] | uint32_t(payload[9]) << 8;
            // Rows are padded to whole bytes: 100 dots take 13 bytes, so 50 such rows need 650
            // bytes after the ten parameter bytes. Less data than that refuses the picture; extra
            // data is left out when the rows are copied.
            const size_t rowBytes = (width + 7) / 8;
            if (tone != 0x30 || scaleX < 1 || scaleX > 2 || scaleY < 1 || scaleY > 2 ||
                payload.size() - 10 < rowBytes * height) {
                event.detail += Format(": not drawn (tone %02X scale %dx%d, %ux%u dots, %zu data bytes)", tone, scaleX,
                                       scaleY, width, height, payload.size() - 10);
                break;
            }
            event.kind = EventKind::RasterStore;
            // Storing draws nothing yet. The raster waits in the state until function 50 sends its
            // print event, and another store before that replaces it.
            MonoImage& raster = state.storedRaster;
            raster.present = true;
            raster.width = width;
            raster.height = height;
            raster.scaleX = scaleX;
            raster.scaleY = scaleY;
            raster.rows.assign(payload.begin() + 10, payload.begin() + 10 + long(rowBytes * height));
            event.detail += Format(" %ux%u dots scale %dx%d", width, height, scaleX, scaleY);
            break;
        }
        case 50:
            event.kind = EventKind::RasterPrint;
            event.detail = "print stored raster";
            break;
        case 0:
            event.kind = EventKind::Query;
            event.query = QueryKind::NvCapacity;
            event.detail = "NV graphics capacity";
            break;
        case 3:
            event.kind = EventKind::Query;
            event.query = QueryKind::NvRemaining;
            event.detail = "NV graphics remaining";
            break;
        case 64:
            event.kind = EventKind::Query;
            event.query = QueryKind::NvKeyCodes;
            event.detail = "NV graphics key codes";
            break;
        case 65:
            event.detail = "delete all NV graphics";
            break;
        default:
            event.detail = Format("fn=%d", function);
            break;
        }
        break;
    }
    case Op::SetupE: {
        event.name = "GS ( E";
        event.kind = EventKind::Control;
        const uint8_t function = payload.empty() ? 0 : payload[0];
        // Without the byte that names the setting there is nothing to ask for, so function 6 alone
        // is reported as a plain control event.
        if (function == 6 && payload.size() >= 2) {
            event.kind = EventKind::Query;
            event.query = QueryKind::Setting;
            event.value = payload[1];
            event.detail = Format("customized setting %d", payload[1]);
        } else if (function == 1) {
            event.detail = "enter user setup";
        } else if (function == 2) {
            event.detail = "leave user setup";
        } else {
            event.detail = Format("fn=%d", function);
        }
        break;
    }
    case Op::ParenOther:
        // The length was given, so the data has been skipped whole and the stream is still in
        // step. The kind is Unknown so that the listing also shows the leading bytes.
        event.kind = EventKind::Unknown;
        event.name = Format("GS ( %c", (header[2] >= 0x21 && header[2] < 0x7F) ? header[2] : '?');
        event.detail = Format("skipped %llu bytes", (unsigned long long)commandLength);
        break;
    case Op::RasterImage: {
        event.name = "GS v 0";
        const uint32_t rowBytes = uint32_t(header[4]) | uint32_t(header[5]) << 8;
        const uint32_t rows = uint32_t(header[6]) | uint32_t(header[7]) << 8;
        const uint8_t m = header[3];
        // The size test also refuses pictures too large to store, whose payload was left empty.
        // The zero tests are separate because an empty payload does match a product of zero.
        if (payload.size() != uint64_t(rowBytes) * rows || rowBytes == 0 || rows == 0 ||
            !(m <= 3 || (m >= 48 && m <= 51))) {
            event.kind = EventKind::Control;
            event.detail = Format("not drawn: %ux%u bytes mode %d", rowBytes, rows, m);
            break;
        }
        event.kind = EventKind::RasterImage;
        MonoImage& image = state.image;
        image.present = true;
        // Eight dots to a byte: 48 bytes a row make 384 dots.
        image.width = rowBytes * 8;
        image.height = rows;
        // The digits '0' to '3' are 0x30 to 0x33, so their low two bits read the same as the plain
        // numbers 0 to 3. Bit 0 doubles the width and bit 1 the height; mode 3 or '3' doubles
        // both.
        image.scaleX = (m & 1) ? 2 : 1;
        image.scaleY = (m & 2) ? 2 : 1;
        image.rows = std::move(payload);
        // The rows were moved out to spare a copy, and this gives `payload` a known, empty content
        // again.
        payload.clear();
        event.detail = Format("%ux%u dots scale %dx%d", image.width, image.height, image.scaleX, image.scaleY);
        break;
    }
    case Op::SkipImage:
        event.kind = EventKind::Control;
        // Three commands share this case, so the name is worked out from the prefix and the second
        // byte.
        event.name = header[0] == ESC ? "ESC *" : header[1] == '8' ? "GS 8 L" : "GS *";
        event.detail = Format("not drawn, %llu bytes", (unsigned long long)commandLength);
        break;
    case Op::BarcodeData: {
        event.kind = EventKind::Barcode;
        event.name = "GS k";
        event.barcodeSystem = n;
        event.data.assign(payload.begin(), payload.end());
        // CODE39 is number 4 in the NUL-ended form and 69 in the counted form. Other systems are
        // reported with their data but are not marked drawable.
        const bool code39 = n == 4 || n == 69;
        const bool fits = commandLength <= kMaxBarcodeBytes + 5;
        // all_of is true for an empty range, so empty data needs a test of its own.
        event.drawable = code39 && fits && !event.data.empty() &&
                         std::all_of(event.data.begin(), event.data.end(), IsCode39Char);
        event.detail = Format("%s \"%s\"%s", BarcodeSystemName(n), event.data.c_str(), event.drawable ? "" : " not drawn");
        break;
    }
    case Op::UserChars: {
        event.kind = EventKind::DefineGlyphs;
        event.name = "ESC &";
        auto& glyphs = state.glyphs[state.font];
        for (size_t i = 0; i < userChars.glyphs.size(); ++i) {
            // One glyph was collected for each code from first to last, so glyph i belongs to code
            // first + i. DecideHeader has already checked both ends against the table. The glyphs
            // go to the font selected at this moment and replace earlier ones there.
            glyphs[userChars.first + i - kFirstUserChar] = std::move(userChars.glyphs[i]);
        }
        event.value = userChars.first;
        event.detail = Format("characters %02X-%02X of font %s, %d bytes a column", userChars.first, userChars.last,
                              FontName(state.font), userChars.heightBytes);
        userChars.glyphs.clear();
        break;
    }
    }
    // Marks the header as used up; anything that needs headerLength must come before this.
    headerLength = 0;
    // The sink has to run before the stored raster is emptied below, or a print command would
    // reach it with nothing to draw.
    Emit(event);
    // The print command empties the graphics buffer.
    if (event.kind == EventKind::RasterPrint) state.storedRaster = MonoImage{};
}

// Gives one line without a newline, starting with the offset padded to eight decimal digits: an
// ESC a with n=1 at offset 12 becomes "00000012 ESC a centre", and the text Hi at offset 0 becomes
// 00000000 text "Hi" (2 bytes).
std::string DescribeEvent(const CommandEvent& event) {
    std::string line = Format("%08llu %s", (unsigned long long)event.offset, event.name.c_str());
    if (event.kind == EventKind::Text) {
        constexpr size_t kShown = 72;
        line += " \"";
        for (size_t i = 0; i < event.data.size() && i < kShown; ++i) {
            const uint8_t c = uint8_t(event.data[i]);
            // Quotes and backslashes are written as hex too, so a quote inside the text cannot be
            // taken for the closing one. An escaped byte counts as one of the 72 shown but takes
            // four characters.
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') line.push_back(char(c));
            else line += Format("\\x%02X", c);
        }
        line += event.data.size() > kShown ? "\"..." : "\"";
        line += Format(" (%zu bytes)", event.data.size());
        return line;
    }
    if (!event.detail.empty()) line += " " + event.detail;
    if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) {
        line += ":";
        for (uint8_t byte : event.head) line += Format(" %02X", byte);
        // `head` stops at kMaxHeadBytes, so the dots tell that the command was longer than the
        // bytes listed; the count after them is the full length.
        if (event.length > event.head.size()) line += " ...";
        line += Format(" (%llu bytes)", (unsigned long long)event.length);
    }
    return line;
}

}  // namespace morvane::vp
