// What the command echoes from outside (a targets file's lines, paths,
// what a USB printer calls itself) reaches the terminal escaped, so that
// no escape sequence in it can retitle or rewrite the terminal; JSON
// carries it escaped by JSON's own rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CTarget.h"
#include "cli/InProcess.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"
#include "port/CScriptedUsb.h"
#include "support/ScratchDirectory.h"

namespace morvane::clitest {
namespace {

namespace fs = std::filesystem;

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

// Sets the window title, then clears the screen (with the one-character
// CSI); a Latin-1 byte; a line end.
const std::string kHostile =
    "\x1b]0;owned\x07\xc2\x9b"
    "2J\xe9\nx";
const std::string kHostileShown = "\\x1b]0;owned\\x07\\xc2\\x9b2J\\xe9\\x0ax";

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Printable ASCII and line ends only: what these runs, whose outside text is
// ASCII but for the escapes, may show.
bool ShowsNoRawByte(const std::string& text) {
    for (const char c : text) {
        if (c != '\n' && (c < 0x20 || c > 0x7E)) return false;
    }
    return true;
}

class Echoes : public ::testing::Test {
protected:
    const test::CScratchDirectory scratch{"echo"};
    const std::string dir = scratch.Path();
};

// A bad line of a targets file is named, escaped, on the error stream.
TEST_F(Echoes, ATargetsFileLineIsEscaped) {
    const std::string fleet = dir + "/fleet.txt";
    { std::ofstream(fleet) << "virtual\n" << kHostile.substr(0, kHostile.find('\n')) << "\n"; }
    const ProgramRun run = RunProgram(kMorvane, {"--library", kLibrary, "status", "--targets", fleet});
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_NE(run.err.find("line 2: unknown target " + kHostileShown.substr(0, kHostileShown.find("\\x0a")) + ":"),
              std::string::npos)
        << Describe(run);
    EXPECT_TRUE(ShowsNoRawByte(run.err)) << Describe(run);
}

// A printer whose path holds escapes: its result's headline shows the path
// escaped, and the JSON carries it by JSON's rules, a byte that is no
// UTF-8 as U+FFFD; so does the page's path.
TEST_F(Echoes, APathIsEscapedWhereverAResultShowsIt) {
    const std::string device = dir + "/" + kHostile;
    const auto status = [&](std::vector<std::string> more) {
        CLinkPrinter printer(LinkKind::kPty, PrinterAnswers{}, LinkBehaviour{});
        fs::remove(device);
        fs::create_symlink(printer.Address(), device);
        std::vector<std::string> arguments{"--library", kLibrary, "status", "--device", device, "--timeout", "1"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunProgram(kMorvane, arguments);
    };
    const ProgramRun text = status({});
    EXPECT_EQ(text.exitCode, 0) << Describe(text);
    EXPECT_TRUE(ShowsNoRawByte(text.out + text.err)) << Describe(text);
    // The headline names the target, escaped.
    EXPECT_EQ(text.out.rfind("PASS device:" + dir + "/" + kHostileShown + ": ", 0), 0u) << Describe(text);

    const ProgramRun json = status({"--json"});
    EXPECT_EQ(json.exitCode, 0) << Describe(json);
    EXPECT_TRUE(ShowsNoRawByte(json.out)) << Describe(json);
    EXPECT_NE(json.out.find("\"target\":\"device:" + dir + "/\\u001b]0;owned\\u0007\\u009b2J\\ufffd\\nx\""),
              std::string::npos)
        << Describe(json);

    const std::string page = dir + "/page " + kHostile + ".png";
    const ProgramRun printed = RunProgram(kMorvane, {"--library", kLibrary, "print", "--virtual", "--png", page});
    EXPECT_EQ(printed.exitCode, 0) << Describe(printed);
    EXPECT_TRUE(fs::exists(page));
    EXPECT_NE(printed.out.find("  page written to " + dir + "/page " + kHostileShown + ".png\n"), std::string::npos)
        << Describe(printed);
    EXPECT_TRUE(ShowsNoRawByte(printed.out + printed.err)) << Describe(printed);
}

// A capture's bytes as decode quotes them, a barcode's data among them.
TEST_F(Echoes, ACapturesBytesAreEscapedInTheListing) {
    const std::string capture = dir + "/capture.bin";
    {
        std::ofstream(capture, std::ios::binary) << std::string(
            "\x1dk\x04"
            "A\x1b]0;owned\x07"
            "B\x00Text\x1b]0;x\x07\n",
            21);
    }
    const ProgramRun run = RunProgram(kMorvane, {"decode", capture});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_NE(run.out.find("\"A\\x1b]0;owned\\x07B\""), std::string::npos) << Describe(run);
    EXPECT_TRUE(ShowsNoRawByte(run.out)) << Describe(run);
}

// What a USB printer calls itself, in list's lines, in its JSON and in the
// doctor's checks.
TEST_F(Echoes, AUsbPrintersStringsAreEscapedInTheList) {
    tool::UsbDeviceInfo device = usbtest::ScriptedPrinter(0x1234, 0x5678, "S\x1b[2J", tool::kUsbPrinterClass, true);
    device.maker = "\x1b]0;owned\x07";
    device.productName = "Caf\xe9";
    usbtest::CScriptedUsb usb({device}, {}, [](const uint8_t*, size_t) { return std::vector<uint8_t>{}; });
    cli::UseUsbDevices(&usb);
    const ProgramRun text = RunInProcess(kLibrary, {"list"});
    const ProgramRun json = RunInProcess(kLibrary, {"list", "--json"});
    const ProgramRun doctor = RunInProcess(kLibrary, {"doctor", "--usb"});
    cli::UseUsbDevices(nullptr);

    EXPECT_EQ(text.exitCode, 0) << Describe(text);
    EXPECT_EQ(text.out.rfind(
                  "--usb 1234:5678:S\\x1b[2J  usb 1234:5678 \"\\x1b]0;owned\\x07 Caf\\xe9\", serial S\\x1b[2J,", 0),
              0u)
        << Describe(text);
    EXPECT_TRUE(ShowsNoRawByte(text.out)) << Describe(text);

    EXPECT_TRUE(ShowsNoRawByte(json.out)) << Describe(json);
    for (const char* member : {"\"maker\":\"\\u001b]0;owned\\u0007\"", "\"product\":\"Caf\\ufffd\"",
                               "\"serial\":\"S\\u001b[2J\"", "\"targetsLine\":\"usb:1234:5678:S\\u001b[2J\""}) {
        EXPECT_NE(json.out.find(member), std::string::npos) << member << "\n" << Describe(json);
    }
    JsonValue object;
    EXPECT_TRUE(ParseJson(json.out.substr(0, json.out.find('\n')), &object)) << Describe(json);

    EXPECT_EQ(doctor.out.rfind("FAIL usb:1234:5678:S\\x1b[2J: permission denied: ", 0), 0u) << Describe(doctor);
    EXPECT_NE(doctor.out.find("(\\x1b]0;owned\\x07 Caf\\xe9)"), std::string::npos) << Describe(doctor);
    EXPECT_TRUE(ShowsNoRawByte(doctor.out)) << Describe(doctor);
}

}  // namespace
}  // namespace morvane::clitest
