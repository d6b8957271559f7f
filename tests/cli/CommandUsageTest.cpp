// What the command line takes and refuses, and the help it gives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CTarget.h"
#include "cli/CommandRun.h"
#include "cli/InProcess.h"
#include "cli/MachineSurvey.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "morvane/morvane.h"
#include "support/ScratchDirectory.h"

#include "port/CScriptedUsb.h"
#include "port/PortBackend.h"
#include "port/StopRequest.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::clitest {
namespace {

// Each row must end with exit code 2, a message on the error stream and an empty standard output.
// Unlike ExpectOneLineError, this lets the message take more than one line.
TEST(MorvaneCommand, UsageErrorsExitTwo) {
    const test::CScratchDirectory dir("usage");
    // A good entry and a comment come before the entry with port 0, which lies below the lowest
    // port allowed, 1. The run is refused only if the file is read past its first line.
    const std::string badFleet = WriteTempFile(dir, "bad-fleet.txt", "virtual\n# two\ntcp:host:0\n");
    // This file can be read but names no target, which is a different case from the missing file
    // in the rows below.
    const std::string emptyFleet = WriteTempFile(dir, "empty-fleet.txt", "# nothing yet\n\n");
    // Some rows join parts that are accepted elsewhere, such as drawer 0 with --png or status with
    // --name, so what is refused is the combination. Others leave out a needed part, as drawer
    // does without its number.
    const std::vector<std::vector<std::string>> rows = {
        {"print", "--targets", badFleet},
        {"drawer", "0", "--targets", emptyFleet},
        {"print", "--targets", dir / "no-such-fleet.txt"},
        {"print", "--targets", emptyFleet, "--tcp", "127.0.0.1"},
        {"print", "--targets", emptyFleet, "--targets", emptyFleet},
        {"emulate", "--targets", emptyFleet},
        {"frobnicate"},
        {"print", "--bogus"},
        {"print", "--tcp"},
        {"print", "--timeout", "0"},
        {"print", "--timeout", "soon"},
        {"print", "--tcp", "host:99999"},
        {"print", "--usb", "12345:1"},
        {"drawer", "0", "--usb=1234"},
        {"print", "--usb", "1234:zz:SERIAL"},
        {"print", "--serial", "/dev/ttyS0", "--baud", "12345"},
        {"print", "--fault", "sometimes"},
        {"print", "--tcp", "127.0.0.1", "--fault", "offline"},
        {"status", "--tcp", "127.0.0.1", "--name", "Till 7"},
        {"print", "stray"},
        {"drawer"},
        {"drawer", "2"},
        {"drawer", "0", "--png", "x.png"},
        {"render", "capture.bin"},
        {"decode"},
        {"emulate", "--tcp", "127.0.0.1"},
        // An empty value, as an unset variable gives, is not the default.
        {"print", "--targets", ""},
        {"print", "--virtual="},
        {"print", "--profile", ""},
        {"drawer", "1", "--name="},
        {"render", "capture.bin", "--png", "page.png", "--profile", ""},
        {"--library", "", "status"},
        {"--library=", "status"},
    };
    for (const std::vector<std::string>& row : rows) {
        // The empty case is handled first because back() is undefined on an empty row.
        SCOPED_TRACE(row.empty() ? "(nothing)" : row.back());
        const ProgramRun run = Morvane(row);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("morvane: "), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
    }
}

TEST(MorvaneCommand, EveryCommandHasHelp) {
    for (const char* command : {"print", "drawer", "emulate", "render", "decode"}) {
        const ProgramRun run = Morvane({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        // rfind with position 0 can match only at the very start, so this asks that the help
        // begins with the usage line of that command.
        EXPECT_EQ(run.out.rfind(std::string("Usage: morvane ") + command, 0), 0u) << run.out;
    }
}

// An option's description in a help text, its wrapped lines joined and
// its commas dropped, between spaces: " a b or c ".
std::string OptionDescription(const std::string& help, const std::string& option) {
    // The newline, the two spaces and the closing space tie the match to the option's own entry,
    // so a mention of it inside another description is passed over. An option that is not found
    // gives an empty string, which a found one never does, as its result holds at least the two
    // outer spaces.
    const size_t start = help.find("\n  " + option + " ");
    if (start == std::string::npos) return "";
    // The 3 stands for the newline and two spaces that were matched before the option, so the rest
    // begins at the space right after its name.
    std::istringstream lines(help.substr(start + 3 + option.size()));
    std::string line;
    std::getline(lines, line);
    // The first line is taken whatever its indent. Later lines join only while they start with the
    // deep indent of wrapped text, so the next option, which is indented by two spaces, ends the
    // description.
    std::string description = line;
    while (std::getline(lines, line) && line.rfind("                        ", 0) == 0) description += " " + line;
    // Starting with a space puts one before the first word and keeps back() valid from the first
    // character on. Commas are skipped before spaces are folded, so "  maker,  serial" becomes "
    // maker serial" here and gains its closing space on return.
    std::string folded = " ";
    for (char c : description) {
        if (c == ',') continue;
        if (c != ' ' || folded.back() != ' ') folded += c;
    }
    return folded + " ";
}

// The help's lists are made from the tables the parser reads; the fields
// and faults are written out here, so a row the tables lose, or one added
// without its words in the help, fails.
TEST(MorvaneCommand, HelpNamesEveryProfileFieldAndFault) {
    // The entries are written as OptionDescription leaves them, without commas and with single
    // spaces. Each is searched for with a space on both sides, so a longer word that merely
    // contains "name" does not count.
    const std::vector<std::string> fields{"a setting number (3=6)",
                                          "maker",
                                          "serial",
                                          "name",
                                          "model",
                                          "firmware",
                                          "marked",
                                          "info.X",
                                          "drawer.close (seconds after a kick default 2 or never)",
                                          "drawer (none: no drawer sensor)"};
    // The link's faults only the in-process printer plays; the emulator
    // plays the printer's own.
    const std::vector<std::pair<std::string, bool>> faults{
        {"busy=N", true},       {"split", true},     {"silent", true},      {"baud=N", true},   {"unplug=N", true},
        {"paper-end=N", false}, {"near-end", false}, {"cover-open", false}, {"offline", false}, {"cutter", false}};
    // All four commands must describe --set with every field, while render must have no --fault
    // entry at all.
    for (const std::string command : {"print", "drawer", "emulate", "render"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = Morvane({command, "--help"});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        // The option is matched together with its placeholder, so renaming KEY=VALUE in the help
        // gives an empty description and fails every field.
        const std::string set = OptionDescription(run.out, "--set KEY=VALUE");
        for (const std::string& field : fields)
            EXPECT_NE(set.find(" " + field + " "), std::string::npos) << field << " not in:" << set;
        const std::string fault = OptionDescription(run.out, "--fault KIND");
        const bool emulate = command == "emulate";
        const bool takesFaults = command == "print" || command == "drawer" || emulate;
        // This holds in both directions: a command that takes faults must describe them, and
        // render must not.
        EXPECT_EQ(!fault.empty(), takesFaults) << run.out;
        if (!takesFaults) continue;
        for (const auto& [kind, linkOnly] : faults) {
            // For emulate, "busy=N" is a link fault, so the right side is false and the word must
            // be absent; "paper-end=N" gives true and must be present. For print and drawer the
            // right side is true for every fault.
            EXPECT_EQ(fault.find(" " + kind + " ") != std::string::npos, !(emulate && linkOnly))
                << kind << " in:" << fault;
        }
    }
}

// A setting is checked when the command line is read, before any printer is
// opened or any port listened on, and the message names what is wrong.
TEST(MorvaneCommand, BadSettingsAreUsageErrors) {
    // A run that got as far as connecting to this port would end with exit code 1. Exit code 2 in
    // the row that uses it therefore shows that the setting was refused first.
    const CRefusingPort refusing;
    struct Row {
        std::vector<std::string> arguments;
        std::string named;
    };
    // Several values sit just past a limit: 65536 is one above the largest setting value, and
    // 4294967296 is one above the largest count. The render row names a capture that does not
    // exist, so its message must be about the setting and not about the file.
    const Row rows[] = {
        {{"print", "--set", "colour=red"}, "unknown profile key 'colour'"},
        {{"print", "--set", "3=x"}, "setting 3 needs a value from 0 to 65535, got 'x'"},
        {{"print", "--tcp", refusing.Address(), "--set", "3=65536"}, "got '65536'"},
        {{"drawer", "0", "--set", "info.AB=x"}, "unknown profile key 'info.AB'"},
        {{"render", "no-such-capture.bin", "--png", "never.png", "--set", "serial"},
         "expected key=value, got 'serial'"},
        {{"emulate", "--listen", "127.0.0.1:0", "--set", "=5"}, "expected key=value, got '=5'"},
        {{"print", "--fault", "split=2"}, "bad --fault split=2: use busy=N"},
        {{"print", "--fault", "busy=4294967296"}, "bad --fault busy=4294967296"},
        {{"print", "--fault", "paper-end=0"}, "bad --fault paper-end=0"},
        {{"emulate", "--listen", "127.0.0.1:0", "--fault", "split"}, "split is played by the in-process link only"},
        {{"print", "--set", "drawer.close=soon"}, "drawer.close needs seconds from 0 to 3600 or never, got 'soon'"},
        {{"emulate", "--listen", "127.0.0.1:0", "--set", "drawer=two"}, "drawer needs none or sensor, got 'two'"},
    };
    // Exit code 2 alone would not show which check refused the row, so the single error line must
    // also hold the words given with it.
    for (const Row& row : rows) ExpectOneLineError(row.arguments, 2, row.named);
}

// A number on the command line is plain decimal digits, and a bad one is
// told with the range it takes; a decimal fraction of seconds stays allowed.
TEST(MorvaneCommand, NumbersArePlainDecimalsWithTheirRange) {
    // The range texts are kept in one place because many rows expect them; a new limit in the
    // command has to be changed here as well.
    const std::string timeoutRange = "give seconds in plain decimal from 0.001 to 3600";
    const std::string baudRange = "in plain digits from 300 to 4000000";
    struct Row {
        std::vector<std::string> arguments;
        std::string named;
    };
    // Forms such as "0x10", " 5", "1e-9", "+2", "inf" and "5." are all taken by strtod, so a plain
    // library conversion would let them through. The rate 12345 lies inside the range and is still
    // refused, because it is not a rate a serial line takes. In "bad --timeout  5" the second
    // space belongs to the argument.
    const Row rows[] = {
        {{"print", "--timeout", "0x10"}, "bad --timeout 0x10: " + timeoutRange},
        {{"print", "--timeout", " 5"}, "bad --timeout  5: " + timeoutRange},
        {{"print", "--timeout", "1e-9"}, "bad --timeout 1e-9: " + timeoutRange},
        {{"print", "--timeout", "-1"}, timeoutRange},
        {{"print", "--timeout", "+2"}, timeoutRange},
        {{"print", "--timeout", "inf"}, timeoutRange},
        {{"print", "--timeout", "0.0004"}, timeoutRange},
        {{"print", "--timeout", "3600.5"}, timeoutRange},
        {{"print", "--timeout", "5."}, timeoutRange},
        {{"print", "--timeout="}, timeoutRange},
        {{"print", "--baud", "0x10"}, "bad --baud 0x10: give a rate a serial line takes, " + baudRange},
        {{"print", "--baud", " 9600"}, baudRange},
        {{"print", "--baud", "9600.0"}, baudRange},
        {{"print", "--baud", "12345"}, baudRange},
        {{"drawer", " 1"}, "bad drawer  1: give 0 or 1"},
        {{"drawer", "01"}, "give 0 or 1"},
        {{"print", "--fault", "baud=299"},
         "bad --fault baud=299: baud=N takes N in plain digits from 300 to 4294967295"},
        {{"print", "--fault", "baud=1"}, "from 300"},
        {{"print", "--fault", "busy=0x2"}, "busy=N takes N in plain digits from 1 to 4294967295"},
        {{"print", "--fault", "unplug= 5"}, "unplug=N takes N in plain digits from 1"},
        {{"print", "--set", "3=1e3"}, "setting 3 needs a value from 0 to 65535"},
        {{"print", "--tcp", "127.0.0.1:0x10"}, "the port in plain digits from 1 to 65535"},
    };
    for (const Row& row : rows) ExpectOneLineError(row.arguments, 2, row.named);
    // 0.001 and 3600 are the two ends of the range, and both are allowed. A value that was
    // accepted shows as exit code 1 with a refused connection, where a bad one would give 2.
    for (const char* seconds : {"0.5", "0.001", "3600", "2"}) {
        SCOPED_TRACE(seconds);
        // The connection is refused, so even the run with 3600 seconds does not have to wait its
        // timeout out.
        const CRefusingPort refusing;
        const ProgramRun run = Morvane({"print", "--tcp", refusing.Address(), "--timeout", seconds});
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.out.find("refused the connection"), std::string::npos) << Describe(run);
    }
}

// An argument echoed by an error is cut, whatever option or place it came in.
TEST(MorvaneCommand, LongArgumentsAreCutInMessages) {
    const std::string huge(100000, 'x');
    // The long text stands in turn as command, stray argument, option name, option value, either
    // side of an equals sign and host name, so each place that echoes an argument has to cut it.
    const std::vector<std::vector<std::string>> rows = {
        {huge},
        {"print", huge},
        {"print", "--" + huge},
        {"print", "--timeout", huge},
        {"print", "--baud", huge},
        {"print", "--fault", huge},
        {"print", "--fault", "baud=" + huge},
        {"print", "--set", huge},
        {"print", "--set", huge + "=1"},
        {"print", "--set", "3=" + huge},
        {"print", "--tcp", huge + ":0"},
        {"drawer", huge},
    };
    for (const std::vector<std::string>& row : rows) {
        // A row of one entry has no row[1] to read. The label is cut to ten characters so that the
        // long text does not fill the test's own output.
        SCOPED_TRACE(row.size() == 1 ? "command" : row[1].substr(0, 10));
        const ProgramRun run = Morvane(row);
        EXPECT_EQ(run.exitCode, 2) << run.err.substr(0, 300);
        // The limit is on the whole error text, so it also fails if the argument is cut but
        // repeated many times.
        EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 300);
        // The ellipsis must follow the last kept character directly, which shows the reader that
        // the text was cut.
        EXPECT_NE(run.err.find("x\u2026"), std::string::npos) << run.err.substr(0, 300);
        // At most 64 characters of the argument may appear in a row, so a run of 65 means the cut
        // came too late.
        EXPECT_EQ(run.err.find(std::string(65, 'x')), std::string::npos) << run.err.substr(0, 300);
    }
    // A cut never splits a character: 63 ASCII bytes, then two-byte ones.
    const ProgramRun run = Morvane({"print", "--timeout", std::string(63, 'y') + "\u00e9\u00e9\u00e9"});
    // The first two-byte character takes bytes 64 and 65, so a cut after 64 bytes would fall in
    // its middle. The cut has to step back to 63, which leaves the ellipsis right behind the last
    // y.
    EXPECT_NE(run.err.find(std::string(63, 'y') + "\u2026"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace morvane::clitest
