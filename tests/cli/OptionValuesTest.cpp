// The setters the options table's rows name, on rows made here: each reads
// its kind of value within the row's range or says what it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/OptionValues.h"

namespace morvane::cli {
namespace {

// Ranges for seconds are kept in milliseconds, so the 3600 typed in a row is read as 3600000.
constexpr uint64_t kHour = 3600 * 1000;

// The readers are called directly, with the rows supplying the name, the limits and the wording of
// the messages.
TEST(OptionValues, NumbersAreReadWithinTheRowsRange) {
    const OptionSetter seconds = SetSeconds<&Invocation::link, &LinkOptions::timeoutMilliseconds>;
    const OptionRow wait{.name = "--wait", .set = seconds, .lowest = 1, .highest = kHour};
    // The limits are turned back into seconds for the message: 2500 appears as 2.5, just as the
    // lowest value of 1 in the row above appears as 0.001.
    const OptionRow orZero{.name = "--wait", .set = seconds, .lowest = 0, .highest = 2500};
    // The expected phrase is completed by the range, giving "give a count from 2 to 9". The
    // 20-digit value tried on this row is 2 to the 64th, one more than uint64_t can hold.
    const OptionRow count{.name = "--count",
                          .set = SetCount<&Invocation::targets, &TargetOptions::jobs>,
                          .lowest = 2,
                          .highest = 9,
                          .expected = "a count from"};
    // The suffix K multiplies by 1024, so 1073741824K is exactly the highest value, 1099511627776,
    // and 1073741825K is 1024 bytes past it. The limit needs the ull suffix because a shift by 40
    // does not fit an int.
    const OptionRow bytes{.name = "--most",
                          .set = SetBytes<&Invocation::capture, &CaptureOptions::maxInput>,
                          .lowest = 0,
                          .highest = 1ull << 40};
    const struct {
        // A reference, so several cases share one of the option rows above, which must outlive
        // this table.
        const OptionRow& row;
        bool (*read)(const OptionRow&, std::string_view, uint64_t*, std::string*);
        const char* value;
        uint64_t readAs;  // 0 with an error
        // Empty when the value is to be taken. Otherwise a part of the message is enough, so only
        // some cases spell it out in full.
        const char* error;
    } rows[] = {
        {wait, ReadSeconds, "0.001", 1, ""},
        {wait, ReadSeconds, "3600", kHour, ""},
        {wait, ReadSeconds, "1.5", 1500, ""},
        {wait, ReadSeconds, "0", 0, "bad --wait 0: give seconds in plain decimal from 0.001 to 3600, such as 2 or 0.5"},
        {wait, ReadSeconds, "3600.001", 0, "from 0.001 to 3600"},
        {wait, ReadSeconds, "99999999", 0, "from 0.001 to 3600"},
        {wait, ReadSeconds, ".5", 0, "from 0.001 to 3600"},
        {orZero, ReadSeconds, "0", 0, ""},
        {orZero, ReadSeconds, "2.6", 0,
         "bad --wait 2.6: give seconds in plain decimal from 0 to 2.5, such as 2 or 0.5"},
        {count, ReadCount, "9", 9, ""},
        {count, ReadCount, "1", 0, "bad --count 1: give a count from 2 to 9"},
        {count, ReadCount, "18446744073709551616", 0, "give a count from 2 to 9"},
        {bytes, ReadBytes, "1073741824K", 1ull << 40, ""},
        {bytes, ReadBytes, "1G", 1ull << 30, ""},
        {bytes, ReadBytes, "1073741825K", 0, "bad --most 1073741825K: give bytes from 0 to 1099511627776"},
        {bytes, ReadBytes, "K", 0, "give bytes from 0"},
        {bytes, ReadBytes, "5k", 0, "give bytes from 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        uint64_t number = 0;
        std::string error;
        const bool good = row.read(row.row, row.value, &number, &error);
        // Success is judged by the return value and not by the number, since the orZero row takes
        // 0 as a proper value.
        EXPECT_EQ(good, std::string(row.error).empty()) << error;
        if (good) {
            EXPECT_EQ(number, row.readAs);
        } else {
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
}

std::vector<std::string> Whens() { return {"auto", "always", "never"}; }
// The list holds a function and not the words, so it can be constexpr while the strings are made
// when asked for. It stands at namespace scope because the option rows keep its address.
constexpr WordList kWhens{"whens", &Whens};

// A choice sets a text field to its word and an enum to its place.
TEST(OptionValues, AChoiceIsOneOfItsWords) {
    // The profile field serves only as some text field to write to; the words need not name real
    // profiles.
    const OptionRow text{.name = "--when",
                         .form = ValueForm::kRequired,
                         .valueName = "WHEN",
                         .set = SetChoice<&Invocation::printer, &VirtualPrinterOptions::profile>,
                         .completion = {.kind = Completion::kWords, .words = &kWhens}};
    Invocation invocation;
    std::string error;
    EXPECT_TRUE(text.set(text, "never", &invocation, &error)) << error;
    EXPECT_EQ(invocation.printer.profile, "never");
    EXPECT_FALSE(text.set(text, "sometimes", &invocation, &error));
    EXPECT_EQ(error, "bad --when sometimes: give auto, always or never");
    // A refused word must leave the field as the earlier call set it.
    EXPECT_EQ(invocation.printer.profile, "never");

    // No text field is named here, so the same setter template writes to the enum itself.
    const OptionRow place{.name = "--which",
                          .form = ValueForm::kRequired,
                          .valueName = "WHEN",
                          .set = SetChoice<&Invocation::command>,
                          .completion = {.kind = Completion::kWords, .words = &kWhens}};
    // The word has nothing to do with the command: "always" gives kPrint by where it stands in the
    // list, so moving it in Whens, or renumbering Command, can break this expectation.
    EXPECT_TRUE(place.set(place, "always", &invocation, &error)) << error;
    EXPECT_EQ(invocation.command, Command::kPrint);
}

}  // namespace
}  // namespace morvane::cli
