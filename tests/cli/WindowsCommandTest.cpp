// morvane.exe under wine against the suite's test printers: a loopback TCP
// printer, and a pty the wine prefix maps to a COM port. Each case runs the
// Linux command against the same kind of printer too: both must send the same
// bytes and give the same exit status, JSON and messages. Run by
// scripts/ci-windows.sh with MORVANE_WINDOWS_COMMAND (the path of morvane.exe,
// beside its morvane.dll) and WINEPREFIX set.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"

namespace morvane::clitest {
namespace {

const std::string kLinuxMorvane = MORVANE_CLI_PROGRAM;
const std::string kLinuxLibrary = MORVANE_CLI_LIBRARY;
// The COM port the pty printer appears as; high, so as not to take the
// prefix's own COM1 to COM4.
constexpr char kComPort[] = "COM42";

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A pty printer seen from wine: dosdevices/com42 points at the pty while the
// case runs.
class CComMapping {
public:
    explicit CComMapping(const std::string& pty) : link(Environment("WINEPREFIX") + "/dosdevices/com42") {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(pty, link);
    }
    ~CComMapping() {
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
    }

private:
    std::filesystem::path link;
};

enum class Link { kTcp, kSerial, kRefused };

struct Case {
    const char* label;
    Link link;
    LinkBehaviour behaviour;
    std::vector<std::string> test;  // the command and its options, without the target
    const char* resultName;         // in the JSON; "" when the target does not open, null for the status
};

// A loopback port nobody listens on.
std::string RefusingAddress() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof where;
    bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    close(fd);
    return "127.0.0.1:" + std::to_string(ntohs(where.sin_port));
}

struct CaseRun {
    ProgramRun program;
    std::vector<uint8_t> received;
};

// One run of `command` (the Linux or the Windows one) against a fresh printer
// of the case; the printer's address in the output is replaced by ADDRESS.
CaseRun RunCase(const Case& row, bool windows, const std::string& refused) {
    std::unique_ptr<CLinkPrinter> printer;
    std::unique_ptr<CComMapping> mapping;
    std::string address;
    std::string target;
    if (row.link == Link::kRefused) {
        address = refused;
        target = address;
    } else {
        printer = std::make_unique<CLinkPrinter>(row.link == Link::kTcp ? LinkKind::kTcp : LinkKind::kPty,
                                                 PrinterAnswers{}, row.behaviour);
        address = printer->Address();
        target = address;
        if (row.link == Link::kSerial && windows) {
            mapping = std::make_unique<CComMapping>(address);
            target = kComPort;
        }
    }
    std::vector<std::string> arguments = row.test;
    arguments.insert(arguments.end(), {row.link == Link::kSerial ? "--serial" : "--tcp", target, "--json"});
    // The page names the printer; by default by its address, which differs.
    // Only print takes a name.
    if (row.test[0] == "print") arguments.insert(arguments.end(), {"--name", "Test Printer"});
    CaseRun run;
    if (windows) {
        arguments.insert(arguments.begin(), Environment("MORVANE_WINDOWS_COMMAND"));
        // wine starts slowly on a busy machine.
        run.program = RunProgram(Environment("MORVANE_WINE").empty() ? "/usr/bin/wine" : Environment("MORVANE_WINE"),
                                 arguments, 180);
    } else {
        arguments.insert(arguments.begin(), {"--library", kLinuxLibrary});
        run.program = RunProgram(kLinuxMorvane, arguments);
    }
    if (printer) run.received = MaskClock(WithoutStatusRequests(printer->Received()));
    // The console of a Windows program ends its lines with CR LF.
    for (std::string* text : {&run.program.out, &run.program.err}) {
        std::erase(*text, '\r');
        for (size_t at; (at = text->find(target)) != std::string::npos;) text->replace(at, target.size(), "ADDRESS");
        // wine hands the closed pty behind COM42 to the command either as the
        // end of the file or as the driver's "device removed", whichever of
        // its threads sees it first; both are the one drop Linux calls a
        // hang-up, so the comparison reads them as one.
        if (windows && row.link == Link::kSerial) {
            const std::string removed = "the device went away (unplugged or switched off?)";
            for (size_t at; (at = text->find(removed)) != std::string::npos;) {
                text->replace(at, removed.size(), "the link hung up (unplugged or switched off?)");
            }
        }
    }
    return run;
}

// The run's seconds, and the JSON with them masked, and the byte counts,
// which the status requests around the test make differ.
double TakeSeconds(std::string* out) {
    static const std::regex seconds("\"seconds\":([0-9.]+)");
    static const std::regex counts("\"(bytesSent|bytesReceived)\":[0-9]+");
    std::smatch found;
    if (!std::regex_search(*out, found, seconds)) return -1;
    const double value = std::stod(found[1].str());
    *out = std::regex_replace(std::regex_replace(*out, seconds, "\"seconds\":0"), counts, "\"$1\":0");
    return value;
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

TEST(WindowsCommand, DoesWhatTheLinuxCommandDoes) {
    ASSERT_FALSE(Environment("MORVANE_WINDOWS_COMMAND").empty()) << "set MORVANE_WINDOWS_COMMAND to morvane.exe";
    ASSERT_FALSE(Environment("WINEPREFIX").empty()) << "set WINEPREFIX to the wine prefix to run it in";
    // A reply timeout of 2 s: one of them ends the silent printers' runs,
    // a second would show as 4 s.
    const std::vector<std::string> silentPrint{"print", "--timeout", "2"};
    const Case cases[] = {
        {"print over tcp", Link::kTcp, {}, {"print"}, "MORVANE_RESULT_SUCCESS"},
        {"drawer over tcp", Link::kTcp, {}, {"drawer", "1"}, "MORVANE_RESULT_SUCCESS"},
        {"print over a COM port", Link::kSerial, {}, {"print", "--baud", "115200"}, "MORVANE_RESULT_SUCCESS"},
        {"drawer over a COM port", Link::kSerial, {}, {"drawer", "0"}, "MORVANE_RESULT_SUCCESS"},
        {"silent tcp printer", Link::kTcp, {true, 0}, silentPrint, "MORVANE_RESULT_NO_REPLY"},
        {"silent printer on a COM port", Link::kSerial, {true, 0}, silentPrint, "MORVANE_RESULT_NO_REPLY"},
        {"tcp printer dropping the link", Link::kTcp, {false, 3}, {"print"}, "MORVANE_RESULT_PORT_FAILED"},
        {"printer on a COM port dropping the link", Link::kSerial, {false, 3}, {"print"}, "MORVANE_RESULT_PORT_FAILED"},
        {"status over tcp", Link::kTcp, {}, {"status"}, nullptr},
        {"status over a COM port", Link::kSerial, {}, {"status"}, nullptr},
        {"refused connection", Link::kRefused, {}, {"print"}, ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string refused = RefusingAddress();
        CaseRun onLinux = RunCase(row, false, refused);
        CaseRun onWindows = RunCase(row, true, refused);
        const double linuxSeconds = TakeSeconds(&onLinux.program.out);
        const double windowsSeconds = TakeSeconds(&onWindows.program.out);

        EXPECT_EQ(onWindows.program.exitCode, onLinux.program.exitCode) << Describe(onWindows.program);
        EXPECT_EQ(onWindows.program.out, onLinux.program.out) << Describe(onWindows.program);
        EXPECT_EQ(onWindows.program.err, onLinux.program.err) << Describe(onWindows.program);
        EXPECT_EQ(onWindows.received, onLinux.received) << "the printer got other bytes from morvane.exe";
        if (row.resultName == nullptr) continue;  // the status has no result of the library's
        if (*row.resultName == '\0') {
            // A target that cannot be reached fails on the output like any other.
            EXPECT_NE(onWindows.program.out.find("\"causes\":[\"refused\"]"), std::string::npos)
                << Describe(onWindows.program);
            continue;
        }
        JsonValue result;
        ASSERT_TRUE(ParseJson(onWindows.program.out.substr(0, onWindows.program.out.find('\n')), &result))
            << Describe(onWindows.program);
        ASSERT_NE(result.Find("resultName"), nullptr);
        EXPECT_EQ(result.Find("resultName")->text, row.resultName);
        if (std::string(row.resultName) == "MORVANE_RESULT_SUCCESS") {
            EXPECT_FALSE(onWindows.received.empty());
        }
        if (row.behaviour.silent) {
            EXPECT_GE(windowsSeconds, 2.0) << "the reply timeout was not waited out";
            EXPECT_LT(windowsSeconds, 3.5) << "more than one reply timeout (Linux took " << linuxSeconds << " s)";
        }
    }
}

// What this build leaves out is a usage error, named as such, never a test
// that ran and failed: a script tells exit 2 from a broken printer.
TEST(WindowsCommand, RefusesWhatTheBuildLeavesOut) {
    ASSERT_FALSE(Environment("MORVANE_WINDOWS_COMMAND").empty()) << "set MORVANE_WINDOWS_COMMAND to morvane.exe";
    const std::vector<std::string> leftOut[] = {
        {"print", "--device", "COM3"},
        {"drawer", "0", "--device", "\\\\.\\USB001"},
        {"print", "--usb"},
        {"status", "--virtual"},
        {"emulate", "--listen", "127.0.0.1:0"},
        {"render", "page.bin", "--png", "page.png"},
        {"decode", "page.bin"},
        {"list"},
        {"doctor"},
    };
    for (std::vector<std::string> arguments : leftOut) {
        SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] + " ..." : ""));
        arguments.insert(arguments.begin(), Environment("MORVANE_WINDOWS_COMMAND"));
        ProgramRun run = RunProgram(Environment("MORVANE_WINE").empty() ? "/usr/bin/wine" : Environment("MORVANE_WINE"),
                                    arguments, 180);
        std::erase(run.err, '\r');
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("not part of this build"), std::string::npos) << Describe(run);
        EXPECT_TRUE(run.out.empty()) << Describe(run);
    }
    // With no printers to find, no target is a usage error that says which
    // targets there are.
    ProgramRun bare = RunProgram(Environment("MORVANE_WINE").empty() ? "/usr/bin/wine" : Environment("MORVANE_WINE"),
                                 {Environment("MORVANE_WINDOWS_COMMAND"), "print"}, 180);
    std::erase(bare.err, '\r');
    EXPECT_EQ(bare.exitCode, 2) << Describe(bare);
    EXPECT_NE(
        bare.err.find("no target given: give a network printer with --tcp HOST[:PORT] or a COM port with --serial "
                      "PORT"),
        std::string::npos)
        << Describe(bare);
    EXPECT_TRUE(bare.out.empty()) << Describe(bare);
}

}  // namespace
}  // namespace morvane::clitest
