// The two text reply parsers against the reply's own form: the text after
// the first 5F, or after the first 7MC, up to and with the next 00.
#include <cstdint>
#include <cstring>
#include <memory>

#include "commands/CZelPrinterInformation.h"
#include "engine/ResultCodes.h"
#include "fuzz/FuzzInput.h"

namespace {

using morvane::fuzz::Require;

constexpr uint8_t kCanary = 0xA5;

// The offset the text starts at, or -1 when the reply has no opening.
int64_t Opening(const uint8_t* reply, size_t length, bool marker) {
    if (!marker) {
        const void* underscore = length == 0 ? nullptr : std::memchr(reply, 0x5F, length);
        return underscore == nullptr ? -1 : static_cast<const uint8_t*>(underscore) - reply + 1;
    }
    for (size_t i = 0; i + 3 <= length; ++i) {
        if (reply[i] == 0x37 && reply[i + 1] == 0x4D && reply[i + 2] == 0x43) return static_cast<int64_t>(i + 3);
    }
    return -1;
}

}  // namespace

// Input: a selector (bit 0: the marker parser), then the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    const bool marker = (data[0] & 1) != 0;
    const size_t length = size - 1;
    const std::unique_ptr<uint8_t[]> reply(new uint8_t[length]);
    if (length != 0) std::memcpy(reply.get(), data + 1, length);
    // The destination holds `length` bytes, as the parsers ask of callers.
    const std::unique_ptr<uint8_t[]> destination(new uint8_t[length]);
    if (length != 0) std::memset(destination.get(), kCanary, length);

    const auto n = static_cast<int32_t>(length);
    const int32_t code = marker ? morvane::ExtractTextAfterMarker(reply.get(), n, destination.get())
                                : morvane::ExtractTextAfterUnderscore(reply.get(), n, destination.get());

    const size_t shortest = marker ? 3 : 2;
    const int64_t start = length < shortest ? -1 : Opening(reply.get(), length, marker);
    const void* nul = start < 0 || static_cast<size_t>(start) >= length
                          ? nullptr
                          : std::memchr(reply.get() + start, 0x00, length - static_cast<size_t>(start));
    if (nul == nullptr) {
        Require(code == morvane::kBuilderMalformedReply, "a reply without text was not refused as malformed");
        for (size_t i = 0; i < length; ++i) Require(destination[i] == kCanary, "a refused reply wrote the destination");
        return 0;
    }
    Require(code == morvane::kBuilderSuccess, "a reply with text was refused");
    const size_t copied = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (reply.get() + start)) + 1;
    Require(copied <= length, "the text does not fit the destination");
    Require(std::memcmp(destination.get(), reply.get() + start, copied) == 0, "the text differs from the reply's");
    for (size_t i = copied; i < length; ++i) Require(destination[i] == kCanary, "bytes written past the text");
    return 0;
}
