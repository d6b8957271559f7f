/*
 * Pins down the bytes, sizes and result codes of the graphics builder, and who owns the image
 * records it holds. Commands with an id run through the shared helpers; raster bands use a static
 * pair, where the size call comes first and fixes the buffer. The record tests hand malloc blocks
 * to two lists, which a failed build, Clear or the destructor releases, while a successful build
 * leaves them alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "commands/BuildCheck.h"
#include "commands/CZelNVGraphic.h"

namespace morvane {
namespace {

using testing::BuildFunction;
using testing::Bytes;

TEST(CZelNVGraphicTest, EveryGraphicsRow) {
    // The two bytes after 0x4C count what follows, low byte first: id 1 has 9 bytes, 5 of them up
    // to the end of the count, so 04 00. Rows with an empty list have a size but no bytes to
    // build.
    const testing::IdRow rows[] = {
        {1, 9, {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x40, 0x4B, 0x43}},
        {2, 10, {0x1D, 0x28, 0x4C, 0x05, 0x00, 0x30, 0x41, 0x43, 0x4C, 0x52}},
        {3, 9, {}},
        {4, 7, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x00}},
        {5, 7, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x03}},
        {6, 11, {}},
        {7, 17, {}},
        {10, 12, {}},
        {11, 10, {}},
    };
    CZelNVGraphic builder;
    for (const testing::IdRow& row : rows) {
        testing::ExpectIdRow(builder, &CZelNVGraphic::GetCommandSize, row);
    }
    for (int32_t id : {8, 9, 12, -1}) {
        testing::ExpectNoRow(builder, &CZelNVGraphic::GetCommandSize, id);
    }
    testing::ExpectRefused([&](uint8_t* b, uint32_t* s) { return builder.BuildCommand(0, b, s); }, 100, 1);
}

// Ownership of the block passes to the builder once the record is pushed, so a test must not free
// it.
GraphicDataRecord MallocRecord(const Bytes& bytes) {
    // malloc(0) may return null, so an empty record still asks for one byte.
    auto* data = static_cast<uint8_t*>(std::malloc(bytes.size() == 0 ? 1 : bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    return GraphicDataRecord{static_cast<int32_t>(bytes.size()), data};
}

// Puts records in both lists, with a null one among them so that releasing has to cope with it.
void Fill(CZelNVGraphic& builder) {
    builder.FirstRecords().push_back(MallocRecord({1, 2, 3}));
    builder.FirstRecords().push_back(GraphicDataRecord{0, nullptr});
    builder.SecondRecords().push_back(MallocRecord({4, 5}));
}

// Records left after a test are released by the destructor; ASan reports a leak otherwise.
TEST(CZelNVGraphicTest, EveryFailedBuildEmptiesTheLists) {
    struct Case {
        const char* name;
        int32_t commandId;
        bool nullBuffer;
        bool nullSize;
        uint32_t capacity;
        int32_t expected;
    };
    // The short case offers 9 bytes for id 2, which needs 10. Ids 3 and 8 both give 4, one having
    // a size without bytes and the other no row at all.
    const Case cases[] = {
        {"id 0", 0, false, false, 100, 1},
        {"null buffer", 1, true, false, 100, 1},
        {"null size", 1, false, true, 100, 1},
        {"short", 2, false, false, 9, 3},
        {"row without bytes", 3, false, false, 100, 4},
        {"no row", 8, false, false, 100, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZelNVGraphic builder;
        Fill(builder);
        // The lists must be emptied without giving up their storage, so the capacity is noted
        // before the build.
        const std::size_t reserved = builder.FirstRecords().capacity();
        Bytes buffer(c.capacity, testing::kGuard);
        uint32_t size = c.capacity;
        EXPECT_EQ(
            builder.BuildCommand(c.commandId, c.nullBuffer ? nullptr : buffer.data(), c.nullSize ? nullptr : &size),
            c.expected);
        EXPECT_TRUE(builder.FirstRecords().empty());
        EXPECT_TRUE(builder.SecondRecords().empty());
        EXPECT_EQ(builder.FirstRecords().capacity(), reserved);
        EXPECT_EQ(builder.ClearedValue(), 0);
        EXPECT_EQ(size, c.capacity);
        EXPECT_EQ(buffer, Bytes(c.capacity, testing::kGuard));
    }
}

// The blocks are read after the build as well as counted; had they been released, ASan would
// report the access.
TEST(CZelNVGraphicTest, SuccessfulBuildKeepsTheLists) {
    CZelNVGraphic builder;
    Fill(builder);
    uint8_t buffer[10] = {};
    uint32_t size = sizeof buffer;
    ASSERT_EQ(builder.BuildCommand(2, buffer, &size), 0);
    ASSERT_EQ(builder.FirstRecords().size(), 2u);
    ASSERT_EQ(builder.SecondRecords().size(), 1u);
    EXPECT_EQ(builder.FirstRecords()[0].data[2], 3);
    EXPECT_EQ(builder.SecondRecords()[0].data[1], 5);
}

TEST(CZelNVGraphicTest, ClearReleasesAndEmpties) {
    CZelNVGraphic builder;
    EXPECT_EQ(builder.ClearedValue(), 0);
    builder.Clear();  // empty lists: nothing to release
    EXPECT_TRUE(builder.FirstRecords().empty());
    Fill(builder);
    builder.Clear();
    EXPECT_TRUE(builder.FirstRecords().empty());
    EXPECT_TRUE(builder.SecondRecords().empty());
    EXPECT_EQ(builder.ClearedValue(), 0);
    Fill(builder);  // left for the destructor
}

// In these rows 0x10 becomes 0x30 when the next byte is 0x04, 0x05 or 0x14. In 10 10 05 the first
// 0x10 stays and the second changes; a 0x10 at the end has no partner and stays.
TEST(CZelNVGraphicTest, ReplaceDlePairs) {
    struct Case {
        Bytes before;
        Bytes after;
    };
    const Case cases[] = {
        {{0x10, 0x04, 0x41}, {0x30, 0x04, 0x41}},
        {{0x10, 0x10, 0x05}, {0x10, 0x30, 0x05}},
        {{0x41, 0x10, 0x14, 0x10}, {0x41, 0x30, 0x14, 0x10}},
        {{0x10, 0x06}, {0x10, 0x06}},
        {{0x10, 0x41}, {0x10, 0x41}},
        {{0x10}, {0x10}},
        {{0x10, 0x05, 0x10, 0x14}, {0x30, 0x05, 0x30, 0x14}},
        {{0x04, 0x10}, {0x04, 0x10}},
    };
    for (const Case& c : cases) {
        CZelNVGraphic builder;
        builder.FirstRecords().push_back(MallocRecord(c.before));
        builder.ReplaceDlePairs(builder.FirstRecords().begin());
        const GraphicDataRecord& record = builder.FirstRecords()[0];
        EXPECT_EQ(Bytes(record.data, record.data + record.length), c.after);
    }
}

// The list entries share their blocks with the local records, which therefore show the edited
// bytes. With length 3, index 0 changes but index 2 stays, its partner at index 3 being out of
// range.
TEST(CZelNVGraphicTest, ReplaceDlePairsHonoursTheLength) {
    CZelNVGraphic builder;
    GraphicDataRecord shortened = MallocRecord({0x10, 0x04, 0x10, 0x04});
    shortened.length = 3;  // the last pair lies across the end
    builder.FirstRecords().push_back(shortened);
    GraphicDataRecord negative = MallocRecord({0x10, 0x04});
    negative.length = -2;
    builder.FirstRecords().push_back(negative);
    // Null data must be passed over even though the length claims 4 bytes.
    builder.FirstRecords().push_back(GraphicDataRecord{4, nullptr});
    for (auto it = builder.FirstRecords().begin(); it != builder.FirstRecords().end(); ++it) {
        builder.ReplaceDlePairs(it);
    }
    EXPECT_EQ(Bytes(shortened.data, shortened.data + 4), (Bytes{0x30, 0x04, 0x10, 0x04}));
    EXPECT_EQ(Bytes(negative.data, negative.data + 2), (Bytes{0x10, 0x04}));
}

// Expected figures for one width: half the dots rounded down, a row of that many bits rounded up
// to bytes, and 32 rows plus 22 fixed bytes. For 378 that is 189, 24 and 32 * 24 + 22 = 790. The
// length field is the size less 12, here 778 or 0x030A, and the width field is the half, both low
// byte first.
struct BandCase {
    int32_t widthDots;
    uint32_t half;
    uint32_t rowBytes;
    uint32_t size;
    Bytes lengthField;  // pL pH
    Bytes widthField;   // xL xH
};

// Checks the band in three pieces: 15 header bytes, 32 rows and a 7-byte closing command, header
// and closing making up the 22 in the size. A size mismatch returns early, since the offsets below
// depend on it.
void ExpectBand(const BandCase& c) {
    SCOPED_TRACE(::testing::Message() << "width " << c.widthDots);
    ASSERT_EQ(CZelNVGraphic::GetRasterBandSize(c.widthDots), c.size);
    ASSERT_EQ(c.size, 32 * c.rowBytes + 22);
    const BuildFunction band = [&](uint8_t* buffer, uint32_t* size) {
        return CZelNVGraphic::BuildRasterBand(buffer, size, c.widthDots);
    };
    const testing::BuildRun run = testing::RunBuild(band, c.size);
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.size, c.size);
    const Bytes& b = run.buffer;
    const Bytes head = {0x1D, 0x28, 0x4C, c.lengthField[0], c.lengthField[1], 0x30, 0x70, 0x30,
                        0x02, 0x02, 0x31, c.widthField[0],  c.widthField[1],  0x20, 0x00};
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 15), head);
    for (uint32_t row = 0; row < 32; ++row) {
        const uint8_t fill = row % 2 == 0 ? 0xAA : 0x55;
        const auto first = b.begin() + 15 + row * c.rowBytes;
        EXPECT_EQ(Bytes(first, first + c.rowBytes), Bytes(c.rowBytes, fill)) << "row " << row;
    }
    const auto tail = b.begin() + 15 + 32 * c.rowBytes;
    EXPECT_EQ(Bytes(tail, tail + 7), (Bytes{0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32}));
    EXPECT_TRUE(testing::GuardFrom(run, c.size));

    testing::ExpectRefused(band, c.size - 1, 3);
    testing::ExpectNullsRefused(band);
}

TEST(CZelNVGraphicTest, RasterBands) {
    const BandCase cases[] = {
        {378, 189, 24, 790, {0x0A, 0x03}, {0xBD, 0x00}},
        {420, 210, 27, 886, {0x6A, 0x03}, {0xD2, 0x00}},
        {546, 273, 35, 1142, {0x6A, 0x04}, {0x11, 0x01}},
        {576, 288, 36, 1174, {0x8A, 0x04}, {0x20, 0x01}},
        {640, 320, 40, 1302, {0x0A, 0x05}, {0x40, 0x01}},
        {377, 188, 24, 790, {0x0A, 0x03}, {0xBC, 0x00}},
        {16, 8, 1, 54, {0x2A, 0x00}, {0x08, 0x00}},
        {18, 9, 2, 86, {0x4A, 0x00}, {0x09, 0x00}},
        {0, 0, 0, 22, {0x0A, 0x00}, {0x00, 0x00}},
        {1, 0, 0, 22, {0x0A, 0x00}, {0x00, 0x00}},
        // Negative widths are treated as 0.
        {-1, 0, 0, 22, {0x0A, 0x00}, {0x00, 0x00}},
        {-640, 0, 0, 22, {0x0A, 0x00}, {0x00, 0x00}},
        // The widest band whose length still fits 16 bits.
        {32753, 16376, 2047, 65526, {0xEA, 0xFF}, {0xF8, 0x3F}},
    };
    for (const BandCase& c : cases) {
        ExpectBand(c);
    }
}

TEST(CZelNVGraphicTest, BandOf576MatchesItsLayout) {
    const testing::BuildRun run = testing::RunBuild(
        [](uint8_t* buffer, uint32_t* size) { return CZelNVGraphic::BuildRasterBand(buffer, size, 576); }, 1174);
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.size, 1174u);
    const Bytes start = {0x1D, 0x28, 0x4C, 0x8A, 0x04, 0x30, 0x70, 0x30,
                         0x02, 0x02, 0x31, 0x20, 0x01, 0x20, 0x00, 0xAA};
    EXPECT_EQ(Bytes(run.buffer.begin(), run.buffer.begin() + 16), start);
    // Row 0 takes offsets 15 to 50 and row 1 offsets 51 to 86; 32 rows of 36 bytes end at 15 +
    // 1152 = 1167, where the closing command starts.
    EXPECT_EQ(Bytes(run.buffer.begin() + 15, run.buffer.begin() + 51), Bytes(36, 0xAA));
    EXPECT_EQ(Bytes(run.buffer.begin() + 51, run.buffer.begin() + 87), Bytes(36, 0x55));
    EXPECT_EQ(Bytes(run.buffer.begin() + 1167, run.buffer.begin() + 1174),
              (Bytes{0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32}));
}

// Width 32754 gives rows of 2048 bytes and a length of 65546, past the 65535 that two bytes can
// hold. INT32_MAX would need 134217728 bytes a row, and 32 times that is exactly 2^32, which would
// wrap to 0 and leave 22.
TEST(CZelNVGraphicTest, BandTooWideForTheLengthFieldIsUnsupported) {
    for (int32_t width : {32754, 40000}) {
        SCOPED_TRACE(width);
        const uint32_t need = CZelNVGraphic::GetRasterBandSize(width);
        EXPECT_EQ(need, 32 * ((uint32_t(width) / 2 + 7) / 8) + 22);
        const BuildFunction band = [&](uint8_t* b, uint32_t* s) { return CZelNVGraphic::BuildRasterBand(b, s, width); };
        // The capacity test comes before the width limit: an exact buffer gives 4, one byte less
        // gives 3.
        testing::ExpectRefused(band, need, 4);
        testing::ExpectRefused(band, need - 1, 3);
    }
    // The size saturates rather than wrapping to a small number.
    EXPECT_EQ(CZelNVGraphic::GetRasterBandSize(INT32_MAX), UINT32_MAX);
}

}  // namespace
}  // namespace morvane
