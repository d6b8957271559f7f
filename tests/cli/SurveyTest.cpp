// morvane list and morvane doctor: a made-up machine through the real
// libusb and sysfs code paths (umockdev's test bed stands in for /sys and
// /dev), and the facts the doctor reads from /proc and spooler files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/DeviceFacts.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"
#include "cli/TargetsFile.h"
#include "support/ScratchDirectory.h"

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kMachine = std::string(MORVANE_TEST_DATA) + "/umockdev/printers.umockdev";

// The command on the made-up machine: a printer-class USB printer that the
// kernel's printer driver holds (with its /dev/usb/lp0), a vendor-class
// device with no bulk endpoint, and a USB serial port.
ProgramRun OnMockMachine(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--device", kMachine, "--", kMorvane};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/umockdev-run", all);
}

std::vector<JsonValue> JsonLines(const std::string& text) {
    std::vector<JsonValue> objects;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        JsonValue object;
        EXPECT_TRUE(ParseJson(text.substr(start, end - start), &object)) << text.substr(start, end - start);
        objects.push_back(object);
    }
    return objects;
}

std::string Text(const JsonValue& object, const char* key) {
    const JsonValue* value = object.Find(key);
    return value != nullptr && value->type == JsonValue::Type::kString ? value->text
                                                                       : "(" + std::string(key) + " missing)";
}

#ifdef MORVANE_SANITIZED
#define MOCK_MACHINE_OR_SKIP() GTEST_SKIP() << "umockdev's preload does not run beside a sanitizer"
#else
#define MOCK_MACHINE_OR_SKIP() (void)0
#endif

