/*
 * Builds printer control commands from a fixed row table, and the one command whose length depends
 * on its data, the user-defined character. Both paths take their sizes from the same table and
 * check the capacity before writing. BuildUserCharDefine adds the glyph's data to the six header
 * bytes listed under id 27.
 */
#include "commands/CZelPRNCtrl.h"

#include <cstring>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

using commandtable::Bytes;
using commandtable::SizeOnly;

constexpr std::array kControlRows{
    Bytes(20, 11, {0x1B, 0x53, 0x1D, 0x54, 0x00, 0x1B, 0x61, 0x00, 0x1B, 0x21, 0x00}),
    SizeOnly(21, 3),
    Bytes(22, 3, {0x1B, 0x4D, 0x30}),
    Bytes(23, 3, {0x1B, 0x4D, 0x31}),
    Bytes(24, 3, {0x1B, 0x21, 0x00}),
    Bytes(25, 3, {0x1B, 0x21, 0x01}),
    SizeOnly(26, 3),
    SizeOnly(27, 6),  // header of the user-defined character command, built by BuildUserCharDefine
    Bytes(28, 3, {0x1B, 0x25, 0x01}),
    Bytes(29, 3, {0x1B, 0x25, 0x00}),
    Bytes(30, 2, {0x1C, 0x2E}),
};
static_assert(commandtable::CheckRows(kControlRows));

constexpr auto kControlSizes = commandtable::MakeSizeTable(kControlRows);

// ESC & y c1 c2 x: one character, code 20, defined.
constexpr uint8_t kUserCharFirstCode = 0x20;
constexpr uint8_t kUserCharLastCode = 0x20;
constexpr uint32_t kUserCharHeaderBytes = 6;
// The glyph data is copied to this fixed offset while the needed size comes from the table, so a
// mismatch would shift or overrun the data.
static_assert(commandtable::FindSize(CZelPRNCtrl::kUserCharDefine, kControlSizes.data()) == kUserCharHeaderBytes);

}  // namespace

int32_t CZelPRNCtrl::BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) {
    if (commandId == 0 || buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetCommandSize(commandId);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    return commandtable::WriteRow(commandId, need, kControlRows, buffer, size);
}

uint32_t CZelPRNCtrl::GetCommandSize(int32_t commandId) { return SearchSizeTable(commandId, kControlSizes.data()); }

uint32_t CZelPRNCtrl::GetUserCharSize(uint32_t dataLength) { return GetCommandSize(kUserCharDefine) + dataLength; }

int32_t CZelPRNCtrl::BuildUserCharDefine(uint8_t* buffer, uint32_t* size, const UserCharGlyph* glyph) {
    if (buffer == nullptr || size == nullptr || glyph == nullptr) {
        return kBuilderMissingArgument;
    }
    // At most 255 * 255 = 65025, so nothing overflows. A glyph 3 bytes high and 12 columns wide
    // has 36 data bytes and needs 42 in all.
    const uint32_t dataLength = static_cast<uint32_t>(glyph->heightBytes) * glyph->width;
    // A null data pointer is accepted only for an empty glyph, which yields the bare header.
    if (dataLength > 0 && glyph->data == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetUserCharSize(dataLength);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    buffer[0] = 0x1B;
    buffer[1] = 0x26;
    buffer[2] = glyph->heightBytes;
    buffer[3] = kUserCharFirstCode;
    buffer[4] = kUserCharLastCode;
    buffer[5] = glyph->width;
    // Skipped for an empty glyph, since memcpy must not get a null pointer even for zero bytes.
    if (dataLength > 0) {
        std::memcpy(buffer + kUserCharHeaderBytes, glyph->data, dataLength);
    }
    *size = need;
    return kBuilderSuccess;
}

}  // namespace morvane
