// The customized-value reply parser against the reply's own form, read here
// independently: first 7' decimal-setting US decimal-value NUL.
#include <cstdint>
#include <cstring>
#include <memory>

#include "commands/CZelCustumValue.h"
#include "engine/ResultCodes.h"
#include "fuzz/FuzzInput.h"

namespace {

using morvane::fuzz::Require;

constexpr uint64_t kSaturated = 1ull << 40;

// Decimal digits from `at` on; no digit leaves `at` where it was.
uint64_t Digits(const uint8_t* reply, size_t length, size_t* at) {
    uint64_t number = 0;
    while (*at < length && reply[*at] >= '0' && reply[*at] <= '9') {
        number = number >= kSaturated ? kSaturated : number * 10 + (reply[*at] - '0');
        ++*at;
    }
    return number;
}

struct Expected {
    int32_t code;
    uint16_t value;
};

Expected Oracle(const uint8_t* reply, size_t length, uint8_t setting) {
    if (length == 0) return {morvane::kBuilderMissingArgument, 0};
    size_t at = 0;
    while (at + 1 < length && !(reply[at] == 0x37 && reply[at + 1] == 0x27)) ++at;
    if (at + 1 >= length) return {morvane::kBuilderMalformedReply, 0};
    at += 2;
    const size_t numberStart = at;
    const uint64_t number = Digits(reply, length, &at);
    if (at == numberStart || at >= length || reply[at] != 0x1F || number > 255)
        return {morvane::kBuilderMalformedReply, 0};
    const size_t valueStart = ++at;
    const uint64_t value = Digits(reply, length, &at);
    if (at == valueStart || at >= length || reply[at] != 0x00 || value > 65535)
        return {morvane::kBuilderMalformedReply, 0};
    if (number != setting) return {morvane::kBuilderWrongSetting, 0};
    return {morvane::kBuilderSuccess, static_cast<uint16_t>(value)};
}

}  // namespace

// Input: the setting number asked for, then the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1u << 20) return 0;
    const uint8_t setting = data[0];
    const size_t length = size - 1;
    // A block of exactly the reply's size, so a read past its end is caught.
    const std::unique_ptr<uint8_t[]> reply(new uint8_t[length]);
    if (length != 0) std::memcpy(reply.get(), data + 1, length);

    constexpr uint16_t kUntouched = 0xA5A5;
    uint16_t value = kUntouched;
    const int32_t code = morvane::ParseCustomizedValueReply(reply.get(), static_cast<int32_t>(length), setting, &value);
    const Expected expected = Oracle(reply.get(), length, setting);
    Require(code == expected.code, "the parser's code differs from the reply's form");
    if (code == morvane::kBuilderSuccess) {
        Require(value == expected.value, "the parsed value differs from the reply's");
    } else {
        Require(value == kUntouched, "a failed parse wrote the value");
    }
    return 0;
}
