/*
 * Splits the printer's byte stream into text runs and commands and sends one event for each to the
 * sink. Feed may be called with pieces of any size, because the phase, header and counters live in
 * the object between calls. A command goes from its header bytes through the framing of its table
 * row to Complete, which runs the row's effect on the shared state and then emits the event.
 * Finish must be called at the end of the stream, or the last text and an unfinished command are
 * never reported.
 */
#include "virtualprinter/interpreter/CommandInterpreter.h"

#include <algorithm>

#include "virtualprinter/interpreter/Format.h"

namespace morvane::vp {
namespace {

// Bytes from 80 up count as text too, so code page characters and UTF-8 sequences stay inside a
// run.
bool IsText(uint8_t byte) { return byte >= 0x20; }

// FS q: images of 1 to 1023 x 1 to 288 bytes of 8 dots.
constexpr uint32_t kMaxNvImageWidth = 1023;
constexpr uint32_t kMaxNvImageHeight = 288;

}  // namespace

CCommandInterpreter::CCommandInterpreter(Sink eventSink) : sink(std::move(eventSink)) {}

void CCommandInterpreter::Feed(const uint8_t* bytes, size_t count) {
    if (bytes == nullptr) return;
    size_t i = 0;
    while (i < count) {
        if (phase == Phase::Data || (phase == Phase::NvImages && pieceLeft > 0)) {
            // Counted data moves in blocks; only the kept part is copied.
            uint64_t& left = phase == Phase::Data ? remaining : pieceLeft;
            const size_t take = size_t(std::min<uint64_t>(left, count - i));
            if (phase == Phase::Data) KeepData(bytes + i, take);
            for (size_t k = 0; k < take && head.size() < kMaxHeadBytes; ++k) head.push_back(bytes[i + k]);
            left -= take;
            offset += take;
            commandLength += take;
            i += take;
            if (left == 0 && phase == Phase::Data) Complete();
            if (left == 0 && phase == Phase::NvImages && piecesLeft == 0) Complete();
            continue;
        }
        // Equal control bytes in a row become one event, so a long stretch of them does not flood
        // the sink.
        if (phase == Phase::ControlRun) {
            size_t end = i;
            while (end < count && bytes[end] == runByte) ++end;
            for (size_t k = i; k < end && head.size() < kMaxHeadBytes; ++k) head.push_back(bytes[k]);
            offset += end - i;
            commandLength += end - i;
            i = end;
            // If the input ends here the run stays open, since the next Feed may continue it.
            if (i < count) CompleteUnknown("control byte");
            continue;
        }
        Step(bytes[i]);
        ++i;
    }
}

void CCommandInterpreter::Finish() {
    if (phase == Phase::Text) {
        FlushText();
        phase = Phase::Idle;
    }
    if (phase == Phase::ControlRun) CompleteUnknown("control byte");
    // Text and control runs are closed by now, so whatever phase is left means a command lacks
    // bytes.
    if (phase == Phase::Idle) return;
    CommandEvent event = NewEvent(EventKind::Truncated, "truncated");
    if (phase == Phase::Data) {
        event.detail = Format("command cut short: %llu more bytes were due", (unsigned long long)remaining);
    } else {
        event.detail = "command cut short at the end of the stream";
    }
    phase = Phase::Idle;
    Emit(event);
}

CommandEvent CCommandInterpreter::NewEvent(EventKind kind, const char* name) const {
    CommandEvent event;
    event.kind = kind;
    event.offset = commandStart;
    event.length = commandLength;
    event.name = name;
    return event;
}

void CCommandInterpreter::Emit(CommandEvent& event) {
    if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) event.head = head;
    if (sink) sink(event, state);
}

void CCommandInterpreter::FlushText() {
    if (text.empty()) return;
    CommandEvent event;
    event.kind = EventKind::Text;
    // The offset has already moved past the run: at offset 12 with 5 bytes of text, the run began
    // at 7.
    event.offset = offset - text.size();
    event.length = text.size();
    event.name = "text";
    event.data = std::move(text);
    text.clear();
    Emit(event);
}

