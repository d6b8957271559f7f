// The command against scripted USB printers behind its USB seam, in process.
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

// The scripted USB printer in place of libusb's devices while it lives.
class CUsbBench {
public:
    CUsbBench(std::vector<tool::UsbDeviceInfo> devices, usbtest::UsbBehaviour behaviour)
        : responder(std::make_shared<CQueryResponder>(PrinterAnswers{})),
          usb(std::move(devices), behaviour,
              [responder = responder](const uint8_t* bytes, size_t count) { return responder->Feed(bytes, count); }) {
        cli::UseUsbDevices(&usb);
    }
    ~CUsbBench() { cli::UseUsbDevices(nullptr); }
    CUsbBench(const CUsbBench&) = delete;
    CUsbBench& operator=(const CUsbBench&) = delete;

    usbtest::CScriptedUsb::Seen Report() const { return usb.Report(); }

private:
    std::shared_ptr<CQueryResponder> responder;
    usbtest::CScriptedUsb usb;
};

tool::UsbDeviceInfo UsbPrinter(uint8_t interfaceClass = tool::kUsbPrinterClass, bool withIn = true) {
    return usbtest::ScriptedPrinter(0x1234, 0x5678, "TP0001", interfaceClass, withIn);
}

// The page and the drawer over --usb, to a printer- or a vendor-class
// interface that short transfers cut up and a kernel driver held, bring
// the printer the same bytes as over TCP.
TEST(MorvaneCommand, UsbCarriesTheSameStreamAsTcp) {
    for (const std::vector<std::string>& test : kTests) {
        CLinkPrinter tcp(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
        const ProgramRun overTcp = Morvane(Join(Join(test, {"--tcp", tcp.Address()}), PageName(test)));
        ASSERT_EQ(overTcp.exitCode, 0) << Describe(overTcp);
        const std::vector<uint8_t> reference = MaskClock(tcp.Received());
        for (const uint8_t interfaceClass : {tool::kUsbPrinterClass, tool::kUsbVendorClass}) {
            SCOPED_TRACE(test[0] + " over interface class " + std::to_string(interfaceClass));
            CUsbBench bench({UsbPrinter(interfaceClass)}, {.outChunk = 61, .inChunk = 2, .driverBound = true});
            // A vendor-class interface a driver holds is no printer to pick
            // unasked: it is named.
            const std::string id = interfaceClass == tool::kUsbVendorClass ? "1234:5678" : "";
            const ProgramRun run = RunInProcess(
                kLibrary, Join(Join(test, {id.empty() ? "--usb" : "--usb=" + id, "--quiet"}), PageName(test)));
            ASSERT_EQ(run.exitCode, 0) << Describe(run);
            // The test printer's drawer has no sensor that moves: a warning.
            const std::string word = test[0] == "print" ? "PASS" : "WARN";
            EXPECT_EQ(run.out.rfind(word + " usb:1234:5678:TP0001: ", 0), 0u) << Describe(run);
            EXPECT_NE(run.out.find("\n  library: 1 MORVANE_RESULT_SUCCESS"), std::string::npos) << Describe(run);
            EXPECT_EQ(MaskClock(bench.Report().received), reference) << "the stream differs from the TCP run";
            EXPECT_TRUE(bench.Report().driverBound) << "the kernel driver was not given back";
        }
    }
}

// With no target the run takes the one receipt printer this machine has,
// by the rules a bare --usb takes one by, and says so; with none or several
// it tests nothing and names what there is, the virtual printer among it,
// which is never taken unasked.
TEST(MorvaneCommand, NoTargetMeansTheMachinesOnlyReceiptPrinter) {
    if (!cli::PrinterDeviceFiles().empty()) GTEST_SKIP() << "this machine has printer device files of its own";
    struct Row {
        const char* label;
        std::vector<tool::UsbDeviceInfo> devices;
        usbtest::UsbBehaviour behaviour;
        int exitCode;
        std::string firstLine;          // of the output; "" for none
        std::vector<std::string> said;  // on the error stream
    };
    const Row rows[] = {
        {"one printer",
         {UsbPrinter()},
         {},
         0,
         "PASS usb:1234:5678:TP0001: the printer is online and reports no problem",
         {}},
        {"none",
         {},
         {},
         2,
         "",
         {"morvane: no target given, and this machine has no receipt printer on USB: give one with --tcp HOST[:PORT], "
          "--serial PATH, --device PATH or --usb VID:PID",
          "; or --virtual for the built-in virtual printer\n"}},
        {"a vendor-class device a driver holds is none",
         {UsbPrinter(tool::kUsbVendorClass)},
         {.driverBound = true},
         2,
         "",
         {"has no receipt printer on USB"}},
        {"two",
         {UsbPrinter(), usbtest::ScriptedPrinter(0x1234, 0x0042, "TP0002")},
         {},
         2,
         "",
         {"morvane: no target given, and this machine has 2 receipt printers: name one: --usb 1234:5678:TP0001 "
          "(Scripted Printer), --usb 1234:0042:TP0002 (Scripted Printer); or --virtual for the built-in virtual "
          "printer\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CUsbBench bench(row.devices, row.behaviour);
        const ProgramRun run = RunInProcess(kLibrary, {"status", "--quiet", "--timeout", "5"});
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        if (row.firstLine.empty()) {
            EXPECT_EQ(run.out, "") << Describe(run);
        } else {
            const std::vector<std::string> lines = Lines(run.out);
            ASSERT_FALSE(lines.empty()) << Describe(run);
            EXPECT_EQ(lines[0], row.firstLine);
            EXPECT_EQ(lines.back(), "  chosen: the only receipt printer this machine has, as no target was given");
            EXPECT_EQ(run.out.find("virtual"), std::string::npos) << Describe(run);
        }
        for (const std::string& words : row.said) EXPECT_NE(run.err.find(words), std::string::npos) << Describe(run);
    }
}

// A stop asked for mid-page (Ctrl-C) ends the test through the link, and
// the interface and the kernel driver are given back. The stop waits for
// the test to hold the interface, however long the run takes to get there.
TEST(MorvaneCommand, UsbStopMidPageGivesTheDriverBack) {
    CUsbBench bench({UsbPrinter()}, {.neverTakes = true, .driverBound = true});
    std::thread stopper([&bench] {
        for (int i = 0; i < 3000 && !bench.Report().claimed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tool::RequestStop();
    });
    const ProgramRun run = RunInProcess(kLibrary, {"print", "--usb", "--quiet", "--timeout", "30"});
    stopper.join();
    tool::ClearStopRequest();
    // A stop asked for as Ctrl-C would: the exit status says so.
    EXPECT_EQ(run.exitCode, 130) << Describe(run);
    EXPECT_NE(run.out.find("interrupted"), std::string::npos) << Describe(run);
    EXPECT_FALSE(bench.Report().claimed);
    EXPECT_TRUE(bench.Report().driverBound);
}

// A USB printer that goes wrong, or a choice the command cannot make:
// clear words, exit 2 for usage and 1 for a failed target.
TEST(MorvaneCommand, UsbPrintersThatGoWrong) {
    tool::UsbDeviceInfo noBulk = UsbPrinter();
    noBulk.interfaces[0].endpoints = {{0x81, 0x03, 8}};
    tool::UsbDeviceInfo second = usbtest::ScriptedPrinter(0x1234, 0x0042, "TP0002");
    struct Row {
        const char* label;
        std::vector<tool::UsbDeviceInfo> devices;
        usbtest::UsbBehaviour behaviour;
        std::vector<std::string> arguments;
        int exitCode;
        const char* words;  // in the output or the errors
    };
    const Row rows[] = {
        {"two printers and none named",
         {UsbPrinter(), second},
         {},
         {"print", "--usb"},
         2,
         "--usb 1234:5678:TP0001 (Scripted Printer), --usb 1234:0042:TP0002"},
        {"two printers, one named", {UsbPrinter(), second}, {}, {"drawer", "0", "--usb", "1234:0042"}, 0, "SUCCESS"},
        {"no printer attached", {}, {}, {"drawer", "0", "--usb"}, 1, "no USB receipt printer is attached"},
        {"the named one is not there",
         {UsbPrinter()},
         {},
         {"drawer", "0", "--usb", "1234:5678:OTHER"},
         1,
         "no USB device 1234:5678:OTHER is attached"},
        {"unplugged mid-page", {UsbPrinter()}, {.goneAfter = 300}, {"print", "--usb"}, 1, "USB device went away"},
        {"gone between list and use",
         {UsbPrinter()},
         {.goneBeforeOpen = true},
         {"drawer", "1", "--usb"},
         1,
         "went away before it could be opened"},
        {"the interface is busy",
         {UsbPrinter()},
         {.claimedElsewhere = true},
         {"drawer", "1", "--usb", "1234:5678"},
         1,
         "is busy"},
        {"no bulk endpoint", {noBulk}, {}, {"drawer", "1", "--usb", "1234:5678"}, 1, "bulk OUT endpoint"},
        {"a one-way printer still kicks the drawer",
         {UsbPrinter(tool::kUsbPrinterClass, false)},
         {},
         {"drawer", "1", "--usb"},
         0,
         "SUCCESS"},
        {"a one-way printer's page wants the settings it cannot read",
         {UsbPrinter(tool::kUsbPrinterClass, false)},
         {},
         {"print", "--usb"},
         1,
         "  library: -64 MORVANE_RESULT_NO_REPLY"},
        {"a printer that takes nothing",
         {UsbPrinter()},
         {.neverTakes = true},
         {"drawer", "1", "--usb"},
         1,
         "took no data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CUsbBench bench(row.devices, row.behaviour);
        const ProgramRun run = RunInProcess(kLibrary, Join(row.arguments, {"--quiet", "--timeout", "0.5"}));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        EXPECT_NE((run.out + run.err).find(row.words), std::string::npos) << Describe(run);
        EXPECT_FALSE(bench.Report().claimed) << "the interface was not released";
    }
}

}  // namespace
}  // namespace morvane::clitest
