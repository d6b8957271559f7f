// The virtual printer's command interpreter on a stream cut into pieces whose
// sizes come from the input: the events and the state must come out as for
// the whole stream, the events must cover the stream byte for byte, and the
// heap it holds must not run ahead of what was fed. DecodeStream must list
// exactly the events.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/VpChecks.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/interpreter/PrintState.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace {

using namespace morvane::fuzz;
using morvane::vp::CCommandInterpreter;
using morvane::vp::CommandEvent;
using morvane::vp::EventKind;
using morvane::vp::MonoImage;
using morvane::vp::PrintState;
using morvane::vp::UserGlyph;

constexpr size_t kMaxChunkSizes = 15;
// What the interpreter may hold beyond the bytes fed: kept image and glyph
// data is copied from the stream, at most twice over while it moves between
// buffers, plus a small fixed part. Room reserved for a declared length that
// has not arrived (up to 64 KiB for a graphics command) breaks this.
constexpr size_t kFixedHeap = 16 * 1024;
constexpr size_t kHeapPerByteFed = 8;
// DecodeStream lists this many events, then says how many more there were.
constexpr size_t kMaxDecodedEvents = 200000;

// The state as it stands after an event, in the parts that are cheap to copy.
struct StateDigest {
    int font, underline, widthMultiplier, heightMultiplier, lineSpacing;
    int barcodeModule, barcodeHeight, hriPosition, hriFont;
    bool emphasis, userCharsOn, imagePresent, rasterPresent;
    uint8_t justification;
    size_t imageBytes, rasterBytes;

    bool operator==(const StateDigest&) const = default;
};

StateDigest Digest(const PrintState& state) {
    return {state.font,
            state.underline,
            state.widthMultiplier,
            state.heightMultiplier,
            state.lineSpacing,
            state.barcodeModule,
            state.barcodeHeight,
            state.hriPosition,
            state.hriFont,
            state.emphasis,
            state.userCharsOn,
            state.image.present,
            state.storedRaster.present,
            uint8_t(state.justification),
            state.image.rows.size(),
            state.storedRaster.rows.size()};
}

bool SameEvent(const CommandEvent& a, const CommandEvent& b) {
    return a.kind == b.kind && a.offset == b.offset && a.length == b.length && a.name == b.name &&
           a.detail == b.detail && a.head == b.head && a.data == b.data && a.value == b.value && a.query == b.query &&
           a.barcodeSystem == b.barcodeSystem && a.drawable == b.drawable && a.connector == b.connector &&
           a.onMillis == b.onMillis && a.offMillis == b.offMillis && a.partialCut == b.partialCut &&
           a.relative == b.relative && a.dots == b.dots && a.followsUpsideDown == b.followsUpsideDown;
}

bool SameImage(const MonoImage& a, const MonoImage& b) {
    return a.present == b.present && a.width == b.width && a.height == b.height && a.scaleX == b.scaleX &&
           a.scaleY == b.scaleY && a.rows == b.rows;
}

bool SameGlyph(const UserGlyph& a, const UserGlyph& b) {
    return a.defined == b.defined && a.width == b.width && a.heightBytes == b.heightBytes && a.columns == b.columns;
}

bool SameState(const PrintState& a, const PrintState& b) {
    if (!(Digest(a) == Digest(b)) || !SameImage(a.image, b.image) || !SameImage(a.storedRaster, b.storedRaster)) {
        return false;
    }
    for (size_t font = 0; font < a.glyphs.size(); ++font) {
        for (size_t code = 0; code < a.glyphs[font].size(); ++code) {
            if (!SameGlyph(a.glyphs[font][code], b.glyphs[font][code])) return false;
        }
    }
    return true;
}