void CCommandInterpreter::Step(uint8_t byte) {
    if (phase == Phase::Text) {
        // A full run is sent and the byte falls through to start the next one, so long text
        // arrives in several events and no byte is lost.
        if (IsText(byte) && text.size() < kMaxTextRun) {
            text.push_back(char(byte));
            ++offset;
            return;
        }
        FlushText();
        phase = Phase::Idle;
    }
    if (phase == Phase::Idle) return StartCommand(byte);
    ++offset;
    ++commandLength;
    if (head.size() < kMaxHeadBytes) head.push_back(byte);
    switch (phase) {
    case Phase::Header: return HeaderByte(byte);
    case Phase::UntilNul:
        if (byte == 0) return Complete();
        // Counts bytes beyond the kept ones as well, so the command can tell that some were
        // dropped.
        ++declared;
        if (data.size() < keep) data.push_back(byte);
        return;
    case Phase::UserChars: return UserCharsByte(byte);
    case Phase::NvImages: return NvImagesByte(byte);
    default: return;
    }
}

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
    header[0] = byte;
    headerLength = 1;
    data.clear();
    declared = 0;
    keep = 0;
    // These commands have no parameters. They must be looked up before the prefix test, which
    // would take other control bytes for a run.
    if (const CommandRow* single = FindSingleByteCommand(byte)) {
        row = single;
        return Complete();
    }
    if (!IsPrefix(byte)) {
        runByte = byte;
        phase = Phase::ControlRun;
        return;
    }
    phase = Phase::Header;
}

void CCommandInterpreter::HeaderByte(uint8_t byte) {
    header[headerLength++] = byte;
    if (headerLength == 2) {
        row = FindCommand(header[0], header[1]);
        if (row == nullptr) return CompleteUnknown("command");
        // Two bytes do not settle the row in such a family; the third byte picks the final row
        // below.
        if (SelectedBySub(*row)) return;
    } else if (headerLength == 3 && SelectedBySub(*row)) {
        row = FindCommand(header[0], header[1], header[2]);
        if (row == nullptr) return CompleteUnknown("parameter");
    }
    if (headerLength < row->size) return;
    const uint8_t* last = header.data() + headerLength;
    switch (row->framing) {
    case Framing::Fixed: return Complete();
    case Framing::UntilNul:
        keep = row->keep;
        phase = Phase::UntilNul;
        return;
    case Framing::Byte: return BeginData(uint64_t(last[-1]) * row->unit);
    // Low byte first: 2C 01 is 300, times the row's unit.
    case Framing::Word: return BeginData(uint64_t(last[-2] | last[-1] << 8) * row->unit);
    case Framing::Long:
        // The bytes are widened before shifting, or a high last byte would overflow an int.
        return BeginData(uint64_t(last[-4]) | uint64_t(last[-3]) << 8 | uint64_t(last[-2]) << 16 |
                         uint64_t(last[-1]) << 24);
    case Framing::Trailing: return BeginData(row->unit);
    case Framing::ByteProduct: return BeginData(uint64_t(last[-2]) * last[-1] * row->unit);
    case Framing::WordProduct:
        return BeginData(uint64_t(last[-4] | last[-3] << 8) * uint64_t(last[-2] | last[-1] << 8));
    case Framing::UserChars: {
        const uint8_t heightBytes = header[2], first = header[3], lastCode = header[4];
        if (heightBytes == 0 || heightBytes > kMaxGlyphHeightBytes || first > lastCode || first < kFirstUserChar ||
            lastCode > kLastUserChar) {
            return Complete();  // out of range: the effect ignores it
        }
        piecesLeft = uint32_t(lastCode - first + 1);
        // Zero means that the next byte is a character's width.
        pieceLeft = 0;
        keep = SIZE_MAX;
        phase = Phase::UserChars;
        return;
    }
    case Framing::NvImages:
        piecesLeft = header[2];
        pieceLeft = 0;
        pieceHeaderLength = 0;
        if (piecesLeft == 0) return Complete();
        phase = Phase::NvImages;
        return;
    }
}

