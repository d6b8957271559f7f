/*
 * Builds the printer information queries from one constant table and cuts the text out of the
 * printer's replies. GetCommandSize tells a caller how large a buffer to bring, and BuildCommand
 * checks that room before the row's bytes are copied. On the way back, each extractor finds its
 * marker and hands the position after it to CopyUpToNul. The extractors keep no state, so the
 * caller has to pair a reply with the right one.
 */
#include "commands/CZelPrinterInformation.h"

#include <cstring>

#include "commands/CommandTable.h"
#include "engine/ResultCodes.h"

namespace morvane {

namespace {

using commandtable::Bytes;

constexpr std::array kInformationRows{
    Bytes(120, 3, {0x1D, 0x49, 0x44}), Bytes(121, 5, {0x10, 0x14, 0x12, 0x00, 0x03}),
    Bytes(122, 3, {0x1D, 0x49, 0x42}), Bytes(123, 3, {0x1D, 0x49, 0x41}),
    Bytes(124, 3, {0x1D, 0x49, 0x45}), Bytes(125, 3, {0x1D, 0x49, 0x72}),
    Bytes(126, 3, {0x1D, 0x49, 0x6F}), Bytes(127, 3, {0x1D, 0x49, 0x43}),
    Bytes(128, 3, {0x1D, 0x49, 0x70}),
};
static_assert(commandtable::CheckRows(kInformationRows));

constexpr auto kInformationSizes = commandtable::MakeSizeTable(kInformationRows);

constexpr uint8_t kUnderscore = 0x5F;
constexpr uint8_t kMarker[] = {0x37, 0x4D, 0x43};  // "7MC"
constexpr int32_t kMarkerLength = static_cast<int32_t>(sizeof kMarker);

// Copies from `start` up to the first 00 at or after it, the 00 included.
int32_t CopyUpToNul(const uint8_t* reply, int32_t length, int32_t start, uint8_t* destination) {
    if (start >= length) {
        return kBuilderMalformedReply;
    }
    // Nothing is written before a 00 is found, so a reply without one leaves the destination
    // untouched. For 5F 41 42 00 with start 1, the 00 is at index 3 and 3 bytes are copied.
    for (int32_t end = start; end < length; ++end) {
        if (reply[end] == 0x00) {
            std::memcpy(destination, reply + start, static_cast<std::size_t>(end - start + 1));
            return kBuilderSuccess;
        }
    }
    return kBuilderMalformedReply;
}

}  // namespace

int32_t CZelPrinterInformation::BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) {
    if (buffer == nullptr || size == nullptr) {
        return kBuilderMissingArgument;
    }
    const uint32_t need = GetCommandSize(commandId);
    // On entry *size is the room in the buffer; WriteRow replaces it with the bytes written, and a
    // refusal leaves it as it was.
    if (need > *size) {
        return kBuilderTooSmall;
    }
    return commandtable::WriteRow(commandId, need, kInformationRows, buffer, size);
}

uint32_t CZelPrinterInformation::GetCommandSize(int32_t commandId) {
    return SearchSizeTable(commandId, kInformationSizes.data());
}

int32_t ExtractTextAfterUnderscore(const uint8_t* reply, int32_t length, uint8_t* destination) {
    if (reply == nullptr || destination == nullptr) {
        return kBuilderMissingArgument;
    }
    if (length < 2) {
        return kBuilderMalformedReply;
    }
    for (int32_t i = 0; i < length; ++i) {
        if (reply[i] == kUnderscore) {
            return CopyUpToNul(reply, length, i + 1, destination);
        }
    }
    return kBuilderMalformedReply;
}

int32_t ExtractTextAfterMarker(const uint8_t* reply, int32_t length, uint8_t* destination) {
    // A null reply is refused like a null destination rather than read.
    if (reply == nullptr || destination == nullptr) {
        return kBuilderMissingArgument;
    }
    if (length <= 2) {
        return kBuilderMalformedReply;
    }
    // Here i is the index of the marker's last byte, so the first comparison starts at byte 0 and
    // i + 1 is where the text begins. For 37 4D 43 41 00 the match is at i = 2 and the copy starts
    // at 3.
    for (int32_t i = kMarkerLength - 1; i < length; ++i) {
        if (std::memcmp(reply + i - (kMarkerLength - 1), kMarker, sizeof kMarker) == 0) {
            return CopyUpToNul(reply, length, i + 1, destination);
        }
    }
    return kBuilderMalformedReply;
}

}  // namespace morvane
