// The four real-time status bytes to the conditions they name, and the
// causes a test's verdict gives for them, in the order to deal with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/PrinterStatus.h"

namespace morvane::cli {
namespace {

// Rows go through two steps: DecodeStatus turns the four bytes into fields, and StatusFindings
// turns the fields into problems and warnings. 0x12 carries just the fixed bits, so a row sets a
// condition by adding bits to it: cover open is 0x16 in the second byte, which is 0x12 with 0x04
// added.
TEST(PrinterStatus, EachBitNamesItsCondition) {
    struct Row {
        const char* label;
        std::array<uint8_t, 4> bytes;
        // The drawer pin has a column of its own: in the row with the pin high this list stays
        // empty, so StatusFields must not return it as a true key.
        std::vector<std::string> set;  // the JSON keys that are true besides "online"
        bool online;
        bool drawerHigh;
        std::vector<std::string> problems;  // the codes, the one to deal with first first
        std::vector<std::string> warnings;
    };
    // Offline comes last among the problems, after a condition that can explain it. Bit 0x40 of
    // the second byte becomes printer-error when the third byte names no cause; with 0x16 there it
    // gives mechanical-error alone. The auto-recoverable row leaves that bit clear and still has a
    // problem.
    const Row rows[] = {
        {"all is well", {0x12, 0x12, 0x12, 0x12}, {}, true, false, {}, {}},
        {"drawer pin high", {0x16, 0x12, 0x12, 0x12}, {}, true, true, {}, {}},
        {"offline", {0x1A, 0x12, 0x12, 0x12}, {}, false, false, {"offline"}, {}},
        {"feed button held", {0x52, 0x12, 0x12, 0x12}, {"feedButton"}, true, false, {}, {}},
        {"cover open", {0x1A, 0x16, 0x12, 0x12}, {"coverOpen"}, false, false, {"cover-open", "offline"}, {}},
        {"stopped by paper end",
         {0x12, 0x32, 0x12, 0x72},
         {"paperEnd", "stoppedByPaperEnd"},
         true,
         false,
         {"paper-end", "stopped-by-paper-end"},
         {}},
        {"paper near end, either bit", {0x12, 0x12, 0x12, 0x16}, {"paperNearEnd"}, true, false, {}, {"paper-near-end"}},
        {"paper near end, both bits", {0x12, 0x12, 0x12, 0x1E}, {"paperNearEnd"}, true, false, {}, {"paper-near-end"}},
        {"paper out and near end, offline",
         {0x1A, 0x32, 0x12, 0x7E},
         {"paperEnd", "paperNearEnd", "stoppedByPaperEnd"},
         false,
         false,
         {"paper-end", "stopped-by-paper-end", "offline"},
         {"paper-near-end"}},
        {"mechanical error", {0x12, 0x52, 0x16, 0x12}, {"mechanicalError"}, true, false, {"mechanical-error"}, {}},
        {"autocutter error, offline",
         {0x1A, 0x52, 0x1A, 0x12},
         {"autocutterError"},
         false,
         false,
         {"autocutter-error", "offline"},
         {}},
        {"unrecoverable error",
         {0x12, 0x52, 0x32, 0x12},
         {"unrecoverableError"},
         true,
         false,
         {"unrecoverable-error"},
         {}},
        {"auto-recoverable error",
         {0x12, 0x12, 0x52, 0x12},
         {"autoRecoverableError"},
         true,
         false,
         {"auto-recoverable-error"},
         {}},
        {"an error without a cause", {0x12, 0x52, 0x12, 0x12}, {}, true, false, {"printer-error"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Guards the table itself: a mistyped byte without the fixed form would test the decoding
        // on something that is no status answer.
        for (const uint8_t byte : row.bytes) EXPECT_TRUE(IsStatusByte(byte));
        const PrinterStatus status = DecodeStatus(row.bytes);
        EXPECT_EQ(status.online, row.online);
        EXPECT_EQ(status.drawerHigh, row.drawerHigh);
        std::vector<std::string> set;
        // The expected lists follow the order in which StatusFields returns its keys. "online" is
        // true on a healthy printer, so it is skipped here and compared on its own above.
        for (const StatusField& field : StatusFields(status)) {
            if (field.value && std::string(field.key) != "online") set.push_back(field.key);
        }
        EXPECT_EQ(set, row.set);
        std::vector<Finding> problems;
        std::vector<Finding> warnings;
        StatusFindings(status, &problems, &warnings);
        const auto codes = [](const std::vector<Finding>& findings) {
            std::vector<std::string> all;
            for (const Finding& finding : findings) all.emplace_back(finding.cause->code);
            return all;
        };
        EXPECT_EQ(codes(problems), row.problems);
        EXPECT_EQ(codes(warnings), row.warnings);
    }
}

TEST(PrinterStatus, OnlyTheFixedFormIsAStatusByte) {
    // A status byte has bits 1 and 4 set and bits 0 and 7 clear. 0x02 lacks bit 4, 0x10 lacks bit
    // 1, 0x13 has bit 0 set and 0x92 has bit 7 set.
    for (const uint8_t byte : {0x00, 0x02, 0x10, 0x13, 0x92, 0xFF, 0x5F, 0x37}) {
        EXPECT_FALSE(IsStatusByte(byte)) << int(byte);
    }
    // Bits 2, 3, 5 and 6 are free to carry conditions: 0x7E has the four of them set and still
    // passes.
    for (const uint8_t byte : {0x12, 0x16, 0x1E, 0x7E, 0x7A}) {
        EXPECT_TRUE(IsStatusByte(byte)) << int(byte);
    }
}

// The roll sensor's byte gives paper end in bits 5 and 6 and near end in
// bits 2 and 3; printers set one or both, and either alone says it.
TEST(PrinterStatus, EachPaperConditionTakesEitherOfItsTwoBits) {
    const struct {
        uint8_t rollByte;
        bool paperEnd;
        bool paperNearEnd;
    } rows[] = {
        {0x32, true, false}, {0x52, true, false}, {0x72, true, false},
        {0x16, false, true}, {0x1A, false, true}, {0x1E, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.rollByte));
        const PrinterStatus status = DecodeStatus({0x12, 0x12, 0x12, row.rollByte});
        EXPECT_EQ(status.paperEnd, row.paperEnd);
        EXPECT_EQ(status.paperNearEnd, row.paperNearEnd);
        std::vector<Finding> problems;
        std::vector<Finding> warnings;
        StatusFindings(status, &problems, &warnings);
        // One finding in total shows that paper end in the fourth byte brings neither the near-end
        // warning nor stopped-by-paper-end, which comes from the second byte. ASSERT ends the test
        // here, so the at(0) below is not reached with an empty list.
        ASSERT_EQ(problems.size() + warnings.size(), 1u);
        EXPECT_EQ(std::string(row.paperEnd ? problems.at(0).cause->code : warnings.at(0).cause->code),
                  row.paperEnd ? "paper-end" : "paper-near-end");
    }
}

}  // namespace
}  // namespace morvane::cli
