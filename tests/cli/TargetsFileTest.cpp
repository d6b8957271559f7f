// The targets file: each form a line can take, and the bad lines a fleet
// file gets wrong, each a usage error naming its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/TargetsFile.h"

namespace morvane::cli {
namespace {

TEST(TargetsFile, EachFormOfALine) {
    struct Row {
        const char* line;
        bool target;  // false: skipped
        TargetKind kind;
        const char* address;
        uint32_t baud;
    };
    const Row rows[] = {
        {"tcp:10.0.0.5", true, TargetKind::kTcp, "10.0.0.5", 0},
        {"tcp:printer.lan:9101", true, TargetKind::kTcp, "printer.lan:9101", 0},
        {"tcp:[fe80::1]:9100", true, TargetKind::kTcp, "[fe80::1]:9100", 0},
        {"serial:/dev/ttyUSB0", true, TargetKind::kSerial, "/dev/ttyUSB0", 0},
        {"serial:/dev/ttyS1@115200", true, TargetKind::kSerial, "/dev/ttyS1", 115200},
        {"device:/dev/usb/lp0", true, TargetKind::kDevice, "/dev/usb/lp0", 0},
        {"virtual", true, TargetKind::kVirtual, "", 0},
        {"virtual:58mm", true, TargetKind::kVirtual, "58mm", 0},
        {"  tcp:10.0.0.6\t# front desk\r", true, TargetKind::kTcp, "10.0.0.6", 0},
        {"device:/dev/lp#2", true, TargetKind::kDevice, "/dev/lp#2", 0},
        {"usb:1234:5678", true, TargetKind::kUsb, "1234:5678", 0},
        {"usb:1234:5678:A100", true, TargetKind::kUsb, "1234:5678:A100", 0},
        {"", false, TargetKind::kVirtual, "", 0},
        {" \t\r", false, TargetKind::kVirtual, "", 0},
        {"# the shop on the corner", false, TargetKind::kVirtual, "", 0},
        {"   #tcp:10.0.0.7", false, TargetKind::kVirtual, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::optional<TargetRequest> request;
        std::string error;
        ASSERT_TRUE(ParseTargetLine(row.line, &request, &error)) << error;
        ASSERT_EQ(request.has_value(), row.target);
        if (!request) continue;
        EXPECT_EQ(request->kind, row.kind);
        EXPECT_EQ(request->address, row.address);
        EXPECT_EQ(request->baud, row.baud);
    }
}

TEST(TargetsFile, BadLinesSayWhatIsWrong) {
    struct Row {
        std::string line;
        const char* words;  // in the message
    };
    const Row rows[] = {
        {"10.0.0.5", "unknown target 10.0.0.5"},
        {"tcp", "unknown target"},
        {"tcp:", "bad tcp target"},
        {"tcp:host:99999", "bad tcp target"},
        {"tcp:host:", "bad tcp target"},
        {"serial:", "needs a path"},
        {"serial:@9600", "needs a path"},
        {"serial:/dev/ttyS0@12345", "bad serial rate @12345"},
        {"serial:/dev/ttyS0@fast", "bad serial rate"},
        {"device:", "needs a path"},
        {"virtual:letter", "letter"},
        {"usb:1234", "bad usb target"},
        {"usb:234:5678", "bad usb target"},
        {"usb:1234:5678:", "bad usb target"},
        {"ftp:10.0.0.5", "unknown target ftp:10.0.0.5"},
        {std::string("tcp:10.0.0.5\0x", 14), "NUL"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::optional<TargetRequest> request;
        std::string error;
        EXPECT_FALSE(ParseTargetLine(row.line, &request, &error));
        EXPECT_NE(error.find(row.words), std::string::npos) << error;
    }
}

// A file's targets carry their line numbers; the first bad line stops the
// read and is named, whatever the file holds.
TEST(TargetsFile, AFileNumbersItsLines) {
    struct Row {
        std::string text;
        std::vector<size_t> lines;  // of the targets read
        const char* error;          // empty: the read succeeds
    };
    const Row rows[] = {
        {"# fleet\ntcp:10.0.0.5\n\nvirtual\r\nserial:/dev/ttyS0", {2, 4, 5}, ""},
        {"", {}, ""},
        {"tcp:10.0.0.5\ntcp:10.0.0.6\nbogus\ntcp:10.0.0.7\n", {}, "fleet.txt line 3: unknown target bogus"},
        {"virtual\n" + std::string(5000, 'x') + "\n", {}, "fleet.txt line 2: the line is longer than 4096"},
        {std::string(100000, '#'), {}, "fleet.txt line 1: the line is longer than 4096"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        std::FILE* stream = tmpfile();
        ASSERT_NE(stream, nullptr);
        std::fwrite(row.text.data(), 1, row.text.size(), stream);
        std::rewind(stream);
        std::vector<TargetRequest> targets;
        std::string error;
        const bool read = ReadTargets(stream, "fleet.txt", &targets, &error);
        std::fclose(stream);
        if (row.error[0] != '\0') {
            EXPECT_FALSE(read);
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(read) << error;
        std::vector<size_t> lines;
        for (const TargetRequest& target : targets) lines.push_back(target.index);
        EXPECT_EQ(lines, row.lines);
    }
}

}  // namespace
}  // namespace morvane::cli
