// The four real-time status bytes to the conditions they name, and the
// words a test's verdict gives for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/PrinterStatus.h"

namespace morvane::cli {
namespace {

TEST(PrinterStatus, EachBitNamesItsCondition) {
    struct Row {
        const char* label;
        std::array<uint8_t, 4> bytes;
        std::vector<std::string> set;  // the JSON keys that are true besides "online"
        bool online;
        bool drawerHigh;
        std::vector<std::string> problems;
        std::vector<std::string> warnings;
    };
    const Row rows[] = {
        {"all is well", {0x12, 0x12, 0x12, 0x12}, {}, true, false, {}, {}},
        {"drawer pin high", {0x16, 0x12, 0x12, 0x12}, {}, true, true, {}, {}},
        {"offline", {0x1A, 0x12, 0x12, 0x12}, {}, false, false, {"the printer is offline"}, {}},
        {"feed button held", {0x52, 0x12, 0x12, 0x12}, {"feedButton"}, true, false, {}, {}},
        {"cover open", {0x1A, 0x16, 0x12, 0x12}, {"coverOpen"}, false, false,
         {"the printer is offline", "the printer's cover is open"}, {}},
        {"stopped by paper end", {0x12, 0x32, 0x12, 0x72}, {"paperEnd", "stoppedByPaperEnd"}, true, false,
         {"the printer is out of paper", "printing stopped at the paper end"}, {}},
        {"paper near end, either bit", {0x12, 0x12, 0x12, 0x16}, {"paperNearEnd"}, true, false, {}, {"the paper is nearly out"}},
        {"paper near end, both bits", {0x12, 0x12, 0x12, 0x1E}, {"paperNearEnd"}, true, false, {}, {"the paper is nearly out"}},
        {"mechanical error", {0x12, 0x52, 0x16, 0x12}, {"mechanicalError"}, true, false,
         {"the printer reports a mechanical error (a paper jam?)"}, {}},
        {"autocutter error", {0x12, 0x52, 0x1A, 0x12}, {"autocutterError"}, true, false,
         {"the printer reports an autocutter error"}, {}},
        {"unrecoverable error", {0x12, 0x52, 0x32, 0x12}, {"unrecoverableError"}, true, false,
         {"the printer reports an unrecoverable error"}, {}},
        {"auto-recoverable error", {0x12, 0x12, 0x52, 0x12}, {"autoRecoverableError"}, true, false,
         {"the printer reports an auto-recoverable error (the head too hot?)"}, {}},
        {"an error without a cause", {0x12, 0x52, 0x12, 0x12}, {}, true, false, {"the printer reports an error"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        for (const uint8_t byte : row.bytes) EXPECT_TRUE(IsStatusByte(byte));
        const PrinterStatus status = DecodeStatus(row.bytes);
        EXPECT_EQ(status.online, row.online);
        EXPECT_EQ(status.drawerHigh, row.drawerHigh);
        std::vector<std::string> set;
        for (const StatusField& field : StatusFields(status)) {
            if (field.value && std::string(field.key) != "online") set.push_back(field.key);
        }
        EXPECT_EQ(set, row.set);
        std::vector<std::string> problems;
        std::vector<std::string> warnings;
        StatusProblems(status, &problems, &warnings);
        EXPECT_EQ(problems, row.problems);
        EXPECT_EQ(warnings, row.warnings);
    }
}

TEST(PrinterStatus, OnlyTheFixedFormIsAStatusByte) {
    for (const uint8_t byte : {0x00, 0x02, 0x10, 0x13, 0x92, 0xFF, 0x5F, 0x37}) {
        EXPECT_FALSE(IsStatusByte(byte)) << int(byte);
    }
    for (const uint8_t byte : {0x12, 0x16, 0x1E, 0x7E, 0x7A}) {
        EXPECT_TRUE(IsStatusByte(byte)) << int(byte);
    }
}

}  // namespace
}  // namespace morvane::cli
