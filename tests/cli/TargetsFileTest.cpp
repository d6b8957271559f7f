// The targets file: each form a line can take, and the bad lines a fleet
// file gets wrong, each a usage error naming its line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/Subprocess.h"
#include "cli/TargetsFile.h"
#include "support/ScratchDirectory.h"

namespace morvane::cli {
namespace {

using clitest::ProgramRun;

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

// Used as the text of failed checks on the command, so a wrong exit code shows up together with
// what the command printed on both streams.
std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Calls ParseTargetLine directly, with no file. A line without a target must still return true and
// leave the request empty, which is how blank and comment lines differ from bad ones.
TEST(TargetsFile, EachFormOfALine) {
    struct Row {
        const char* line;
        bool target;  // false: skipped
        TargetKind kind;
        const char* address;
        // Zero when the line gives no rate: "serial:/dev/ttyS1@115200" splits into the path
        // /dev/ttyS1 and 115200.
        uint32_t baud;
    };
    // A '#' opens a comment at the start of a line or after white space, so "printer.lan:9101 #
    // bar" loses its tail while "device:/dev/lp#2" keeps its name whole. Text with no scheme is a
    // tcp address, and the colons of a bare "fe80::1" count neither as a scheme nor as a port.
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
        {"10.0.0.5", true, TargetKind::kTcp, "10.0.0.5", 0},
        {"printer.lan:9101 # bar", true, TargetKind::kTcp, "printer.lan:9101", 0},
        {"front_desk-2", true, TargetKind::kTcp, "front_desk-2", 0},
        {"[fe80::1%eth0]:9100", true, TargetKind::kTcp, "[fe80::1%eth0]:9100", 0},
        {"fe80::1", true, TargetKind::kTcp, "fe80::1", 0},
        {"", false, TargetKind::kVirtual, "", 0},
        {" \t\r", false, TargetKind::kVirtual, "", 0},
        {"# the shop on the corner", false, TargetKind::kVirtual, "", 0},
        {"   #tcp:10.0.0.7", false, TargetKind::kVirtual, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        // Fresh for each row, so a request left by the row before cannot pass for this one's.
        std::optional<TargetRequest> request;
        std::string error;
        ASSERT_TRUE(ParseTargetLine(row.line, &request, &error)) << error;
        // An assertion that ends the test, because the lines below dereference the request.
        ASSERT_EQ(request.has_value(), row.target);
        // In a skipped row the kind, address and baud only fill the struct and are not compared.
        if (!request) continue;
        EXPECT_EQ(request->kind, row.kind);
        EXPECT_EQ(request->address, row.address);
        EXPECT_EQ(request->baud, row.baud);
    }
}

TEST(TargetsFile, BadLinesSayWhatIsWrong) {
    struct Row {
        std::string line;
        std::string words;  // in the message
    };
    const Row rows[] = {
        {"tcp", "unknown target"},
        {"serial", "unknown target serial: give HOST[:PORT], tcp:HOST[:PORT]"},
        {"/dev/usb/lp0", "unknown target /dev/usb/lp0"},
        {"10.0.0.5:99999", "unknown target 10.0.0.5:99999"},
        {"printer lan", "unknown target printer lan"},
        {"[fe80::1]x", "unknown target"},
        {"fe80::zz", "unknown target"},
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
        // What the line holds is echoed escaped, and cut.
        {"\x1b]0;owned\x07", "unknown target \\x1b]0;owned\\x07:"},
        {"tcp:" + std::string(5000, 'h') + ":x", "bad tcp target tcp:" + std::string(60, 'h')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        std::optional<TargetRequest> request;
        std::string error;
        EXPECT_FALSE(ParseTargetLine(row.line, &request, &error));
        // A search for part of the message, so the rest of its wording may change. For the
        // 5000-letter host this proves that the first 60 letters are echoed, not where the cut
        // falls.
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
    // Rows with NUL bytes give their length, as a plain literal would stop at the first one:
    // "virtual", its line end and three NULs make 11. The long run of '#' shows that the length
    // limit holds for comments as well.
    const Row rows[] = {
        {"# fleet\ntcp:10.0.0.5\n\nvirtual\r\nserial:/dev/ttyS0", {2, 4, 5}, ""},
        {"", {}, ""},
        {"tcp:10.0.0.5\ntcp:10.0.0.6\nbo/gus\ntcp:10.0.0.7\n", {}, "fleet.txt line 3: unknown target bo/gus"},
        {"virtual\n" + std::string(5000, 'x') + "\n", {}, "fleet.txt line 2: the line is longer than 4096"},
        {std::string(100000, '#'), {}, "fleet.txt line 1: the line is longer than 4096"},
        // A byte-order mark opens the first line only.
        {"\xEF\xBB\xBFtcp:10.0.0.5\n10.0.0.6\n", {1, 2}, ""},
        {"virtual\n\xEF\xBB\xBFtcp:10.0.0.5\n", {}, "fleet.txt line 2: unknown target \\xef\\xbb\\xbftcp"},
        {std::string("\xFF\xFEv\0i\0", 6), {}, "fleet.txt line 1: the file is UTF-16 text; save it as UTF-8"},
        {std::string("virtual\n\0\0\0", 11), {}, "fleet.txt line 2: the line holds a NUL byte"},
    };
    for (const Row& row : rows) {
        // Cut to 40 characters, so the row of 100000 does not flood a failure's output.
        SCOPED_TRACE(row.text.substr(0, 40));
        std::FILE* stream = tmpfile();
        ASSERT_NE(stream, nullptr);
        // Written by length, since fputs would stop at the first NUL.
        std::fwrite(row.text.data(), 1, row.text.size(), stream);
        // Back to the start, or the read would begin at the end of what was just written.
        std::rewind(stream);
        std::vector<TargetRequest> targets;
        std::string error;
        const bool read = ReadTargets(stream, "fleet.txt", &targets, &error);
        // Closed before the checks, so an assertion that leaves the test cannot leak the stream.
        std::fclose(stream);
        if (row.error[0] != '\0') {
            EXPECT_FALSE(read);
            // With a start of 0, rfind matches only at the beginning, so the message must open
            // with the file's name and line.
            EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(read) << error;
        std::vector<size_t> lines;
        for (const TargetRequest& target : targets) lines.push_back(target.index);
        EXPECT_EQ(lines, row.lines);
    }
}

// Through the command: a source that never ends, or a huge file that is no
// list of targets, is refused at the first byte that shows it, not once it
// was read whole (or never).
TEST(TargetsFile, TheCommandReadsNoFurtherThanTheFirstBadByte) {
    const test::CScratchDirectory dir("targets");
    const std::string sparse = dir / "sparse-fleet.txt";
    { std::ofstream(sparse) << "virtual\n"; }
    // A gigabyte of nothing, taking no room on the disk.
    ASSERT_EQ(truncate(sparse.c_str(), 1ll << 30), 0);
    struct Row {
        std::vector<std::string> command;
        std::string words;
    };
    const Row rows[] = {
        {{kMorvane, "--library", kLibrary, "status", "--targets", "/dev/zero"},
         "morvane: /dev/zero line 1: the line holds a NUL byte; a targets file is text"},
        {{kMorvane, "--library", kLibrary, "status", "--targets", sparse},
         "morvane: " + sparse + " line 2: the line holds a NUL byte"},
        // Bytes without end and without a line end.
        {{"/bin/bash", "-c", "yes x | tr -d '\\n' | \"$0\" \"$@\"", kMorvane, "--library", kLibrary, "print",
          "--targets", "-"},
         "morvane: standard input line 1: the line is longer than 4096 characters"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words);
        const ProgramRun run =
            clitest::RunProgram(row.command.front(), {row.command.begin() + 1, row.command.end()}, 30);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        // Nothing is printed even for the sparse file, whose first line is a good target: no
        // target runs before the whole list is accepted.
        EXPECT_EQ(run.out, "") << Describe(run);
        EXPECT_EQ(run.err.rfind(row.words, 0), 0u) << Describe(run);
    }
}

// A fleet file saved with a byte-order mark, and a printer named by its
// address alone, as an inventory export gives them.
TEST(TargetsFile, TheCommandTakesAMarkAndBareAddresses) {
    clitest::CLinkPrinter printer(clitest::LinkKind::kTcp, clitest::PrinterAnswers{}, clitest::LinkBehaviour{});
    const test::CScratchDirectory dir("targets");
    const std::string fleet = dir / "marked-fleet.txt";
    {
        std::ofstream(fleet) << "\xEF\xBB\xBF# the shop\n"
                             << printer.Address() << "\n  " << printer.Address() << "  # again\n";
    }
    // Both lines name the same printer, so one job at a time keeps the two runs from overlapping
    // on it.
    const ProgramRun run = clitest::RunProgram(
        kMorvane, {"--library", kLibrary, "status", "--targets", fleet, "--jobs", "1", "--timeout", "1", "--json"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // The file gives the bare address; the result must name it with the tcp: scheme.
    const std::string target = "\"target\":\"tcp:" + printer.Address() + "\"";
    for (const char* index : {"{\"index\":2,", "{\"index\":3,"}) {
        const size_t at = run.out.find(index);
        ASSERT_NE(at, std::string::npos) << Describe(run);
        // The target must follow its index directly, which ties it to that result and not to a
        // later one.
        EXPECT_EQ(run.out.find(target, at), at + std::string(index).size()) << Describe(run);
    }
    EXPECT_EQ(run.out.find("\"verdict\":\"fail\""), std::string::npos) << Describe(run);
    std::remove(fleet.c_str());
}

}  // namespace
}  // namespace morvane::cli
