/*
 * Checks both directions of the customized-value exchange: the query bytes built for each command
 * id, and the parsing of the printer's reply. The parsers are tested in layers:
 * ParseCustomizedValueReply for one expected setting with a 16-bit value, ParseNumberedValue for a
 * reply under a header of the caller's choice, and ParseDecimal for the digits alone. Among the
 * codes, 1 means a missing argument, 6 a malformed or out-of-range reply, and 9 a well-formed
 * reply about another setting. Outputs are checked on failure too, since several cases require
 * them to stay untouched.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "commands/BuildCheck.h"
#include "commands/CZelCustumValue.h"

namespace morvane {
namespace {

using testing::Bytes;

// The fourth and fifth bytes are a length, low byte first, of what follows them: here 2, for 0x06
// and n. The longer rows for ids 40 and 41 follow the same rule with 3 and 4.
Bytes SettingQuery(uint8_t n) { return {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, n}; }

TEST(CZelCustumValueTest, EveryCustomizedValueRow) {
    // Id 42 has a size but no bytes, so ExpectIdRow wants 3 at a capacity of 5 and 4 once 6 bytes
    // fit: the size test comes before the refusal as unsupported.
    const testing::IdRow rows[] = {
        {45, 7, SettingQuery(0x6F)},
        {46, 7, SettingQuery(0x70)},
        {40, 8, {0x1D, 0x28, 0x45, 0x03, 0x00, 0x01, 0x49, 0x4E}},
        {41, 9, {0x1D, 0x28, 0x45, 0x04, 0x00, 0x02, 0x4F, 0x55, 0x54}},
        {42, 6, {}},
        {47, 7, SettingQuery(0x08)},
        {48, 7, SettingQuery(0x09)},
        {60, 7, SettingQuery(0x03)},
        {61, 7, SettingQuery(0x05)},
        {62, 7, SettingQuery(0x06)},
        {63, 7, SettingQuery(0x61)},
        {70, 7, SettingQuery(0x65)},
        {71, 7, SettingQuery(0x66)},
        {72, 7, SettingQuery(0x67)},
        {73, 7, SettingQuery(0x68)},
        {74, 7, SettingQuery(0x69)},
        {80, 7, SettingQuery(0x64)},
        {85, 7, SettingQuery(0x0A)},
        {64, 7, SettingQuery(0x62)},
        {190, 7, SettingQuery(0x77)},
        {191, 7, SettingQuery(0x78)},
        {192, 7, SettingQuery(0x79)},
        {193, 7, SettingQuery(0x7A)},
        {194, 7, SettingQuery(0x7B)},
        {195, 7, SettingQuery(0x7C)},
        {196, 7, SettingQuery(0x7D)},
        {197, 7, SettingQuery(0x7E)},
        {65, 7, SettingQuery(0x75)},
        {66, 7, SettingQuery(0x0B)},
    };
    CZelCustumValue builder;
    for (const testing::IdRow& row : rows) {
        testing::ExpectIdRow(builder, &CZelCustumValue::GetCommandSize, row);
    }
    for (int32_t id : {39, 43, 44, 49, 198, 120}) {
        testing::ExpectNoRow(builder, &CZelCustumValue::GetCommandSize, id);
    }
    // Id 0 is kept out of the loop above because it gives 1, where ids without a row give 4.
    testing::ExpectRefused([&](uint8_t* b, uint32_t* s) { return builder.BuildCommand(0, b, s); }, 100, 1);
}

TEST(CZelCustumValueTest, NamedIdsAskForTheirSettings) {
    CZelCustumValue builder;
    // The id is captured by value because the returned function outlives this call's parameter;
    // the builder is shared by reference.
    const auto build = [&](int32_t id) {
        return [&builder, id](uint8_t* b, uint32_t* s) { return builder.BuildCommand(id, b, s); };
    };
    testing::ExpectBuilt(build(CZelCustumValue::kPaperWidth), 7, SettingQuery(3));
    testing::ExpectBuilt(build(CZelCustumValue::kFontAType), 7, SettingQuery(111));
    testing::ExpectBuilt(build(CZelCustumValue::kFontBType), 7, SettingQuery(112));
    testing::ExpectBuilt(build(CZelCustumValue::kWidthMode), 7, SettingQuery(11));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// "7'" + number + US + value + NUL, with what comes before and after.
Bytes Reply(const std::string& lead, const std::string& number, const std::string& value,
            const std::string& tail = "") {
    // The NUL is added as a string of one character, since appending the literal "\0" would add
    // nothing.
    return Text(lead + "7'" + number + "\x1F" + value + std::string(1, '\0') + tail);
}

TEST(ParseCustomizedValueReplyTest, ReplyForms) {
    struct Case {
        const char* name;
        Bytes reply;
        uint8_t settingNumber;
        int32_t expected;
        uint16_t value;
    };
    // Numbers just past a limit guard against wrapping. 256 cut to 8 bits would match setting 0,
    // 4294967299 cut to 32 bits would match setting 3, and 4294967298 would pass as the value 2;
    // all must give 6. A bad value also outranks a wrong number: setting 4 with 65536 gives 6, not
    // 9.
    const Case cases[] = {
        {"plain", {0x37, 0x27, 0x33, 0x1F, 0x32, 0x00}, 3, 0, 2},
        {"other setting", {0x37, 0x27, 0x33, 0x1F, 0x32, 0x00}, 111, 9, 0},
        {"lead-in", {0x41, 0x42, 0x37, 0x27, 0x33, 0x1F, 0x32, 0x00}, 3, 0, 2},
        {"multi-digit", {0x37, 0x27, 0x31, 0x31, 0x31, 0x1F, 0x34, 0x39, 0x00}, 111, 0, 49},
        {"rest ignored", Reply("", "11", "1", "garbage"), 11, 0, 1},
        {"leading zeros", Reply("", "003", "00065535"), 3, 0, 65535},
        {"no terminator", {0x37, 0x27, 0x33, 0x1F, 0x32}, 3, 6, 0},
        {"space before terminator", {0x37, 0x27, 0x33, 0x1F, 0x32, 0x20, 0x00}, 3, 6, 0},
        {"no number digits", {0x37, 0x27, 0x1F, 0x32, 0x00}, 3, 6, 0},
        {"no value digits", {0x37, 0x27, 0x33, 0x1F, 0x00}, 3, 6, 0},
        {"no separator", Text(std::string("7'3") + '\0'), 3, 6, 0},
        {"the byte before the separator", {0x37, 0x27, 0x33, 0x1E, 0x32, 0x00}, 3, 6, 0},
        {"a space for the separator", {0x37, 0x27, 0x33, 0x20, 0x32, 0x00}, 3, 6, 0},
        {"number ends the reply", Text("7'3"), 3, 6, 0},
        {"header only", Text("7'"), 3, 6, 0},
        {"number 255 accepted", Reply("", "255", "7"), 255, 0, 7},
        {"number 256 expected 0", Reply("", "256", "2"), 0, 6, 0},
        {"number 256 expected 255", Reply("", "256", "2"), 255, 6, 0},
        {"value 65535", Reply("", "3", "65535"), 3, 0, 65535},
        {"value 65536", Reply("", "3", "65536"), 3, 6, 0},
        {"value out of range before wrong number", Reply("", "4", "65536"), 3, 6, 0},
        {"value overflowing 32 bits saturates", Reply("", "3", "4294967298"), 3, 6, 0},
        {"number overflowing 32 bits saturates", Reply("", "4294967299", "2"), 3, 6, 0},
        {"only the first header is tried", {0x37, 0x27, 0x58, 0x37, 0x27, 0x33, 0x1F, 0x32, 0x00}, 3, 6, 0},
        {"no header",
         Text(std::string("3\x1F"
                          "2") +
              '\0'),
         3, 6, 0},
        {"header bytes apart",
         Text(std::string("7X'3\x1F"
                          "2") +
              '\0'),
         3, 6, 0},
        {"sign is not a digit", Reply("", "+3", "2"), 3, 6, 0},
        {"one byte", {0x37}, 3, 6, 0},
    };
    // No case expects this value, so finding it after a failure shows that the output was not
    // written.
    constexpr uint16_t kUntouched = 0xBEEF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t value = kUntouched;
        EXPECT_EQ(
            ParseCustomizedValueReply(c.reply.data(), static_cast<int32_t>(c.reply.size()), c.settingNumber, &value),
            c.expected);
        EXPECT_EQ(value, c.expected == 0 ? c.value : kUntouched);
    }
}

// The buffer holds a complete reply, but with a length of 5 the NUL at index 5 is out of bounds
// and the result is 6, not a success. A negative length also gives 6, unlike a length of 0, which
// counts as a missing argument.
TEST(ParseCustomizedValueReplyTest, LengthBoundsTheReply) {
    // The terminator lies one byte past the stated length.
    const Bytes reply = {0x37, 0x27, 0x33, 0x1F, 0x32, 0x00};
    uint16_t value = 0;
    EXPECT_EQ(ParseCustomizedValueReply(reply.data(), 5, 3, &value), 6);
    EXPECT_EQ(ParseCustomizedValueReply(reply.data(), -4, 3, &value), 6);
    EXPECT_EQ(ParseCustomizedValueReply(reply.data(), 6, 3, &value), 0);
    EXPECT_EQ(value, 2);
}

TEST(ParseCustomizedValueReplyTest, MissingArguments) {
    const Bytes reply = {0x37, 0x27, 0x33, 0x1F, 0x32, 0x00};
    uint16_t value = 7;
    EXPECT_EQ(ParseCustomizedValueReply(nullptr, 6, 3, &value), 1);
    EXPECT_EQ(ParseCustomizedValueReply(reply.data(), 0, 3, &value), 1);
    EXPECT_EQ(ParseCustomizedValueReply(reply.data(), 6, 3, nullptr), 1);
    EXPECT_EQ(value, 7);
}

// The header is searched for, not expected at the start: "#!#" is found at offset 2, after which
// 12 and 345 are read. Headers of one or no bytes give 4.
TEST(ParseNumberedValueTest, HeaderRules) {
    // The literal is split after \x1F because a hex escape takes in all hex digits that follow,
    // and would swallow the 345.
    const Bytes reply = Text(std::string("xx#!#12\x1F"
                                         "345") +
                             '\0');
    const int32_t length = static_cast<int32_t>(reply.size());
    const uint8_t threeBytes[] = {'#', '!', '#'};
    const ReplyHeader three{3, threeBytes};
    NumberedValue out{};
    EXPECT_EQ(ParseNumberedValue(&three, reply.data(), length, &out), 0);
    EXPECT_EQ(out.number, 12);
    EXPECT_EQ(out.value, 345u);

    // Values above 16 bits pass here; the range is the caller's.
    const Bytes big = Text(std::string("#!#1\x1F"
                                       "4294967295") +
                           '\0');
    // The largest 32-bit value is accepted here, while ParseCustomizedValueReply refuses anything
    // above 65535.
    EXPECT_EQ(ParseNumberedValue(&three, big.data(), static_cast<int32_t>(big.size()), &out), 0);
    EXPECT_EQ(out.value, std::numeric_limits<uint32_t>::max());

    const ReplyHeader one{1, threeBytes};
    const ReplyHeader none{0, threeBytes};
    // This header claims one byte more than the reply holds, so its length has to be compared with
    // the reply's before its bytes are read.
    const ReplyHeader tooLong{length + 1, reply.data()};
    EXPECT_EQ(ParseNumberedValue(&one, reply.data(), length, &out), 4);
    EXPECT_EQ(ParseNumberedValue(&none, reply.data(), length, &out), 4);
    EXPECT_EQ(ParseNumberedValue(&tooLong, reply.data(), length, &out), 6);
    // Reply shorter than the header: 6 comes before the header-length test.
    EXPECT_EQ(ParseNumberedValue(&three, reply.data(), 2, &out), 6);
    // The header must lie wholly inside the reply.
    EXPECT_EQ(ParseNumberedValue(&three, reply.data(), 4, &out), 6);
}

// Missing arguments are reported ahead of other faults: a one-byte header, which alone would give
// 4, gives 1 when the reply is null. A header whose byte pointer is null counts as missing too.
TEST(ParseNumberedValueTest, MissingArguments) {
    const Bytes reply = Text(std::string("7'3\x1F"
                                         "2") +
                             '\0');
    const int32_t length = static_cast<int32_t>(reply.size());
    const uint8_t headerBytes[] = {0x37, 0x27};
    const ReplyHeader header{2, headerBytes};
    const ReplyHeader noBytes{2, nullptr};
    NumberedValue out{};
    EXPECT_EQ(ParseNumberedValue(nullptr, reply.data(), length, &out), 1);
    EXPECT_EQ(ParseNumberedValue(&header, nullptr, length, &out), 1);
    EXPECT_EQ(ParseNumberedValue(&header, reply.data(), 0, &out), 1);
    EXPECT_EQ(ParseNumberedValue(&header, reply.data(), length, nullptr), 1);
    EXPECT_EQ(ParseNumberedValue(&noBytes, reply.data(), length, &out), 1);
    const ReplyHeader shortHeader{1, headerBytes};
    EXPECT_EQ(ParseNumberedValue(nullptr, reply.data(), 0, nullptr), 1);
    EXPECT_EQ(ParseNumberedValue(&shortHeader, nullptr, length, &out), 1);  // before the header-length test
}

// The position moves past the digits read and stays put when there are none. A result of 0 is
// therefore ambiguous by itself: "0007" would differ from "x12" only in where it stops if its
// digits were all zero.
TEST(ParseDecimalTest, DigitsFromThePosition) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    struct Case {
        std::string text;
        int32_t length;  // -1: the whole text
        int32_t start;
        uint32_t number;
        int32_t stop;
    };
    // On overflow the number sticks at the 32-bit maximum, but the remaining digits are still
    // consumed. "42949672950" reaches 4294967295 after ten digits, cannot take the eleventh, and
    // still stops at 11, so a caller finds the byte after the number. "ab907c" from 2 gives 907
    // and stops at 5.
    const Case cases[] = {
        {"123", -1, 0, 123, 3},
        {"12x4", -1, 0, 12, 2},
        {"ab907c", -1, 2, 907, 5},
        {"x12", -1, 0, 0, 0},
        {"", -1, 0, 0, 0},
        {"123456", 3, 0, 123, 3},  // stops at the length
        {"5", -1, 1, 0, 1},        // starting at the end
        {"-5", -1, 0, 0, 0},
        {" 5", -1, 0, 0, 0},
        {"0007", -1, 0, 7, 4},
        {"4294967295", -1, 0, kMax, 10},
        {"4294967296", -1, 0, kMax, 10},
        {"4294967298", -1, 0, kMax, 10},
        {"99999999999999999999/", -1, 0, kMax, 20},
        {"429496729", -1, 0, 429496729, 9},
        {"42949672950", -1, 0, kMax, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An explicit length shorter than the text shows that reading ends at the length even when
        // more digits follow.
        const int32_t length = c.length < 0 ? static_cast<int32_t>(c.text.size()) : c.length;
        int32_t position = c.start;
        EXPECT_EQ(ParseDecimal(reinterpret_cast<const uint8_t*>(c.text.data()), length, &position), c.number);
        EXPECT_EQ(position, c.stop);
    }
}

// A negative start, a null position and null text each give 0, and a position that was passed in
// keeps its value.
TEST(ParseDecimalTest, BadArgumentsReadNothing) {
    const uint8_t digits[] = {'1', '2'};
    int32_t position = -1;
    EXPECT_EQ(ParseDecimal(digits, 2, &position), 0u);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(ParseDecimal(digits, 2, nullptr), 0u);
    position = 0;
    EXPECT_EQ(ParseDecimal(nullptr, 2, &position), 0u);
    EXPECT_EQ(position, 0);
}

}  // namespace
}  // namespace morvane