// What holds for each event on its own, given the stream it came from.
void CheckEvent(const CommandEvent& event, const uint8_t* stream, size_t size) {
    VpRequire(event.length > 0 || event.kind == EventKind::Truncated, "an empty event");
    VpRequire(event.offset <= size && event.length <= size - event.offset, "an event beyond the stream");
    const uint8_t* at = stream + event.offset;
    if (event.kind == EventKind::Text) {
        VpRequire(event.data.size() == event.length && event.length <= morvane::vp::kMaxTextRun, "text run length");
        VpRequire(std::memcmp(event.data.data(), at, event.data.size()) == 0, "text other than the stream's");
        VpRequire(std::all_of(event.data.begin(), event.data.end(), [](char c) { return uint8_t(c) >= 0x20; }),
                  "a control byte in text");
    }
    if (event.kind == EventKind::Unknown || event.kind == EventKind::Truncated) {
        VpRequire(event.head.size() == std::min<uint64_t>(event.length, morvane::vp::kMaxHeadBytes), "head length");
        VpRequire(event.head.empty() || std::memcmp(event.head.data(), at, event.head.size()) == 0,
                  "head other than the stream's");
    } else {
        VpRequire(event.head.empty(), "a head on a known command");
    }
    if (event.kind == EventKind::Barcode)
        VpRequire(event.data.size() <= morvane::vp::kMaxBarcodeBytes, "barcode data kept");
    if (event.kind == EventKind::DrawerKick)
        VpRequire(event.connector == 0 || event.connector == 1, "drawer connector");
    VpRequire(!event.name.empty(), "an event without a name");
}

std::string Joined(const std::vector<CommandEvent>& events) {
    std::string lines;
    for (const CommandEvent& event : events) lines += morvane::vp::DescribeEvent(event) + "\n";
    return lines;
}

}  // namespace

// Input: a count of chunk sizes (low 4 bits; 0: byte by byte), the sizes
// (one byte each, 0 an empty feed), then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t position = 0;
    const size_t count = size > 0 ? std::min<size_t>(data[position++] & 0x0F, kMaxChunkSizes) : 0;
    std::vector<size_t> chunks;
    for (size_t i = 0; i < count && position < size; ++i) chunks.push_back(data[position++]);
    if (std::all_of(chunks.begin(), chunks.end(), [](size_t chunk) { return chunk == 0; })) chunks.push_back(1);
    const std::vector<uint8_t> stream(data + position, data + size);

    std::vector<CommandEvent> events;
    std::vector<StateDigest> digests;
    PrintState whole;
    {
        CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState& state) {
            events.push_back(event);
            digests.push_back(Digest(state));
        });
        interpreter.Feed(stream);
        interpreter.Finish();
        VpRequire(interpreter.BytesRead() == stream.size(), "bytes read whole");
        whole = interpreter.State();
    }
    uint64_t covered = 0;
    for (const CommandEvent& event : events) {
        VpRequire(event.offset == covered, "events with a gap or an overlap");
        CheckEvent(event, stream.data(), stream.size());
        covered += event.length;
    }
    VpRequire(covered == stream.size(), "events do not cover the stream");

    const size_t heapBefore = HeapInUse();
    size_t next = 0;
    {
        CCommandInterpreter interpreter([&](const CommandEvent& event, const PrintState& state) {
            VpRequire(next < events.size(), "more events in pieces than whole");
            VpRequire(SameEvent(event, events[next]), "an event differs in pieces");
            VpRequire(Digest(state) == digests[next], "the state after an event differs in pieces");
            ++next;
        });
        size_t at = 0;
        for (size_t i = 0; at < stream.size(); ++i) {
            const size_t take = std::min(chunks[i % chunks.size()], stream.size() - at);
            interpreter.Feed(stream.data() + at, take);
            at += take;
            VpRequire(interpreter.BytesRead() == at, "bytes read in pieces");
            if (heapBefore != 0) {
                VpRequire(HeapInUse() <= heapBefore + kFixedHeap + kHeapPerByteFed * at, "heap beyond the bytes fed");
            }
        }
        interpreter.Feed(nullptr, 0);
        interpreter.Finish();
        VpRequire(next == events.size(), "fewer events in pieces than whole");
        VpRequire(SameState(interpreter.State(), whole), "the state differs in pieces");
    }

    if (events.size() <= kMaxDecodedEvents) {
        VpRequire(morvane::vp::DecodeStream(stream) == Joined(events), "DecodeStream differs from the events");
    }
    return 0;
}
