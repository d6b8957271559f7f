/*
 * Checks the printer control commands at two levels: fixed rows fetched by id through a builder
 * object, and a static call that builds a user-defined character from a glyph. Rows go through the
 * shared id helpers, while glyphs are built into buffers of exact, larger and too small capacity.
 * A glyph holds just a pointer to its data, so those bytes must outlive the call.
 */
#include <gtest/gtest.h>

#include "commands/BuildCheck.h"
#include "commands/CZelPRNCtrl.h"

namespace morvane {
namespace {

using testing::BuildFunction;
using testing::Bytes;
using testing::ExpectBuilt;
using testing::ExpectRefused;

TEST(CZelPRNCtrlTest, EveryControlRow) {
    // Id 27 is the only row of 6 bytes, the header size that the glyph builder adds to; by id it
    // has a size but no bytes, as have 21 and 26.
    const testing::IdRow rows[] = {
        {20, 11, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}},
        {21, 3, {}},
        {22, 3, {0x1B, 0x4D, 0x30}},
        {23, 3, {0x1B, 0x4D, 0x31}},
        {24, 3, {0x1B, 0x21, 0x00}},
        {25, 3, {0x1B, 0x21, 0x01}},
        {26, 3, {}},
        {27, 6, {}},
        {28, 3, {0x1B, 0x25, 0x01}},
        {29, 3, {0x1B, 0x25, 0x00}},
        {30, 2, {0x1C, 0x2E}},
    };
    CZelPRNCtrl builder;
    for (const testing::IdRow& row : rows) {
        testing::ExpectIdRow(builder, &CZelPRNCtrl::GetCommandSize, row);
    }
}

TEST(CZelPRNCtrlTest, IdsWithoutRowAndIdZero) {
    CZelPRNCtrl builder;
    for (int32_t id : {19, 31, -20, 170}) {
        testing::ExpectNoRow(builder, &CZelPRNCtrl::GetCommandSize, id);
    }
    // Id 0 is a missing argument here, even with a good buffer.
    const BuildFunction idZero = [&](uint8_t* buffer, uint32_t* size) { return builder.BuildCommand(0, buffer, size); };
    ExpectRefused(idZero, 100, 1);
    EXPECT_EQ(CZelPRNCtrl::GetCommandSize(0), 0u);
}

TEST(CZelPRNCtrlTest, NamedIdsMatchTheirCommands) {
    EXPECT_EQ(CZelPRNCtrl::GetCommandSize(CZelPRNCtrl::kPrinterInit), 11u);
    EXPECT_EQ(CZelPRNCtrl::GetCommandSize(CZelPRNCtrl::kUserCharDefine), 6u);
    CZelPRNCtrl builder;
    // The id is copied because the returned function outlives this call; the builder is held by
    // reference and must stay alive.
    const auto build = [&](int32_t id) {
        return [&builder, id](uint8_t* buffer, uint32_t* size) { return builder.BuildCommand(id, buffer, size); };
    };
    ExpectBuilt(build(CZelPRNCtrl::kFontA), 3, {0x1B, 0x21, 0x00});
    ExpectBuilt(build(CZelPRNCtrl::kFontB), 3, {0x1B, 0x21, 0x01});
    ExpectBuilt(build(CZelPRNCtrl::kUserCharSetOn), 3, {0x1B, 0x25, 0x01});
    ExpectBuilt(build(CZelPRNCtrl::kUserCharSetOff), 3, {0x1B, 0x25, 0x00});
}

// Bytes run 1, 2, 3 and so on, so a shifted, dropped or repeated glyph byte shows up in the
// comparison.
Bytes Counting(std::size_t count) {
    Bytes data(count);
    for (std::size_t i = 0; i < count; ++i) {
        data[i] = static_cast<uint8_t>(i + 1);
    }
    return data;
}

TEST(CZelPRNCtrlTest, UserCharDefineCarriesHeaderThenGlyph) {
    struct Case {
        uint8_t heightBytes;
        uint8_t width;
        Bytes header;
    };
    const Case cases[] = {
        {3, 9, {0x1B, 0x26, 0x03, 0x20, 0x20, 0x09}},
        {3, 12, {0x1B, 0x26, 0x03, 0x20, 0x20, 0x0C}},
        {1, 1, {0x1B, 0x26, 0x01, 0x20, 0x20, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.heightBytes} << "x" << int{c.width});
        // A glyph takes its height in bytes times its width: 3 by 9 is 27, so the command is 33
        // bytes, and a capacity of 32 is refused with 3.
        const uint32_t n = uint32_t{c.heightBytes} * c.width;
        const Bytes data = Counting(n);
        const UserCharGlyph glyph{c.heightBytes, c.width, data.data()};
        EXPECT_EQ(CZelPRNCtrl::GetUserCharSize(n), n + 6);
        Bytes expected = c.header;
        expected.insert(expected.end(), data.begin(), data.end());
        const BuildFunction build = [&](uint8_t* buffer, uint32_t* size) {
            return CZelPRNCtrl::BuildUserCharDefine(buffer, size, &glyph);
        };
        ExpectBuilt(build, n + 6, expected);
        ExpectBuilt(build, n + 60, expected);
        ExpectRefused(build, n + 5, 3);
        testing::ExpectNullsRefused(build);
    }
}

TEST(CZelPRNCtrlTest, EmptyGlyphIsTheHeaderAloneAndDataIsNotRead) {
    // Either side being zero makes the product 0, so null data is acceptable and the 6 header
    // bytes are the whole command.
    const UserCharGlyph noWidth{3, 0, nullptr};
    const UserCharGlyph noHeight{0, 12, nullptr};
    ExpectBuilt([&](uint8_t* b, uint32_t* s) { return CZelPRNCtrl::BuildUserCharDefine(b, s, &noWidth); }, 6,
                {0x1B, 0x26, 0x03, 0x20, 0x20, 0x00});
    ExpectBuilt([&](uint8_t* b, uint32_t* s) { return CZelPRNCtrl::BuildUserCharDefine(b, s, &noHeight); }, 6,
                {0x1B, 0x26, 0x00, 0x20, 0x20, 0x0C});
}

TEST(CZelPRNCtrlTest, UserCharDefineRefusesMissingGlyph) {
    // This glyph promises 27 bytes but has none; with capacity 0 the result would be 3 if the size
    // were tested first.
    const UserCharGlyph noData{3, 9, nullptr};
    ExpectRefused([](uint8_t* b, uint32_t* s) { return CZelPRNCtrl::BuildUserCharDefine(b, s, nullptr); }, 100, 1);
    // Missing data with a non-empty glyph is a missing argument, before the size test.
    ExpectRefused([&](uint8_t* b, uint32_t* s) { return CZelPRNCtrl::BuildUserCharDefine(b, s, &noData); }, 0, 1);
}

}  // namespace
}  // namespace morvane
