/*
 * Builds graphics commands in two separate ways and manages the memory of two record lists.
 * BuildCommand copies fixed commands from a row table and empties the lists whenever it fails.
 * BuildRasterBand is static and touches no object: it computes the whole size first, then writes a
 * store command, a two-row pattern repeated over the band, and a print command. Clear releases the
 * records' data and serves the constructor, the destructor and the failure paths alike.
 */
#include "commands/CZelNVGraphic.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

using commandtable::Bytes;
using commandtable::SizeOnly;

constexpr int32_t kPrintStoredId = 11;

constexpr std::array kGraphicsRows{
    Bytes(1, 9, {0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x40, 0x4B, 0x43}),
    Bytes(2, 10, {0x1D, 0x28, 0x4C, 0x05, 0x00, 0x30, 0x41, 0x43, 0x4C, 0x52}),
    SizeOnly(3, 9),
    Bytes(4, 7, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x00}),
    Bytes(5, 7, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x03}),
    SizeOnly(6, 11),
    SizeOnly(7, 17),
    SizeOnly(10, 12),
    SizeOnly(kPrintStoredId, 10),
};
static_assert(commandtable::CheckRows(kGraphicsRows));

constexpr auto kGraphicsSizes = commandtable::MakeSizeTable(kGraphicsRows);

// The band: store header (15 bytes), 32 rows of pattern, print command (7 bytes).
constexpr uint8_t kStoreHead[] = {0x1D, 0x28, 0x4C};
constexpr uint8_t kStoreFunction[] = {0x30, 0x70, 0x30, 0x02, 0x02, 0x31};  // raster, scale 2 x 2, colour 1
constexpr uint8_t kPrintStored[] = {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32};
constexpr uint32_t kBandRows = 32;
constexpr uint32_t kStoreHeaderBytes = 15;
constexpr uint8_t kOddRowFill = 0xAA;
constexpr uint8_t kEvenRowFill = 0x55;
// The size the band adds to its rows: id 11's size plus the 12 bytes that the length field does not count.
constexpr uint32_t kBandOverhead = commandtable::FindSize(kPrintStoredId, kGraphicsSizes.data()) + 12;
// Both sides are 22: 10 for id 11 plus 12 on one, 15 of header plus 7 of print command on the
// other.
static_assert(kBandOverhead == kStoreHeaderBytes + sizeof kPrintStored);
static_assert(sizeof kStoreHead + 2 + sizeof kStoreFunction + 4 == kStoreHeaderBytes);

// Above this the band's 16-bit length field would overflow.
constexpr int32_t kMaxBandWidthDots = 32753;

// The raster is stored at half width because the store command scales it by 2. An odd dot is
// dropped, and a negative width counts as 0, which leaves a band with empty rows.
int32_t BandHalf(int32_t widthDots) { return widthDots < 0 ? 0 : widthDots / 2; }

// Rounds up to whole bytes: 576 dots are halved to 288 and need 36 bytes a row.
uint32_t BandRowBytes(int32_t widthDots) { return static_cast<uint32_t>((int64_t{BandHalf(widthDots)} + 7) / 8); }

void PutLittleEndian16(uint8_t* at, uint32_t number) {
    at[0] = static_cast<uint8_t>(number & 0xFF);
    at[1] = static_cast<uint8_t>((number >> 8) & 0xFF);
}

}  // namespace

CZelNVGraphic::CZelNVGraphic() : clearedValue(0), blocks{}, lifecycleValue(0) { Clear(); }

// Blocks are released with delete[], record data with std::free in Clear; the two must not be
// mixed.
CZelNVGraphic::~CZelNVGraphic() {
    for (uint8_t*& block : blocks) {
        if (block != nullptr) {
            delete[] block;
            block = nullptr;
        }
    }
    lifecycleValue = 0;
    Clear();
    // The members then release the second list's storage before the first's.
}

