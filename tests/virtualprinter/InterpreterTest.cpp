// The interpreter per command family: bytes in, events and state out, the
// same whether the stream comes whole or byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/interpreter/CommandInterpreter.h"
#include "virtualprinter/server/StreamPrinter.h"

namespace morvane::vp {
namespace {

using test::Concat;
using test::Events;
using test::Text;
using Bytes = std::vector<uint8_t>;

// One stream and the full list of lines it must decode to. Each expected line opens with the
// decimal offset of the command's first byte, so a command framed one byte too long or too short
// also shifts the offset of the next one.
struct EventCase {
    // Names the row in a failure message through SCOPED_TRACE; nothing is looked up by it.
    const char* family;
    Bytes stream;
    // Compared as a whole vector, so a missing, extra or reordered event fails the row just as a
    // wrong word does.
    std::vector<std::string> events;
};

const EventCase kEventCases[] = {
    {"library printer init",
     {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00},
     {"00000000 ESC S no effect here", "00000002 GS T drop the line buffer", "00000005 ESC a left",
      "00000008 ESC ! n=00 font A"}},
    {"print modes",
     {0x1B, 0x61, 0x01, 0x1B, 0x61, 0x32, 0x1B, 0x61, 0x07, 0x1B, 0x21, 0xB9, 0x1B, 0x4D, 0x31,
      0x1B, 0x45, 0x01, 0x1B, 0x2D, 0x02, 0x1D, 0x21, 0x11, 0x1D, 0x21, 0x90, 0x1C, 0x2E},
     {"00000000 ESC a centre", "00000003 ESC a right", "00000006 ESC a ignored n=7",
      "00000009 ESC ! n=B9 font B emphasised double-height double-width underline", "00000012 ESC M font B",
      "00000015 ESC E on", "00000018 ESC - 2 dots", "00000021 GS ! width x2 height x2", "00000024 GS ! ignored n=90",
      "00000027 FS . two-byte characters off"}},
    {"text and line feeds",
     Concat({Text("AB"), {0x0A}, Text("C\xE9"), {0x1B, 0x64, 0x03, 0x0D}}),
     {"00000000 text \"AB\" (2 bytes)", "00000002 LF", "00000003 text \"C\\xE9\" (2 bytes)", "00000005 ESC d 3 lines",
      "00000008 CR no effect here"}},
    {"user-defined characters",
     {0x1B, 0x26, 0x03, 0x20, 0x21, 0x01, 0xFF, 0xFF, 0xFF, 0x02, 0x80, 0x00, 0x01, 0x80, 0x00,
      0x01, 0x1B, 0x25, 0x01, 0x1B, 0x3F, 0x21, 0x1B, 0x25, 0x00, 0x1B, 0x26, 0x03, 0x7F, 0x7F},
     {"00000000 ESC & characters 20-21 of font A, 3 bytes a column", "00000016 ESC % user-defined characters on",
      "00000019 ESC ? character 21 of font A", "00000022 ESC % user-defined characters off",
      "00000025 ESC & ignored: y=3 c1=7F c2=7F out of range"}},
    {"raster graphics",
     {0x1D, 0x28, 0x4C, 0x0E, 0x00, 0x30, 0x70, 0x30, 0x02, 0x01, 0x31, 0x10, 0x00, 0x02, 0x00, 0xAA, 0xAA, 0x55,
      0x55, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x00, 0x1D, 0x28, 0x4C,
      0x02, 0x00, 0x30, 0x03, 0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x40, 0x4B, 0x43, 0x1D, 0x28, 0x4C, 0x05, 0x00,
      0x30, 0x41, 0x43, 0x4C, 0x52, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0xFF, 0x81},
     {"00000000 GS ( L store raster 16x2 dots scale 2x1", "00000019 GS ( L print stored raster",
      "00000026 GS ( L NV graphics capacity", "00000033 GS ( L NV graphics remaining",
      "00000040 GS ( L NV graphics key codes", "00000049 GS ( L delete all NV graphics",
      "00000059 GS v 0 8x2 dots scale 1x1"}},
    {"barcodes",
     Concat({{0x1D, 0x77, 0x02, 0x1D, 0x68, 0x3C, 0x1D, 0x66, 0x01, 0x1D, 0x48, 0x02, 0x1D, 0x6B, 0x04},
             Text("AB1"),
             {0x00, 0x1D, 0x6B, 0x45, 0x03},
             Text("X-Y"),
             {0x1D, 0x6B, 0x49, 0x02, 0x7B, 0x42, 0x1D, 0x6B, 0x04},
             Text("ab"),
             {0x00}}),
     {"00000000 GS w module 2 dots", "00000003 GS h height 60 dots", "00000006 GS f HRI font B",
      "00000009 GS H HRI below", "00000012 GS k CODE39 \"AB1\"", "00000019 GS k CODE39 \"X-Y\"",
      "00000026 GS k CODE128 \"{B\" not drawn", "00000032 GS k CODE39 \"ab\" not drawn"}},
    {"paper and drawer",
     {0x1D, 0x56, 0x41, 0x00, 0x1D, 0x56, 0x00, 0x1D, 0x56, 0x31, 0x1D, 0x56, 0x42, 0x10, 0x1B,
      0x70, 0x00, 0x64, 0x64, 0x1B, 0x70, 0x31, 0x19, 0x32, 0x1B, 0x70, 0x05, 0x01, 0x01},
     {"00000000 GS V partial cut after 0 dots", "00000004 GS V full cut after 0 dots",
      "00000007 GS V partial cut after 0 dots", "00000010 GS V partial cut after 16 dots",
      "00000014 ESC p connector 0 on 200 ms off 200 ms", "00000019 ESC p connector 1 on 50 ms off 100 ms",
      "00000024 ESC p ignored: connector m=5"}},
    {"queries",
     {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x03, 0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E, 0x1D, 0x49, 0x42,
      0x10, 0x14, 0x12, 0x00, 0x03, 0x10, 0x04, 0x01, 0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54},
     {"00000000 GS ( E customized setting 3", "00000007 GS ( E enter user setup",
      "00000015 GS I printer information 'B'", "00000018 DLE DC4 marked text", "00000023 DLE EOT real-time status n=1",
      "00000026 GS ( E leave user setup"}},
    {"families framed by the table: styles, layout, images, symbols, buzzer, ids",
     {0x1B, 0x42, 0x02, 0x03, 0x1B, 0x34, 0x01, 0x1B, 0x35, 0x1B, 0x28, 0x41, 0x02, 0x00, 0x30, 0x31, 0x1C, 0x28,
      0x41, 0x02, 0x00, 0x30, 0x31, 0x1C, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02, 0x1B, 0x74, 0x10, 0x1B, 0x52, 0x02,
      0x1D, 0x42, 0x01, 0x1B, 0x7B, 0x01, 0x1B, 0x56, 0x01, 0x1B, 0x20, 0x04, 0x1D, 0x4C, 0x20, 0x00, 0x1D, 0x57,
      0x00, 0x01, 0x1B, 0x24, 0x10, 0x00, 0x1B, 0x5C, 0xF6, 0xFF, 0x1B, 0x44, 0x04, 0x08, 0x00, 0x09, 0x1B, 0x4D,
      0x02, 0x1B, 0x2A, 0x21, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x1D, 0x38, 0x4C, 0x05, 0x00, 0x00, 0x00, 0x30, 0x45,
      0x20, 0x20, 0x01, 0x1D, 0x2A, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1D, 0x2F, 0x00,
      0x1C, 0x70, 0x01, 0x30, 0x1C, 0x71, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x05, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00,
      0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x61, 0x62, 0x63, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51,
      0x30, 0x1D, 0x49, 0x01, 0x1D, 0x49, 0x43, 0x1D, 0x56, 0x00, 0x1B, 0x69},
     {"00000000 ESC B buzzer: 2 beeps of 300 ms",
      "00000004 ESC 4 on",
      "00000007 ESC 5 off",
      "00000009 ESC ( A skipped 7 bytes: 1B 28 41 02 00 30 31 (7 bytes)",
      "00000016 FS ( A skipped 7 bytes: 1C 28 41 02 00 30 31 (7 bytes)",
      "00000023 FS ( C UTF-8",
      "00000030 ESC t code page 16 WPC1252",
      "00000033 ESC R international set Germany",
      "00000036 GS B on",
      "00000039 ESC { on",
      "00000042 ESC V 90 degrees clockwise",
      "00000045 ESC SP 4 dots right of each character",
      "00000048 GS L left margin 32 dots",
      "00000052 GS W print area 256 dots wide",
      "00000056 ESC $ to 16 dots from the left margin",
      "00000060 ESC \\ move -10 dots",
      "00000064 ESC D tab stops at 4 8",
      "00000069 HT next tab stop",
      "00000070 ESC M font C",
      "00000073 ESC * mode 33 1x24 dots scale 1x1",
      "00000081 GS 8 L stored logo printed: there is no NV memory",
      "00000093 GS * define 8x8 dots scale 1x1",
      "00000105 GS / print 8x8 dots scale 1x1",
      "00000108 FS p stored logo 1 printed: there is no NV memory",
      "00000112 FS q define 1 NV images: not kept, there is no NV memory",
      "00000127 GS ( k QR code module 5 dots",
      "00000135 GS ( k QR code model 2",
      "00000144 GS ( k QR code store 3 bytes",
      "00000155 GS ( k QR code print",
      "00000163 GS I printer model id",
      "00000166 GS I printer information 'C'",
      "00000169 GS V full cut after 0 dots",
      "00000172 ESC i full cut"}},
    {"unknown commands keep the stream in step",
     Concat({{0x1D, 0x28, 0x58, 0x03, 0x00, 0x41, 0x42, 0x43}, Text("OK"), {0x1B, 0x7F}, Text("Z"), {0x07}}),
     {"00000000 GS ( X skipped 8 bytes: 1D 28 58 03 00 41 42 43 (8 bytes)", "00000008 text \"OK\" (2 bytes)",
      "00000010 unknown command: 1B 7F (2 bytes)", "00000012 text \"Z\" (1 bytes)",
      "00000013 unknown control byte: 07 (1 bytes)"}},
    {"a run of one control byte is one event, however it is cut",
     Concat({Bytes(40, 0x00), Text("A"), {0x07, 0x07, 0x00}}),
     {"00000000 unknown control byte: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 ... (40 bytes)",
      "00000040 text \"A\" (1 bytes)", "00000041 unknown control byte: 07 07 (2 bytes)",
      "00000043 unknown control byte: 00 (1 bytes)"}},
    {"a raster store cut short",
     Concat({Text("A"), {0x1D, 0x28, 0x4C, 0x10, 0x00, 0x30}}),
     {"00000000 text \"A\" (1 bytes)",
      "00000001 truncated command cut short: 15 more bytes were due: 1D 28 4C 10 00 30 (6 bytes)"}},
    {"a barcode without its NUL",
     {0x1D, 0x6B, 0x04, 0x41, 0x42},
     {"00000000 truncated command cut short at the end of the stream: 1D 6B 04 41 42 (5 bytes)"}},
    {"a lone escape", {0x1B}, {"00000000 truncated command cut short at the end of the stream: 1B (1 bytes)"}},
};

// Past its bound the listing stops, and says how much of the stream it left out.
TEST(CommandInterpreter, ADecodeListingStopsAndSaysWhatItLeftOut) {
    // Line feeds suit this because each is an event of one byte, so the number of commands listed
    // equals the offset reached. A run of NULs would collapse into a single event and never reach
    // the bound.
    const std::string listing = DecodeStream(Bytes(300000, 0x0A));
    // 200000 listed commands plus the closing line that says what was left out.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 200001);
    // The listing ends in a newline, so the search for the previous one starts at size - 2, just
    // before it. Starting at the very end would find that final newline and leave an empty string.
    const std::string last = listing.substr(listing.rfind('\n', listing.size() - 2) + 1);
    EXPECT_EQ(last, "... listing stopped after 200000 commands: 100000 bytes from offset 200000 on not listed\n");
}

// decode --json: one object a command, any bytes made valid JSON, and the
// last object of a listing that stopped.
TEST(CommandInterpreter, ListingAsJsonObjects) {
    std::ostringstream listing;
    CStreamPrinter printer(nullptr, {.listing = &listing, .listingJson = true});
    // Twelve bytes that give five objects: ESC a at 0, five bytes of text at 3, the line feed at
    // 8, two NULs joined into one event at 9, and an ESC at 11 with nothing after it.
    printer.Feed(Concat({{0x1B, 0x61, 0x01}, Text("\"x\"\\"), {0xE9, 0x0A, 0x00, 0x00, 0x1B}}));
    // The lone ESC can only be called truncated once the stream is known to be over, so its object
    // depends on this call. The listing stayed under its bound, so no notListedFrom object
    // follows.
    printer.Finish(9);
    // The text is escaped twice: the description first turns the backslash into \x5C and the byte
    // E9 into \xE9, then JSON doubles those backslashes and escapes the quotes. The lone E9, which
    // is not valid UTF-8, therefore never reaches the output raw.
    EXPECT_EQ(listing.str(),
              "{\"offset\":0,\"bytes\":3,\"name\":\"ESC a\",\"words\":\"centre\"}\n"
              "{\"offset\":3,\"bytes\":5,\"name\":\"text\",\"words\":\"\\\"x\\\"\\\\x5C\\\\xE9\"}\n"
              "{\"offset\":8,\"bytes\":1,\"name\":\"LF\",\"words\":\"\"}\n"
              "{\"offset\":9,\"bytes\":2,\"name\":\"unknown\",\"words\":\"control byte: 00 00\"}\n"
              "{\"offset\":11,\"bytes\":1,\"name\":\"truncated\",\"words\":\"command cut short at the end of the "
              "stream: 1B\"}\n");
    std::ostringstream stopped;
    CStreamPrinter lines(nullptr, {.listing = &stopped, .listingJson = true});
    // Five commands past the bound of 200000, all in one Feed.
    lines.Feed(Bytes(200005, 0x0A));
    // Reaching the bound is already visible here, before Finish, so a caller can stop feeding
    // early.
    EXPECT_TRUE(lines.Done());
    // Without a total the printer cannot tell how much was left out, which the closing object
    // shows as a null notListedBytes rather than a number.
    lines.Finish(std::nullopt);
    // The closing object has no nested braces, so the last '{' in the output is where it begins.
    EXPECT_EQ(stopped.str().substr(stopped.str().rfind('{')), "{\"notListedFrom\":200000,\"notListedBytes\":null}\n");
}

TEST(CommandInterpreter, EventsPerFamilyAlsoByteByByte) {
    for (const EventCase& testCase : kEventCases) {
        SCOPED_TRACE(testCase.family);
        EXPECT_EQ(Events(testCase.stream), testCase.events);
        // In pieces of one byte each command is split at every place it can be, so prefixes,
        // lengths and arguments must survive from one Feed to the next, and offsets must count
        // from the start of the stream, not of the piece.
        EXPECT_EQ(Events(testCase.stream, 1), testCase.events);
    }
}

// A stream and a predicate on the PrintState it leaves behind. Only the state after the last byte
// is examined, so a row that cares about an intermediate value must end its stream there.
struct StateCase {
    const char* what;
    Bytes stream;
    std::function<bool(const PrintState&)> holds;
};

// Some rows rest on arithmetic. GS ! 0x23 has the nibbles 2 and 3, giving width 2 + 1 = 3 and
// height 3 + 1 = 4. The short raster store declares 11 bytes, ten of them parameters, which leaves
// one for a row of 16 dots that needs two, so nothing may be stored.
const StateCase kStateCases[] = {
    {"ESC ! sets font, emphasis, size and underline",
     {0x1B, 0x21, 0xB9},
     [](const PrintState& s) {
         // 0xB9 is 0x80 + 0x20 + 0x10 + 0x08 + 0x01: underline, double width, double height,
         // emphasis and font B, which is index 1.
         return s.font == 1 && s.emphasis && s.widthMultiplier == 2 && s.heightMultiplier == 2 && s.underline == 1;
     }},
    {"GS ! takes the nibbles as multipliers less one",
     {0x1D, 0x21, 0x23},
     [](const PrintState& s) { return s.widthMultiplier == 3 && s.heightMultiplier == 4; }},
    {"ESC @ brings the power-on state back",
     {0x1B, 0x21, 0xB9, 0x1B, 0x61, 0x01, 0x1B, 0x25, 0x01, 0x1D, 0x77, 0x05, 0x1B, 0x40},
     [](const PrintState& s) {
         // The stream changes each of these fields before ESC @ arrives, the module to 5 for one,
         // so the check cannot pass on values that were simply never touched.
         return s.font == 0 && !s.emphasis && s.justification == Justification::Left && !s.userCharsOn &&
                s.barcodeModule == 3;
     }},
    {"a glyph belongs to the font selected when it was defined",
     {0x1B, 0x4D, 0x01, 0x1B, 0x26, 0x03, 0x41, 0x41, 0x01, 0x12, 0x34, 0x56, 0x1B, 0x4D, 0x00},
     [](const PrintState& s) {
         // Glyphs are indexed by font, then by character code less 0x20, so 'A' (0x41) sits at
         // index 33.
         const UserGlyph& b = s.glyphs[1]['A' - 0x20];
         // ESC M 0 switches back to font 0 after the definition, which must stay with font 1.
         // Three bytes a column times a width of 1 gives the three column bytes.
         return !s.glyphs[0]['A' - 0x20].defined && b.defined && b.width == 1 &&
                b.columns == std::vector<uint8_t>{0x12, 0x34, 0x56};
     }},
    {"the raster store keeps size, scale and rows",
     {0x1D, 0x28, 0x4C, 0x0E, 0x00, 0x30, 0x70, 0x30, 0x02, 0x01, 0x31, 0x10, 0x00, 0x02, 0x00, 0xAA, 0xAA, 0x55, 0x55},
     [](const PrintState& s) {
         // Sixteen dots make two bytes a row, with the high bit leftmost. Row 0 is AA AA, so dot 0
         // is set and dot 1 clear; row 1 is 55 55, the reverse. The four dots checked would expose
         // a swapped bit order or a wrong row stride.
         const MonoImage& r = s.storedRaster;
         return r.present && r.width == 16 && r.height == 2 && r.scaleX == 2 && r.scaleY == 1 && r.Dot(0, 0) &&
                !r.Dot(1, 0) && !r.Dot(0, 1) && r.Dot(1, 1);
     }},
    {"printing the raster empties the graphics buffer",
     {0x1D, 0x28, 0x4C, 0x0B, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x08,
      0x00, 0x01, 0x00, 0xFF, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32},
     [](const PrintState& s) { return !s.storedRaster.present; }},
    {"a raster store whose data is short stores nothing",
     {0x1D, 0x28, 0x4C, 0x0B, 0x00, 0x30, 0x70, 0x30, 0x01, 0x01, 0x31, 0x10, 0x00, 0x01, 0x00, 0xFF},
     [](const PrintState& s) { return !s.storedRaster.present; }},
    {"barcode setup",
     {0x1D, 0x77, 0x02, 0x1D, 0x68, 0x3C, 0x1D, 0x66, 0x31, 0x1D, 0x48, 0x33, 0x1D, 0x77, 0x09},
     [](const PrintState& s) {
         // The digits 0x31 and 0x33 count as 1 and 3. The final GS w 9 is out of range and must
         // leave the module at the 2 set earlier.
         return s.barcodeModule == 2 && s.barcodeHeight == 60 && s.hriFont == 1 && s.hriPosition == 3;
     }},
};

TEST(CommandInterpreter, StatePerFamilyAlsoByteByByte) {
    for (const StateCase& testCase : kStateCases) {
        SCOPED_TRACE(testCase.what);
        // The first size feeds the stream in one piece, the second byte by byte.
        for (size_t chunk : {testCase.stream.size(), size_t(1)}) {
            // A fresh interpreter for each chunk size keeps state from the first pass out of the
            // second. No handler is given, as state must be tracked even when nobody listens for
            // events.
            CCommandInterpreter interpreter(nullptr);
            for (size_t at = 0; at < testCase.stream.size(); at += chunk)
                interpreter.Feed(testCase.stream.data() + at, std::min(chunk, testCase.stream.size() - at));
            // Finish is not called, so a complete command must take effect with its last byte and
            // not wait for the stream to end.
            EXPECT_TRUE(testCase.holds(interpreter.State())) << "chunk " << chunk;
        }
    }
}

TEST(CommandInterpreter, HugeDeclaredLengthsAreSkippedNotStored) {
    // GS v 0 declaring 65535 x 65535 bytes, then a megabyte of data: the
    // image is skipped and the stream ends inside it.
    Bytes stream = {0x1D, 0x76, 0x30, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // The header promises 65535 * 65535 = 4294836225 bytes. With 1048576 of them delivered,
    // 4293787649 remain, a count too large for a signed 32-bit integer.
    stream.resize(stream.size() + (1u << 20), 0xAA);
    const std::vector<std::string> events = Events(stream);
    // A single event also shows that none of the 0xAA data leaked out as text.
    ASSERT_EQ(events.size(), 1u);
    // rfind with position 0 tests for a prefix, so the dump of bytes that follows the count is
    // left open.
    EXPECT_EQ(events[0].rfind("00000000 truncated command cut short: 4293787649 more bytes were due", 0), 0u)
        << events[0];

    // A GS ( L of 65535 bytes followed by text: the text comes out whole.
    Bytes store = {0x1D, 0x28, 0x4C, 0xFF, 0xFF, 0x30, 0x70};
    // The declared 65535 bytes include the 0x30 0x70 already present, hence 65533 more. With the
    // five header bytes the command ends at offset 65540, where the text must begin.
    store.resize(store.size() + 65533, 0x55);
    // Pieces of 4096 bytes spread the command over 17 of them. The last holds its final four bytes
    // and then END, so the skip has to stop in the middle of a piece.
    const std::vector<std::string> after = Events(Concat({store, Text("END")}), 4096);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], "00065540 text \"END\" (3 bytes)");
}

// The fixed seed makes a failure repeatable. Prefixes are planted at every seventh byte, and as 7
// leaves 3 when divided by 4, the index i % 4 runs through 0, 3, 2, 1 and uses all four.
TEST(CommandInterpreter, AnyCuttingOfARandomStreamGivesTheSameEvents) {
    std::mt19937 random(20240611);
    Bytes stream(64 * 1024);
    for (uint8_t& byte : stream) byte = uint8_t(random());
    // Bias towards command prefixes so that many commands start.
    for (size_t i = 0; i < stream.size(); i += 7) stream[i] = std::array<uint8_t, 4>{0x1B, 0x1D, 0x10, 0x0A}[i % 4];
    // The uncut run is the reference. No expected events are written down, so this test checks
    // consistency between cuttings, while the table above checks meaning.
    const std::vector<std::string> whole = Events(stream);
    // The families that count their own length (ESC (, FS (, GS () skip
    // most of the noise, a few kilobytes each time.
    EXPECT_GT(whole.size(), 500u);
    EXPECT_EQ(Events(stream, 1), whole);
    // Since 13 and 7 share no factor, the cuts drift against the planted prefixes and fall at
    // every distance from them.
    EXPECT_EQ(Events(stream, 13), whole);
}

}  // namespace
}  // namespace morvane::vp