void CCommandInterpreter::BeginData(uint64_t length) {
    declared = length;
    remaining = length;
    // A row marked `whole` keeps everything or nothing. With a limit of 4096, a length of 5000
    // keeps 0 bytes there and 4096 on other rows; the rest is still counted and skipped.
    keep = row->whole ? (length <= row->keep ? size_t(length) : 0) : size_t(std::min<uint64_t>(length, row->keep));
    if (length == 0) return Complete();
    phase = Phase::Data;
}

void CCommandInterpreter::KeepData(const uint8_t* bytes, size_t count) {
    // Also protects the subtraction below, which would wrap if data were larger than keep.
    if (data.size() >= keep) return;
    data.insert(data.end(), bytes, bytes + std::min(count, keep - data.size()));
}

// Each character: its width x, then x times the height in bytes.
void CCommandInterpreter::UserCharsByte(uint8_t byte) {
    ++declared;
    data.push_back(byte);
    if (pieceLeft == 0) {
        // Width 12 at height 3 makes 36 bytes due. Width 0 makes none, and the character ends with
        // its width byte.
        pieceLeft = uint64_t(byte) * header[2];
    } else {
        --pieceLeft;
    }
    if (pieceLeft > 0) return;
    if (--piecesLeft == 0) Complete();
}

// Each image: xL xH yL yH, then x * y * 8 bytes, which Feed skips in blocks.
void CCommandInterpreter::NvImagesByte(uint8_t byte) {
    pieceHeader[pieceHeaderLength++] = byte;
    if (pieceHeaderLength < pieceHeader.size()) return;
    pieceHeaderLength = 0;
    const uint32_t width = pieceHeader[0] | uint32_t(pieceHeader[1]) << 8;
    const uint32_t height = pieceHeader[2] | uint32_t(pieceHeader[3]) << 8;
    // A size out of range ends the command: what follows is read anew.
    if (width == 0 || width > kMaxNvImageWidth || height == 0 || height > kMaxNvImageHeight) return Complete();
    // At most 1023 * 288 * 8 = 2356992 bytes, which Feed passes over without keeping them.
    pieceLeft = uint64_t(width) * height * 8;
    // Counted down before the pixels arrive, so Feed knows the command is over when both counters
    // reach zero.
    --piecesLeft;
}

void CCommandInterpreter::CompleteUnknown(const char* why) {
    // No effect runs, so the print state stays as it was; the next byte starts afresh.
    phase = Phase::Idle;
    CommandEvent event = NewEvent(EventKind::Unknown, "unknown");
    event.detail = why;
    Emit(event);
}

void CCommandInterpreter::Complete() {
    phase = Phase::Idle;
    Command command;
    command.row = row;
    command.header = header.data();
    command.headerLength = headerLength;
    command.data = &data;
    command.declared = declared;
    command.length = commandLength;
    CommandEvent event = NewEvent(EventKind::ModeChange, "");
    event.name = CommandName(*row, headerLength >= 3 ? header[2] : 0);
    // The effect comes before the words, which describe the finished event and the state after the
    // change.
    row->effect(command, state, event);
    event.detail = row->words(command, event, state);
    Emit(event);
    // The print command empties the graphics buffer.
    if (event.kind == EventKind::RasterPrint) state.storedRaster = MonoImage{};
    // A large buffer goes back at once rather than wait for the next image.
    if (data.capacity() > kMaxSymbolBytes) data = std::vector<uint8_t>();
    // A buffer of ordinary size keeps its memory for the next command.
    data.clear();
}

}  // namespace morvane::vp