// Each failure also empties both record lists, so iterators and data pointers taken from them are
// invalid afterwards. Success leaves the lists alone.
int32_t CZelNVGraphic::BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) {
    if (commandId == 0 || buffer == nullptr || size == nullptr) {
        Clear();
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetCommandSize(commandId);
    if (need > *size) {
        Clear();
        return kBuilderTooSmall;
    }
    const int32_t code = commandtable::WriteRow(commandId, need, kGraphicsRows, buffer, size);
    if (code != kBuilderSuccess) {
        Clear();
    }
    return code;
}

uint32_t CZelNVGraphic::GetCommandSize(int32_t commandId) { return SearchSizeTable(commandId, kGraphicsSizes.data()); }

uint32_t CZelNVGraphic::GetRasterBandSize(int32_t widthDots) {
    // The sum needs 64 bits: the widest int32_t gives 134217728 bytes a row, and 32 such rows
    // already exceed 32 bits.
    const uint64_t size = uint64_t{kBandRows} * BandRowBytes(widthDots) + kBandOverhead;
    return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(size);
}

int32_t CZelNVGraphic::BuildRasterBand(uint8_t* buffer, uint32_t* size, int32_t widthDots) {
    if (buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetRasterBandSize(widthDots);
    if (need > *size) {
        return kBuilderTooSmall;
    }
    // At 32753 dots a row has 2047 bytes and the length field holds 65514; one dot more makes it
    // 2048 and 65546, too large for 16 bits. A small buffer is reported before an excessive width.
    if (widthDots > kMaxBandWidthDots) {
        return kBuilderUnsupported;
    }
    const uint32_t rowBytes = BandRowBytes(widthDots);

    uint8_t* at = buffer;
    std::memcpy(at, kStoreHead, sizeof kStoreHead);
    at += sizeof kStoreHead;
    // The 12 bytes left out are the head, the length field itself and the closing print command.
    // For 576 dots the size is 1174, so 1162 is written as 8A 04.
    PutLittleEndian16(at, need - 12);
    at += 2;
    std::memcpy(at, kStoreFunction, sizeof kStoreFunction);
    at += sizeof kStoreFunction;
    PutLittleEndian16(at, static_cast<uint32_t>(BandHalf(widthDots)));
    at += 2;
    PutLittleEndian16(at, kBandRows);
    at += 2;
    for (uint32_t row = 0; row < kBandRows; ++row) {
        // Row 0 is the first, hence odd, row. The two fills are complements, so neighbouring rows
        // form a checkerboard.
        std::memset(at, row % 2 == 0 ? kOddRowFill : kEvenRowFill, rowBytes);
        at += rowBytes;
    }
    std::memcpy(at, kPrintStored, sizeof kPrintStored);
    at += sizeof kPrintStored;

    *size = static_cast<uint32_t>(at - buffer);
    return kBuilderSuccess;
}

void CZelNVGraphic::Clear() {
    for (RecordList* list : {&firstRecords, &secondRecords}) {
        for (GraphicDataRecord& record : *list) {
            // A record has no destructor, so emptying the list alone would leak its data. No two
            // records may share a pointer, or it would be freed twice.
            if (record.data != nullptr) {
                std::free(record.data);
                record.data = nullptr;
            }
        }
    }
    // clear() keeps the lists' storage reserved.
    firstRecords.clear();
    secondRecords.clear();
    clearedValue = 0;
}

// Overwrites the 10 that begins an ESC/POS real-time command pair, keeping the length: 10 10 04
// becomes 10 30 04. The iterator must point at a record, not at end().
void CZelNVGraphic::ReplaceDlePairs(RecordList::iterator record) {
    constexpr uint8_t kDle = 0x10;
    const int32_t length = record->length;
    uint8_t* data = record->data;
    if (length <= 0 || data == nullptr) {
        return;
    }
    for (int32_t i = 0; i + 1 < length; ++i) {
        const uint8_t next = data[i + 1];
        if (data[i] == kDle && (next == 0x04 || next == 0x05 || next == 0x14)) {
            data[i] = 0x30;
        }
    }
}

}  // namespace morvane