TEST(MorvaneSurvey, ListShowsTheMockMachinesPrinters) {
    MOCK_MACHINE_OR_SKIP();
    const ProgramRun run = OnMockMachine({"list", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<JsonValue> found = JsonLines(run.out);
    ASSERT_EQ(found.size(), 3u) << run.out;

    const JsonValue& usb = found[0];
    EXPECT_EQ(Text(usb, "kind"), "usb");
    EXPECT_EQ(Text(usb, "target"), "--usb 1234:5678:TP0001");
    EXPECT_EQ(Text(usb, "id"), "1234:5678");
    EXPECT_EQ(Text(usb, "maker"), "TEST MAKER");
    EXPECT_EQ(Text(usb, "product"), "Mock Printer");
    EXPECT_EQ(Text(usb, "serial"), "TP0001");
    EXPECT_EQ(Text(usb, "driver"), "usblp");
    EXPECT_EQ(Text(usb, "path"), "/dev/bus/usb/001/004");
    ASSERT_NE(usb.Find("interfaceClass"), nullptr);
    EXPECT_EQ(usb.Find("interfaceClass")->number, 7);
    ASSERT_NE(usb.Find("bidirectional"), nullptr);
    EXPECT_TRUE(usb.Find("bidirectional")->boolean);
    ASSERT_NE(usb.Find("mayOpen"), nullptr);
    EXPECT_EQ(usb.Find("mayOpen")->type, JsonValue::Type::kBool);

    EXPECT_EQ(Text(found[1], "target"), "--device /dev/usb/lp0");
    EXPECT_EQ(Text(found[2], "target"), "--serial /dev/ttyUSB0");
    // Each printer's line, as a targets file reads it back: the same target
    // as its option.
    std::string fleet;
    for (const JsonValue& printer : found) fleet += Text(printer, "targetsLine") + "\n";
    EXPECT_EQ(fleet, "usb:1234:5678:TP0001\ndevice:/dev/usb/lp0\nserial:/dev/ttyUSB0\n");
    std::FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs(fleet.c_str(), stream);
    std::rewind(stream);
    std::vector<cli::TargetRequest> targets;
    std::string error;
    ASSERT_TRUE(cli::ReadTargets(stream, "fleet", &targets, &error)) << error;
    std::fclose(stream);
    ASSERT_EQ(targets.size(), found.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(Text(found[i], "target"), "--" + Text(found[i], "kind") + " " + targets[i].address);
    }
    // The device without a bulk endpoint is no printer and is not listed.
    EXPECT_EQ(run.out.find("0bad"), std::string::npos) << run.out;

    const ProgramRun text = OnMockMachine({"list"});
    EXPECT_EQ(text.out.rfind("--usb 1234:5678:TP0001  usb 1234:5678 \"TEST MAKER Mock Printer\"", 0), 0u) << text.out;
}

// With no target given, the mock machine's one printer is the target: its
// USB device and its printer device file are one printer, reached through
// the file, and the first line names it.
TEST(MorvaneSurvey, NoTargetTakesTheMockMachinesPrinter) {
    MOCK_MACHINE_OR_SKIP();
    const ProgramRun run = OnMockMachine({"--library", MORVANE_CLI_LIBRARY, "status", "--timeout", "0.2"});
    EXPECT_EQ(run.err, "") << run.out;
    const size_t end = run.out.find('\n');
    ASSERT_NE(end, std::string::npos) << run.out;
    const std::string first = run.out.substr(0, end);
    EXPECT_NE(first.find(" device:/dev/usb/lp0: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  chosen: the only receipt printer this machine has, as no target was given\n"),
              std::string::npos)
        << run.out;
}

TEST(MorvaneSurvey, DoctorChecksTheMockPrinter) {
    MOCK_MACHINE_OR_SKIP();
    const ProgramRun run = OnMockMachine({"doctor", "--usb", "--json", "--timeout", "0.2"});
    const std::vector<JsonValue> reports = JsonLines(run.out);
    ASSERT_EQ(reports.size(), 1u) << run.out << run.err;
    EXPECT_EQ(Text(reports[0], "target"), "usb:1234:5678:TP0001");
    const JsonValue* checks = reports[0].Find("checks");
    ASSERT_NE(checks, nullptr);
    std::vector<std::string> names;
    for (const JsonValue& check : checks->items) {
        names.push_back(Text(check, "check"));
        EXPECT_NE(Text(check, "verdict").find_first_of("pfn"), std::string::npos);
        EXPECT_NE(check.Find("remedy"), nullptr);
        if (names.back() == "kernel driver") {
            EXPECT_NE(Text(check, "detail").find("printer driver"), std::string::npos);
        }
    }
    // The mock's USB device takes no transfer, so the status request fails.
    EXPECT_EQ(names, (std::vector<std::string>{"exists", "printer interface", "access", "kernel driver", "held open",
                                               "spooler queue", "status reply"}));

    // Everything list finds, and the failures with their words and exits.
    const ProgramRun all = OnMockMachine({"doctor", "--json", "--timeout", "0.2"});
    EXPECT_EQ(JsonLines(all.out).size(), 3u) << all.out << all.err;
    struct Row {
        std::vector<std::string> arguments;
        int exitCode;
        const char* words;
    };
    const Row rows[] = {
        {{"doctor", "--usb", "1234:9999"}, 1, "no USB device 1234:9999 is attached"},
        {{"doctor", "--usb", "1234:0bad"}, 1, "no printer or vendor-class interface with a bulk OUT endpoint"},
        {{"doctor", "--serial", "/dev/ttyUSB7"}, 1, "no such file /dev/ttyUSB7"},
        {{"doctor", "--usb", "12345:1"}, 2, "bad --usb 12345:1"},
        {{"drawer", "0", "--usb", "1234:0bad"}, 1, "bulk OUT endpoint"},
        {{"print", "--usb", "1234:9999"}, 1, "no USB device 1234:9999 is attached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const ProgramRun failed = OnMockMachine(row.arguments);
        EXPECT_EQ(failed.exitCode, row.exitCode) << failed.out << failed.err;
        EXPECT_NE((failed.out + failed.err).find(row.words), std::string::npos) << failed.out << failed.err;
    }
}

// A network printer: the port answers and the printer answers its four
// status requests; a silent one fails the status check at the first; a
// refused port fails the first check.
TEST(MorvaneSurvey, DoctorTriesTheNetworkPrinter) {
    struct Row {
        const char* label;
        LinkBehaviour behaviour;
        int exitCode;
        const char* line;
        std::vector<uint8_t> received;
    };
    const Row rows[] = {
        {"a printer",
         {},
         0,
         "ok    status reply: the printer answered the four status requests (status bytes 0x12 0x12",
         {0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04}},
        {"a silent printer", {.silent = true}, 1, "FAIL  status reply", {0x10, 0x04, 0x01}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CLinkPrinter printer(LinkKind::kTcp, PrinterAnswers{}, row.behaviour);
        const ProgramRun run = RunProgram(kMorvane, {"doctor", "--tcp", printer.Address(), "--timeout", "0.3"});
        EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
        EXPECT_NE(run.out.find("ok    port answers"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(row.line), std::string::npos) << run.out;
        EXPECT_EQ(printer.Received(), row.received);
        const ProgramRun list = RunProgram(kMorvane, {"list", "--json", "--tcp", printer.Address()});
        EXPECT_NE(list.out.find("\"answers\":true"), std::string::npos) << list.out;
    }
    const ProgramRun refused = RunProgram(kMorvane, {"doctor", "--tcp", "127.0.0.1:1", "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("\"check\":\"port answers\",\"verdict\":\"fail\""), std::string::npos) << refused.out;
}

TEST(DeviceFacts, SpoolerQueuesAndHolders) {
    const std::string configuration =
        "# a spooler's queues\n"
        "<Printer front>\nDeviceURI usb://Maker/Model?serial=TP0001\n</Printer>\n"
        "<DefaultPrinter back>\nDeviceURI parallel:/dev/usb/lp0\n</Printer>\n"
        "<Printer other>\nDeviceURI socket://192.0.2.7:9100\n</Printer>\n"
        "DeviceURI serial:/dev/ttyUSB0\n";  // outside any queue
    EXPECT_EQ(cli::QueuesPointingAt(configuration, {"serial=TP0001"}),
              (std::vector<std::string>{"front (usb://Maker/Model?serial=TP0001)"}));
    EXPECT_EQ(cli::QueuesPointingAt(configuration, {"/dev/usb/lp0"}),
              (std::vector<std::string>{"back (parallel:/dev/usb/lp0)"}));
    EXPECT_TRUE(cli::QueuesPointingAt(configuration, {"/dev/ttyUSB0", ""}).empty());

    // A child holding a file open is found by its pid. tail prints the
    // file's line only once it holds the file, and runs on as itself.
    const test::CScratchDirectory dir("held");
    const std::string path = dir / "held.txt";
    std::ofstream(path) << "ready\n";
    CBackgroundProgram holder("/usr/bin/tail", {"-f", path});
    ASSERT_EQ(holder.ReadLine(), "ready");
    bool unseen = false;
    const std::vector<cli::Holder> holders = cli::HoldersOf(path, &unseen);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].command, "tail");
}

}  // namespace
}  // namespace morvane::clitest
