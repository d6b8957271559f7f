// The morvane command end to end: the real program, the real library, and
// test printers on loopback sockets and pseudo terminals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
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
#include "cli/InProcess.h"
#include "cli/MachineSurvey.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "morvane/morvane.h"
#include "support/ScratchDirectory.h"

#include "port/PortBackend.h"
#include "port/StopRequest.h"
#include "usb/CScriptedUsb.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::clitest {
namespace {

// Both paths are compiled in through macros. Runs made through Morvane() pass kLibrary with
// --library; tests of how the library is found or named call RunProgram themselves instead.
const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;
// Goes to the reference printer as its "name=" setting and to the command as --name. The two must
// stay equal, or the page's text would differ between the streams that are compared.
constexpr char kPrinterName[] = "Test Printer";

// The way the command is told to reach the printer, which is finer than the kind of link the test
// printer serves: see KindOf.
enum class Transport { kTcp, kSerial, kDevice };

struct TransportRow {
    const char* label;
    Transport transport;
};

constexpr TransportRow kTransports[] = {
    {"tcp", Transport::kTcp},
    {"serial", Transport::kSerial},
    {"device", Transport::kDevice},
};

// A serial port and a device file are both played by a pseudo terminal; only TCP needs a listening
// socket. So kSerial and kDevice differ just in the options that TargetArguments gives the
// command.
LinkKind KindOf(Transport transport) { return transport == Transport::kTcp ? LinkKind::kTcp : LinkKind::kPty; }

// Takes the printer's Address() as it stands, HOST:PORT for TCP and the pty's path for the other
// two. The serial rate is free to choose here, as a printer whose onlyAtBaud is 0 does not look at
// the line's rate.
std::vector<std::string> TargetArguments(Transport transport, const std::string& address) {
    switch (transport) {
        case Transport::kTcp: return {"--tcp", address};
        case Transport::kSerial: return {"--serial", address, "--baud", "115200"};
        case Transport::kDevice: return {"--device", address};
    }
    // The switch handles each enumerator; this return serves only a value outside them, so that no
    // path leaves the function without a result.
    return {};
}

// `head` is taken by value, so a shared row such as one of kTests stays as it was while its copy
// grows. Nested calls keep the order in which the words are written.
std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Runs the program as a child process with --library in front of the caller's words. A sanitizer
// report fails the test without ending it, so the caller still gets the run and can check the
// rest.
ProgramRun Morvane(const std::vector<std::string>& arguments) {
    ProgramRun run = RunProgram(kMorvane, Join({"--library", kLibrary}, arguments));
    EXPECT_FALSE(SanitizerReported(run)) << run.err;
    return run;
}

// Streamed into the assertions, so that a failure shows the exit status and both streams of the
// child, which are otherwise not printed.
std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// Splits at newlines; the newline that ends the text adds no empty item. "a\nb\n" gives two lines,
// "a\n\n" gives "a" and an empty one, and an empty text gives none, so the size can be checked as
// a count of printed lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A run that ends with `exitCode`, nothing on standard output and one line
// on the error stream that holds `words`.
void ExpectOneLineError(const std::vector<std::string>& arguments, int exitCode, const std::string& words) {
    // back() needs at least one argument. It makes the label because the callers' rows mostly
    // differ in their last word.
    SCOPED_TRACE(arguments.back());
    const ProgramRun run = Morvane(arguments);
    EXPECT_EQ(run.exitCode, exitCode) << Describe(run);
    // The count matters as much as the words: it fails if a usage text or a second message follows
    // the first one.
    EXPECT_EQ(Lines(run.err).size(), 1u) << Describe(run);
    EXPECT_NE(run.err.find(words), std::string::npos) << Describe(run);
    EXPECT_EQ(run.out, "") << Describe(run);
}

// The stream the same test sends to the in-process virtual printer with the
// test printer's answers.
std::vector<uint8_t> VirtualReference(const std::vector<std::string>& test) {
    // Calls the library directly in this process, with no command around it, so the stream holds
    // what the library sends and none of the command's own status requests.
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile("80mm", &error);
    const PrinterAnswers answers;
    // The "80mm" profile has its own identity and settings; the test printer's answers are laid
    // over them so that both printers tell the library the same. A query answered differently
    // could change the bytes the library sends next.
    std::vector<std::string> settings{"maker=" + answers.maker, "serial=" + answers.serial,
                                      std::string("name=") + kPrinterName};
    // Each page setting becomes a text such as "3=6", the number before the sign and the value
    // after it. to_string is needed for the number because a uint8_t would otherwise be taken as a
    // character.
    for (uint8_t number : test::kPageSettings) {
        settings.push_back(std::to_string(number) + "=" + std::to_string(answers.Value(number)));
    }
    for (const std::string& setting : settings) EXPECT_TRUE(vp::ApplyProfileSetting(*profile, setting, &error)) << error;
    vp::CVirtualPort port(profile, vp::FaultPlan{});
    // The backend is bound before Initialize is called, so that the handle's calls find this port
    // behind the table.
    tool::BindPortBackend(&port);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    // Any first word but "print" is taken for a drawer test, whose second word must then be there
    // and be a number: "1" becomes connector 1, while stoi throws on a text without digits.
    const int32_t result = test[0] == "print" ? DeviceTestPrint(handle) : DrawerTest(handle, std::stoi(test[1]));
    Finalize(&handle);
    // The port is a local object, so it is unbound before the function returns. Finalize comes
    // first, while the port is still there for it to use.
    tool::BindPortBackend(nullptr);
    EXPECT_EQ(result, MORVANE_RESULT_SUCCESS);
    return port.Received();
}

// Each row serves twice, as the first words of a command line and as the input of
// VirtualReference, so its words must make sense to both.
const std::vector<std::vector<std::string>> kTests = {{"print"}, {"drawer", "0"}, {"drawer", "1"}};

// The page names the printer, by default by its address, which differs from
// link to link; only print takes a name.
std::vector<std::string> PageName(const std::vector<std::string>& test) {
    return test[0] == "print" ? std::vector<std::string>{"--name", kPrinterName} : std::vector<std::string>{};
}

// Every test over every link sends the same bytes as the in-process run.
TEST(MorvaneCommand, EveryLinkCarriesTheSameStream) {
    for (const std::vector<std::string>& test : kTests) {
        // Made once for each test and compared with all three links. Both sides of the comparison
        // pass through MaskClock, since the runs do not happen at the same moment.
        const std::vector<uint8_t> reference = MaskClock(VirtualReference(test));
        // Without this check a reference that sent nothing would equal a printer that received
        // nothing, and the test would pass on two empty streams.
        ASSERT_FALSE(reference.empty());
        for (const TransportRow& row : kTransports) {
            SCOPED_TRACE(test[0] + (test.size() > 1 ? " " + test[1] : "") + " over " + row.label);
            // A new printer for each link, so its record begins empty and holds this run alone.
            CLinkPrinter printer(KindOf(row.transport), PrinterAnswers{}, LinkBehaviour{});
            const ProgramRun run =
                Morvane(Join(Join(test, TargetArguments(row.transport, printer.Address())), PageName(test)));
            // An ASSERT returns from the whole test, so after a failed run the remaining links and
            // tests are not tried.
            ASSERT_EQ(run.exitCode, 0) << Describe(run);
            EXPECT_NE(run.out.find("MORVANE_RESULT_SUCCESS"), std::string::npos) << Describe(run);
            // Received() waits for the link's end, up to ten seconds, so bytes still on their way
            // when the program exits are counted too. The status requests are taken out because
            // the command adds them around the library's test, and the reference run has no
            // command.
            const std::vector<uint8_t> received = MaskClock(WithoutStatusRequests(printer.Received()));
            ASSERT_FALSE(received.empty());
            EXPECT_EQ(received, reference) << "the stream differs from the reference run";
        }
    }
}

// The scripted USB printer in place of libusb's devices while it lives.
class CUsbBench {
public:
    // The responder is declared before the device, so it exists when the callback copies its
    // shared pointer. The callback keeps a share of its own, and what the responder returns is
    // what the scripted printer sends back.
    CUsbBench(std::vector<tool::UsbDeviceInfo> devices, usbtest::UsbBehaviour behaviour)
        : responder(std::make_shared<CQueryResponder>(PrinterAnswers{})),
          usb(std::move(devices), behaviour, [responder = responder](const uint8_t* bytes, size_t count) {
              return responder->Feed(bytes, count);
          }) {
        // Hands out the address of a member, so the bench has to stay alive and in its place while
        // a run uses it; that is why it cannot be copied.
        cli::UseUsbDevices(&usb);
    }
    // The body of a destructor runs before the members go, so the scripted device is withdrawn
    // before it is destroyed.
    ~CUsbBench() { cli::UseUsbDevices(nullptr); }
    CUsbBench(const CUsbBench&) = delete;
    CUsbBench& operator=(const CUsbBench&) = delete;

    // Gives a snapshot by value. A caller waiting for a change has to call it again, as the loop
    // in UsbStopMidPageGivesTheDriverBack does.
    usbtest::CScriptedUsb::Seen Report() const { return usb.Report(); }

private:
    std::shared_ptr<CQueryResponder> responder;
    usbtest::CScriptedUsb usb;
};

// With no arguments, a printer-class device that can also answer. Passing false for `withIn` makes
// the one-way printer of the tests below, from which the command cannot read anything.
tool::UsbDeviceInfo UsbPrinter(uint8_t interfaceClass = tool::kUsbPrinterClass, bool withIn = true) {
    return usbtest::ScriptedPrinter(0x1234, 0x5678, "TP0001", interfaceClass, withIn);
}

// The page and the drawer over --usb, to a printer- or a vendor-class
// interface that short transfers cut up and a kernel driver held, bring
// the printer the same bytes as over TCP.
TEST(MorvaneCommand, UsbCarriesTheSameStreamAsTcp) {
    // Here the reference is the command's own run over TCP, so the status requests stay in on both
    // sides and have to match as well.
    for (const std::vector<std::string>& test : kTests) {
        CLinkPrinter tcp(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
        const ProgramRun overTcp = Morvane(Join(Join(test, {"--tcp", tcp.Address()}), PageName(test)));
        ASSERT_EQ(overTcp.exitCode, 0) << Describe(overTcp);
        const std::vector<uint8_t> reference = MaskClock(tcp.Received());
        for (const uint8_t interfaceClass : {tool::kUsbPrinterClass, tool::kUsbVendorClass}) {
            SCOPED_TRACE(test[0] + " over interface class " + std::to_string(interfaceClass));
            // The small chunks can cut a command or a reply in the middle, so the pieces have to
            // be put together at both ends. The driver starts out bound, to see that it is bound
            // again at the end.
            CUsbBench bench({UsbPrinter(interfaceClass)}, {.outChunk = 61, .inChunk = 2, .driverBound = true});
            // A vendor-class interface a driver holds is no printer to pick
            // unasked: it is named.
            const std::string id = interfaceClass == tool::kUsbVendorClass ? "1234:5678" : "";
            // Runs inside the test's own process, because the scripted USB devices exist only
            // here; a child program would look at the machine's real ones. An id is joined to the
            // option with "=", and without one the option stands alone.
            const ProgramRun run =
                RunInProcess(kLibrary, Join(Join(test, {id.empty() ? "--usb" : "--usb=" + id, "--quiet"}), PageName(test)));
            ASSERT_EQ(run.exitCode, 0) << Describe(run);
            // The test printer's drawer has no sensor that moves: a warning.
            const std::string word = test[0] == "print" ? "PASS" : "WARN";
            // rfind with position 0 looks at the start of the text only, so this asks whether the
            // output begins with these words. The same form is used for other prefixes in these
            // tests.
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
    // Device files of the machine itself would join the scripted printers in the choice, and the
    // expected counts and names would no longer hold.
    if (!cli::PrinterDeviceFiles().empty()) GTEST_SKIP() << "this machine has printer device files of its own";
    struct Row {
        const char* label;
        std::vector<tool::UsbDeviceInfo> devices;
        usbtest::UsbBehaviour behaviour;
        int exitCode;
        std::string firstLine;  // of the output; "" for none
        std::vector<std::string> said;  // on the error stream
    };
    const Row rows[] = {
        {"one printer", {UsbPrinter()}, {}, 0,
         "PASS usb:1234:5678:TP0001: the printer is online and reports no problem", {}},
        {"none", {}, {}, 2, "",
         {"morvane: no target given, and this machine has no receipt printer on USB: give one with --tcp HOST[:PORT], "
          "--serial PATH, --device PATH or --usb VID:PID",
          "; or --virtual for the built-in virtual printer\n"}},
        {"a vendor-class device a driver holds is none", {UsbPrinter(tool::kUsbVendorClass)}, {.driverBound = true}, 2,
         "", {"has no receipt printer on USB"}},
        {"two", {UsbPrinter(), usbtest::ScriptedPrinter(0x1234, 0x0042, "TP0002")}, {}, 2, "",
         {"morvane: no target given, and this machine has 2 receipt printers: name one: --usb 1234:5678:TP0001 "
          "(Scripted Printer), --usb 1234:0042:TP0002 (Scripted Printer); or --virtual for the built-in virtual "
          "printer\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A bench for each row puts that row's devices in place and removes them at the end of the
        // pass, so no printer is carried over to the next row.
        CUsbBench bench(row.devices, row.behaviour);
        const ProgramRun run = RunInProcess(kLibrary, {"status", "--quiet", "--timeout", "5"});
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        // An empty firstLine marks the rows in which nothing is chosen. They must leave standard
        // output empty, since no printer was tested, and put their words on the error stream.
        if (row.firstLine.empty()) {
            EXPECT_EQ(run.out, "") << Describe(run);
        } else {
            const std::vector<std::string> lines = Lines(run.out);
            ASSERT_FALSE(lines.empty()) << Describe(run);
            EXPECT_EQ(lines[0], row.firstLine);
            // The note about the choice has to be the last line, below the result itself, so that
            // a reader learns why this printer was tested.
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
    // A printer that never takes data holds the page in its transfer, so the stop is sure to come
    // before the page is done. The 30 second timeout below leaves room for the stop to be what
    // ends the run.
    CUsbBench bench({UsbPrinter()}, {.neverTakes = true, .driverBound = true});
    // Runs beside the command, as RunInProcess keeps this thread busy until the run is over. The
    // bench is held by reference, so the thread must be joined before the bench goes.
    std::thread stopper([&bench] {
        // Looks every 10 ms, at most 3000 times, about 30 seconds in all. If the interface is
        // never claimed the stop is asked for anyway, so the thread comes to an end and the join
        // below cannot hang.
        for (int i = 0; i < 3000 && !bench.Report().claimed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tool::RequestStop();
    });
    const ProgramRun run = RunInProcess(kLibrary, {"print", "--usb", "--quiet", "--timeout", "30"});
    // The join comes before the request is cleared. In the other order a late RequestStop could
    // stay set and stop the run of a later test.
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
    // A usual printer whose endpoints are replaced by a single one that is no bulk OUT endpoint,
    // for the row in which the device is found and there is no way to send to it.
    tool::UsbDeviceInfo noBulk = UsbPrinter();
    noBulk.interfaces[0].endpoints = {{0x81, 0x03, 8}};
    // Shares the vendor number with the first printer and differs in product and serial, so
    // "1234:0042" is enough to name it, while a bare --usb has two to choose from.
    tool::UsbDeviceInfo second = usbtest::ScriptedPrinter(0x1234, 0x0042, "TP0002");
    struct Row {
        const char* label;
        std::vector<tool::UsbDeviceInfo> devices;
        usbtest::UsbBehaviour behaviour;
        std::vector<std::string> arguments;
        int exitCode;
        const char* words;  // in the output or the errors
    };
    // Exit 2 stands for a choice that was not made, with two printers and none named. The other
    // failures exit 1, as the target was clear and reaching or using it went wrong. The one-way
    // printer appears twice: a drawer kick needs no reply, but the page asks for settings and gets
    // none.
    const Row rows[] = {
        {"two printers and none named", {UsbPrinter(), second}, {}, {"print", "--usb"}, 2,
         "--usb 1234:5678:TP0001 (Scripted Printer), --usb 1234:0042:TP0002"},
        {"two printers, one named", {UsbPrinter(), second}, {}, {"drawer", "0", "--usb", "1234:0042"}, 0, "SUCCESS"},
        {"no printer attached", {}, {}, {"drawer", "0", "--usb"}, 1, "no USB receipt printer is attached"},
        {"the named one is not there", {UsbPrinter()}, {}, {"drawer", "0", "--usb", "1234:5678:OTHER"}, 1,
         "no USB device 1234:5678:OTHER is attached"},
        {"unplugged mid-page", {UsbPrinter()}, {.goneAfter = 300}, {"print", "--usb"}, 1, "USB device went away"},
        {"gone between list and use", {UsbPrinter()}, {.goneBeforeOpen = true}, {"drawer", "1", "--usb"}, 1,
         "went away before it could be opened"},
        {"the interface is busy", {UsbPrinter()}, {.claimedElsewhere = true}, {"drawer", "1", "--usb", "1234:5678"}, 1,
         "is busy"},
        {"no bulk endpoint", {noBulk}, {}, {"drawer", "1", "--usb", "1234:5678"}, 1, "bulk OUT endpoint"},
        {"a one-way printer still kicks the drawer", {UsbPrinter(tool::kUsbPrinterClass, false)}, {},
         {"drawer", "1", "--usb"}, 0, "SUCCESS"},
        {"a one-way printer's page wants the settings it cannot read", {UsbPrinter(tool::kUsbPrinterClass, false)}, {},
         {"print", "--usb"}, 1, "  library: -64 MORVANE_RESULT_NO_REPLY"},
        {"a printer that takes nothing", {UsbPrinter()}, {.neverTakes = true}, {"drawer", "1", "--usb"}, 1,
         "took no data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CUsbBench bench(row.devices, row.behaviour);
        // The short timeout is added to each row because several of them wait it out, such as the
        // printer that takes nothing and the one that cannot answer.
        const ProgramRun run = RunInProcess(kLibrary, Join(row.arguments, {"--quiet", "--timeout", "0.5"}));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        // Both streams are searched as one text, since a usage error is written to the error
        // stream and a failed target to standard output.
        EXPECT_NE((run.out + run.err).find(row.words), std::string::npos) << Describe(run);
        // Holds for rows that never got as far as claiming the interface, and for those that
        // failed after it, where the release has to happen on the way out.
        EXPECT_FALSE(bench.Report().claimed) << "the interface was not released";
    }
}

// One run with four targets, three that work and one that refuses the connection. The refused one
// must fail on its own line and set the exit status without disturbing the results of the others.
TEST(MorvaneCommand, ThreePrintersAtOnceReportInJson) {
    CLinkPrinter tcp(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
    CLinkPrinter serial(LinkKind::kPty, PrinterAnswers{}, LinkBehaviour{});
    CLinkPrinter device(LinkKind::kPty, PrinterAnswers{}, LinkBehaviour{});
    const CRefusingPort refusing;
    const std::string refused = refusing.Address();
    const ProgramRun run = Morvane({"print", "--json", "--tcp", tcp.Address(), "--serial", serial.Address(), "--device",
                                    device.Address(), "--tcp", refused});
    EXPECT_EQ(run.exitCode, 1) << "one target was refused: " << Describe(run);

    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << Describe(run);
    // In the order of the command line, because "index" counts the targets from 1 in that order:
    // index 4 is targets[3], the refused one.
    const std::vector<std::string> targets{"tcp:" + tcp.Address(), "serial:" + serial.Address(),
                                           "device:" + device.Address(), "tcp:" + refused};
    // Each line comes as its target ends; "index" says which target it is.
    std::vector<bool> seen(targets.size(), false);
    for (size_t line = 0; line < lines.size(); ++line) {
        SCOPED_TRACE(lines[line]);
        JsonValue object;
        ASSERT_TRUE(ParseJson(lines[line], &object));
        ASSERT_EQ(object.type, JsonValue::Type::kObject);
        // These keys are expected on every line, the refused target's included, so a script can
        // read each object in the same way.
        for (const char* key : {"index", "target", "test", "result", "resultName", "progress", "bytesSent", "seconds",
                                "success"}) {
            EXPECT_NE(object.Find(key), nullptr) << key;
        }
        // The EXPECT above reports a missing key and goes on, so this line must be skipped before
        // the null pointers are used below.
        if (object.Find("index") == nullptr || object.Find("target") == nullptr || object.Find("progress") == nullptr) continue;
        const auto index = static_cast<size_t>(object.Find("index")->number);
        // The number comes from the program's output and is used as a subscript, so its range is
        // checked first. An index of 0 would otherwise wrap round to a huge value when 1 is taken
        // from it.
        ASSERT_TRUE(index >= 1 && index <= targets.size());
        const size_t i = index - 1;
        // There are exactly four lines for four targets, so if no target comes twice, each was
        // reported once.
        EXPECT_FALSE(seen[i]) << "reported twice";
        seen[i] = true;
        EXPECT_EQ(object.Find("target")->text, targets[i]);
        // The first three targets are the test printers; the last one is the refusing port.
        const bool reachable = i < 3;
        EXPECT_EQ(object.Find("success")->boolean, reachable);
        if (reachable) {
            EXPECT_EQ(object.Find("result")->number, 1);
            EXPECT_EQ(object.Find("resultName")->text, "MORVANE_RESULT_SUCCESS");
            // front() and back() need an item, so an empty list ends the test here. A successful
            // test has to begin its progress at 0 and end it at 100.
            ASSERT_FALSE(object.Find("progress")->items.empty());
            EXPECT_EQ(object.Find("progress")->items.front().number, 0);
            EXPECT_EQ(object.Find("progress")->items.back().number, 100);
            EXPECT_GT(object.Find("bytesSent")->number, 0);
        } else {
            // The connection was never made, so there is no library result to give: "result" is a
            // JSON null, not a number, and the cause is found in "error".
            EXPECT_EQ(object.Find("result")->type, JsonValue::Type::kNull);
            ASSERT_NE(object.Find("error"), nullptr);
            EXPECT_NE(object.Find("error")->text.find("refused"), std::string::npos);
        }
    }
}

// `status` and the checked drawer over loopback TCP: the verdict, the exit
// status and the keys every JSON object carries.
// The texts of a JSON list; the list is missing or not one: one item saying so.
std::vector<std::string> Texts(const JsonValue* list) {
    // The placeholder equals none of the lists the rows expect. A missing key therefore shows up
    // as a readable difference in the comparison, and no null pointer is followed.
    if (list == nullptr || list->type != JsonValue::Type::kArray) return {"(no list)"};
    std::vector<std::string> texts;
    for (const JsonValue& item : list->items) texts.push_back(item.text);
    return texts;
}

// A JSON true, false or null as written; anything else in angle brackets.
std::string Literal(const JsonValue* value) {
    // The angle brackets keep a key that is absent apart from one whose value is null; both would
    // otherwise read the same in a failed comparison.
    if (value == nullptr) return "<missing>";
    if (value->type == JsonValue::Type::kNull) return "null";
    if (value->type == JsonValue::Type::kBool) return value->boolean ? "true" : "false";
    return "<not a literal>";
}

// Each row sets up a printer by its four status bytes, its drawer and whether it answers, runs one
// command against it and compares the whole lists of problems and warnings, so an extra finding
// fails as surely as a missing one.
TEST(MorvaneCommand, StatusAndDrawerSensorOverTcp) {
    constexpr std::array<uint8_t, 4> kAllWell{0x12, 0x12, 0x12, 0x12};
    constexpr const char* kSensorUnchanged =
        "the drawer sensor did not change; check that a drawer is plugged into connector 0 and that it has a sensor";
    // The defaults describe a status run that passes, so a row writes down only what differs.
    // Designated initialisers must follow the order of the members, so a new member has to be
    // placed with the rows in mind.
    struct Row {
        const char* label;
        std::vector<std::string> command;
        std::array<uint8_t, 4> status = kAllWell;
        bool drawerOpens = false;
        bool silent = false;
        int exitCode = 0;
        const char* verdict = "pass";
        std::vector<std::string> problems = {};
        std::vector<std::string> warnings = {};
        const char* changed = "";  // the drawer sensor's "changed": true, false or null; "" for no drawer
    };
    // The status bytes are 0x12 with bits added. The near-end row adds 0x0C to the fourth. The
    // paper-out row adds 0x08 to the first, 0x20 to the second and 0x60 to the fourth, which
    // together give its three problems, the paper first and the offline state last.
    const Row rows[] = {
        {.label = "status, all well", .command = {"status"}},
        {.label = "status, paper near end", .command = {"status"}, .status = {0x12, 0x12, 0x12, 0x1E},
         .warnings = {"the paper is nearly out; have a new roll ready"}},
        {.label = "status, paper out", .command = {"status"}, .status = {0x1A, 0x32, 0x12, 0x72}, .exitCode = 1,
         .verdict = "fail",
         .problems = {"the printer is out of paper; load a new roll and close the cover",
                      "printing stopped at the paper end; load a new roll, close the cover and print the test again",
                      "the printer is offline; check the printer's panel: its online button, the cover and the paper"}},
        {.label = "status, silent", .command = {"status"}, .silent = true, .exitCode = 1, .verdict = "fail",
         .problems = {"the printer did not answer its status request (nothing came back within 0.3 s); check that the "
                      "printer is on and online, its cable and the baud rate (raise --timeout for a slow printer)"}},
        {.label = "drawer, the sensor changed", .command = {"drawer", "0", "--require-sensor"}, .drawerOpens = true,
         .changed = "true"},
        {.label = "drawer, the sensor unchanged", .command = {"drawer", "0", "--drawer-wait", "0.2"},
         .warnings = {kSensorUnchanged}, .changed = "false"},
        {.label = "drawer, unchanged but required", .command = {"drawer", "0", "--drawer-wait", "0.2", "--require-sensor"},
         .exitCode = 1, .verdict = "fail",
         .problems = {kSensorUnchanged},
         .changed = "false"},
        {.label = "drawer, a silent printer", .command = {"drawer", "0"}, .silent = true, .exitCode = 1, .verdict = "fail",
         .problems = {"the printer did not answer its status request before the drawer kick, so the kick cannot be "
                      "confirmed (no reply to status request 1 within 0.3 s); check that the printer is on and online, "
                      "its cable and the baud rate (raise --timeout for a slow printer)"},
         .changed = "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PrinterAnswers answers;
        answers.status = row.status;
        answers.drawerOpensOnKick = row.drawerOpens;
        CLinkPrinter printer(LinkKind::kTcp, answers, LinkBehaviour{row.silent, 0});
        // The 0.3 seconds appear again in the expected texts as "within 0.3 s", so the timeout and
        // those texts have to change together. It is short because the silent rows wait for it to
        // pass.
        const ProgramRun run =
            Morvane(Join(row.command, {"--json", "--timeout", "0.3", "--tcp", printer.Address()}));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        // One target gives one JSON object on one line; a second line would mean that something
        // else was written among the results.
        ASSERT_EQ(Lines(run.out).size(), 1u) << Describe(run);
        JsonValue object;
        ASSERT_TRUE(ParseJson(Lines(run.out)[0], &object)) << run.out;
        for (const char* key : {"target", "test", "result", "success", "verdict", "problems", "warnings", "confirmed",
                                "printerStatus", "drawerSensor"}) {
            EXPECT_NE(object.Find(key), nullptr) << key;
        }
        ASSERT_NE(object.Find("verdict"), nullptr);
        EXPECT_EQ(object.Find("verdict")->text, row.verdict);
        EXPECT_EQ(Texts(object.Find("problems")), row.problems) << run.out;
        EXPECT_EQ(Texts(object.Find("warnings")), row.warnings) << run.out;
        const JsonValue* sensor = object.Find("drawerSensor");
        // An empty `changed` marks the status rows, which have no drawer to look at: the key is
        // still there, but null. A drawer row always has an object, even when the silent printer
        // leaves its "changed" null.
        if (row.changed[0] != '\0') {
            ASSERT_TRUE(sensor != nullptr && sensor->type == JsonValue::Type::kObject) << run.out;
            EXPECT_EQ(Literal(sensor->Find("changed")), row.changed) << run.out;
        } else {
            EXPECT_EQ(Literal(sensor), "null") << run.out;
        }
    }
}

// Printers that go wrong end the run with exit 1 and a message naming the cause.
TEST(MorvaneCommand, BrokenPrintersFailWithTheirCause) {
    struct Row {
        const char* label;
        Transport transport;
        LinkBehaviour behaviour;
        const char* resultName;
        const char* cause;
    };
    // The pairs are the first two members of LinkBehaviour. {true, 0} is a printer that reads
    // everything and never replies. {false, 3} answers the first two queries and ends the link
    // when the third comes; on a pty the master is then closed, which looks to the host like a
    // device pulled out.
    const Row rows[] = {
        {"silent tcp printer", Transport::kTcp, {true, 0}, "MORVANE_RESULT_NO_REPLY", "no reply"},
        {"silent serial printer", Transport::kSerial, {true, 0}, "MORVANE_RESULT_NO_REPLY", "no reply"},
        {"tcp printer closing mid-page", Transport::kTcp, {false, 3}, "MORVANE_RESULT_PORT_FAILED", "connection"},
        {"device unplugged mid-page", Transport::kDevice, {false, 3}, "MORVANE_RESULT_PORT_FAILED", "unplugged"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CLinkPrinter printer(KindOf(row.transport), PrinterAnswers{}, row.behaviour);
        // Silence is waited out, so its wait is short; a printer that answers
        // before it goes wrong gets all the time a loaded machine may need.
        const char* timeout = row.behaviour.silent ? "0.3" : "20";
        const ProgramRun run = Morvane(Join({"print", "--timeout", timeout}, TargetArguments(row.transport, printer.Address())));
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        // The library's result and the cause in words are looked for separately: the result alone
        // would not tell a closed connection from an unplugged device, as both give
        // MORVANE_RESULT_PORT_FAILED.
        EXPECT_NE(run.out.find(row.resultName), std::string::npos) << Describe(run);
        EXPECT_NE(run.out.find(row.cause), std::string::npos) << Describe(run);
    }
}

// Targets that cannot be reached fail on standard output like any other:
// the headline with the cause and what to check, the link layer's advice
// below it, the cause's code in the JSON; the error stream stays the run's.
TEST(MorvaneCommand, UnreachableTargetsFailOnTheOutput) {
    const CRefusingPort refusing;
    const test::CScratchDirectory dir("notdev");
    const std::string directory = dir.Path();
    // An ordinary file with a printer's name, as if a print had been pointed at the wrong path.
    // Its content is compared at the end, which shows that the runs given this file left it as it
    // was.
    const std::string file = dir / "lp0";
    const std::string fifo = dir / "fifo";
    const std::string kept = "what was in the file before\n";
    std::FILE* planted = std::fopen(file.c_str(), "w");
    ASSERT_NE(planted, nullptr);
    std::fputs(kept.c_str(), planted);
    std::fclose(planted);
    // Nobody opens the other end of this pipe, and a plain open for writing would block until
    // someone did. The row therefore also shows that the command recognises a pipe without getting
    // stuck on it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notADevice =
        "not a printer device: give the printer's device, such as /dev/usb/lp0 or /dev/ttyUSB0 (morvane list shows them)";
    const std::string noDevice = "no such printer: check that the printer is connected and switched on, and the name "
                                 "(morvane list shows what is there)";
    // `headline` is the short text for the first line and `advice` a part of the link layer's
    // longer message on the second. `code` is checked in the JSON run only.
    struct Row {
        std::vector<std::string> arguments;
        std::string target;
        std::string headline;  // after "FAIL TARGET: "
        const char* code;
        const char* advice;  // in the line below it
    };
    // The last row gives a host without a port, and the expected target has 9100 added to it.
    // Names under .invalid are reserved and never resolve, so the row does not depend on the
    // network's names.
    const Row rows[] = {
        {{"print", "--device", file}, "device:" + file, notADevice, "not-a-device", "is a regular file, not a printer device"},
        {{"drawer", "0", "--device", directory}, "device:" + std::string(directory), notADevice, "not-a-device",
         "is a directory, not a printer device"},
        {{"print", "--device", fifo}, "device:" + fifo, notADevice, "not-a-device", "is a named pipe, not a printer device"},
        {{"print", "--serial", file}, "serial:" + file, notADevice, "not-a-device", "is a regular file, not a serial port"},
        {{"print", "--tcp", refusing.Address()}, "tcp:" + refusing.Address(),
         "connection refused: check the address and that the printer takes raw print jobs on that port (9100 on most)",
         "refused", "refused the connection"},
        {{"drawer", "0", "--device", "/dev/no-such-printer"}, "device:/dev/no-such-printer", noDevice, "no-device",
         "no such device"},
        {{"print", "--serial", "/dev/no-such-tty"}, "serial:/dev/no-such-tty", noDevice, "no-device", "no such serial port"},
        {{"print", "--serial", "/dev/null"}, "serial:/dev/null", notADevice, "not-a-device", "not a serial port"},
        {{"status", "--tcp", "no-such-host.invalid"}, "tcp:no-such-host.invalid:9100",
         "unknown host: check the name, or give the printer's IP address", "unknown-host", "unknown host"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        // Each row is run twice, first for the text and then with --json, and the two must tell
        // the same headline.
        const ProgramRun run = Morvane(row.arguments);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(run.err, "") << Describe(run);
        const std::vector<std::string> lines = Lines(run.out);
        // The next checks read the first two lines, so a shorter output ends the test here with
        // the run described.
        ASSERT_GE(lines.size(), 2u) << Describe(run);
        EXPECT_EQ(lines[0], "FAIL " + row.target + ": " + row.headline);
        EXPECT_EQ(lines[1].rfind("  problem: ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(row.advice), std::string::npos) << lines[1];

        const ProgramRun json = Morvane(Join(row.arguments, {"--json"}));
        EXPECT_EQ(json.exitCode, 1) << Describe(json);
        EXPECT_EQ(json.err, "") << Describe(json);
        JsonValue object;
        // at(0) throws when nothing was printed, and gtest reports that as a failure; a plain [0]
        // would read past the end of an empty list.
        ASSERT_TRUE(ParseJson(Lines(json.out).at(0), &object)) << json.out;
        ASSERT_NE(object.Find("causes"), nullptr) << json.out;
        // Exactly one cause is expected: a target that could not be opened has nothing further to
        // report about paper, cover or drawer.
        ASSERT_EQ(object.Find("causes")->items.size(), 1u) << json.out;
        EXPECT_EQ(object.Find("causes")->items[0].text, row.code);
        EXPECT_EQ(object.Find("verdict")->text, "fail");
        EXPECT_EQ(object.Find("headline")->Find("text")->text, row.target + ": " + row.headline);
    }
    // Read back only after the last row, so that one look covers each run that was given this
    // file.
    std::FILE* after = std::fopen(file.c_str(), "r");
    ASSERT_NE(after, nullptr);
    char content[128] = "";
    // At most 127 of the 128 bytes are read, which leaves room for the end mark. fread returns the
    // count, and that is the place of the mark: the 28 bytes of `kept` put it at content[28].
    content[std::fread(content, 1, sizeof content - 1, after)] = '\0';
    std::fclose(after);
    EXPECT_EQ(content, kept);
}

// /dev/null is a character device: a run against it stays possible, as a dry
// run whose bytes the trace shows.
TEST(MorvaneCommand, NullDeviceIsADryRun) {
    const test::CScratchDirectory dir("null");
    const std::string trace = dir / "run.trace";
    // The exit status is left unchecked. Reading /dev/null gives end of file at once, so no
    // printer answers can come back; what counts is that the device is accepted and that bytes are
    // sent to it.
    const ProgramRun run = Morvane({"drawer", "0", "--device", "/dev/null", "--trace", trace});
    EXPECT_EQ(run.err.find("not a printer device"), std::string::npos) << Describe(run);
    EXPECT_NE(run.out.find("device:/dev/null: "), std::string::npos) << Describe(run);
    std::FILE* file = std::fopen(trace.c_str(), "r");
    ASSERT_NE(file, nullptr);
    char line[512];
    // Set by the first trace line that holds " > ", the mark of bytes going to the device, and
    // kept through the lines after it.
    bool sent = false;
    while (std::fgets(line, sizeof line, file) != nullptr) sent = sent || std::strstr(line, " > ") != nullptr;
    std::fclose(file);
    EXPECT_TRUE(sent) << "no bytes to the device in the trace";
}

// A file in `dir` holding `text`; its path.
std::string WriteTempFile(const test::CScratchDirectory& dir, const std::string& name, const std::string& text) {
    // ASSERT cannot be used in a function that returns a value, so a failed open is reported by
    // EXPECT and the writing is guarded separately. The path is returned in either case.
    const std::string path = dir / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    return path;
}

TEST(MorvaneCommand, UsageErrorsExitTwo) {
    const test::CScratchDirectory dir("usage");
    // The first entry is good and the third line has port 0. The whole list has to be refused with
    // no output, so the good target must not be tested before the bad line is found.
    const std::string badFleet = WriteTempFile(dir, "bad-fleet.txt", "virtual\n# two\ntcp:host:0\n");
    // A comment and a blank line name no target. The file exists and can be read, so the rows that
    // use it fail for what they combine it with or for its having no entries, not for a missing
    // file.
    const std::string emptyFleet = WriteTempFile(dir, "empty-fleet.txt", "# nothing yet\n\n");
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
        SCOPED_TRACE(row.empty() ? "(nothing)" : row.back());
        const ProgramRun run = Morvane(row);
        // Exit 2 says that the command line was refused; a target that was tried and failed gives
        // 1. Together with the empty output this shows that the mistake was found before any test
        // reported a result.
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find("morvane: "), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
    }
}

// Help that was asked for is a normal result: exit 0 and the usage line as the very first words of
// standard output, unlike the usage errors above, which write to the error stream and exit 2.
TEST(MorvaneCommand, EveryCommandHasHelp) {
    for (const char* command : {"print", "drawer", "emulate", "render", "decode"}) {
        const ProgramRun run = Morvane({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_EQ(run.out.rfind(std::string("Usage: morvane ") + command, 0), 0u) << run.out;
    }
}

// An option's description in a help text, its wrapped lines joined and
// its commas dropped, between spaces: " a b or c ".
std::string OptionDescription(const std::string& help, const std::string& option) {
    // Looks for the option at the start of a help line, after a newline and two spaces, so a
    // mention of it inside another option's description is not taken for its entry.
    const size_t start = help.find("\n  " + option + " ");
    // An empty result means that the command does not offer the option. An entry that is found
    // gives at least the spaces at both ends, so the two cases cannot be confused.
    if (start == std::string::npos) return "";
    // Skips the newline, the two spaces and the option itself: for "--fault KIND", 12 characters
    // long, that is 15 from the match. What follows is the rest of the first line, and the deeply
    // indented lines after it are its continuation.
    std::istringstream lines(help.substr(start + 3 + option.size()));
    std::string line;
    std::getline(lines, line);
    std::string description = line;
    while (std::getline(lines, line) && line.rfind("                        ", 0) == 0) description += " " + line;
    // Starts with a space, so that even the first word has one on each side and a search for "
    // name " finds whole words only.
    std::string folded = " ";
    // Drops commas and keeps one space of each run: "a,  b" ends as " a b " once the closing space
    // is added. The text can then be searched without regard to where the help breaks its lines.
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
    // Written as OptionDescription returns them, without commas and with single spaces. A longer
    // text such as the one for drawer.close also pins its explanation and default, not just the
    // key.
    const std::vector<std::string> fields{"a setting number (3=6)", "maker", "serial", "name", "model", "firmware",
                                          "marked", "info.X", "drawer.close (seconds after a kick default 2 or never)",
                                          "drawer (none: no drawer sensor)"};
    // The link's faults only the in-process printer plays; the emulator
    // plays the printer's own.
    const std::vector<std::pair<std::string, bool>> faults{
        {"busy=N", true},      {"split", true},      {"silent", true},     {"baud=N", true},  {"unplug=N", true},
        {"paper-end=N", false}, {"near-end", false}, {"cover-open", false}, {"offline", false}, {"cutter", false}};
    for (const std::string command : {"print", "drawer", "emulate", "render"}) {
        SCOPED_TRACE(command);
        const ProgramRun run = Morvane({command, "--help"});
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        const std::string set = OptionDescription(run.out, "--set KEY=VALUE");
        for (const std::string& field : fields) EXPECT_NE(set.find(" " + field + " "), std::string::npos) << field << " not in:" << set;
        const std::string fault = OptionDescription(run.out, "--fault KIND");
        const bool emulate = command == "emulate";
        const bool takesFaults = command == "print" || command == "drawer" || emulate;
        // For render the description has to be empty, as it has a profile to set but no printer
        // that could go wrong. The loop over the faults is skipped for it.
        EXPECT_EQ(!fault.empty(), takesFaults) << run.out;
        if (!takesFaults) continue;
        for (const auto& [kind, linkOnly] : faults) {
            // Compares "is listed" with "should be listed", so a fault too many fails like one
            // that is missing. "busy=N" must be in the help of print and not in that of emulate,
            // while "offline" must be in all three.
            EXPECT_EQ(fault.find(" " + kind + " ") != std::string::npos, !(emulate && linkOnly)) << kind << " in:" << fault;
        }
    }
}

// A setting is checked when the command line is read, before any printer is
// opened or any port listened on, and the message names what is wrong.
TEST(MorvaneCommand, BadSettingsAreUsageErrors) {
    const CRefusingPort refusing;
    struct Row {
        std::vector<std::string> arguments;
        std::string named;
    };
    // Two rows show the order of the checks. With the refusing address a connection would end in
    // exit 1, and the missing capture file could be reported as unreadable, but in both the bad
    // setting is expected, with exit 2.
    const Row rows[] = {
        {{"print", "--set", "colour=red"}, "unknown profile key 'colour'"},
        {{"print", "--set", "3=x"}, "setting 3 needs a value from 0 to 65535, got 'x'"},
        {{"print", "--tcp", refusing.Address(), "--set", "3=65536"}, "got '65536'"},
        {{"drawer", "0", "--set", "info.AB=x"}, "unknown profile key 'info.AB'"},
        {{"render", "no-such-capture.bin", "--png", "never.png", "--set", "serial"}, "expected key=value, got 'serial'"},
        {{"emulate", "--listen", "127.0.0.1:0", "--set", "=5"}, "expected key=value, got '=5'"},
        {{"print", "--fault", "split=2"}, "bad --fault split=2: use busy=N"},
        {{"print", "--fault", "busy=4294967296"}, "bad --fault busy=4294967296"},
        {{"print", "--fault", "paper-end=0"}, "bad --fault paper-end=0"},
        {{"emulate", "--listen", "127.0.0.1:0", "--fault", "split"}, "split is played by the in-process link only"},
        {{"print", "--set", "drawer.close=soon"}, "drawer.close needs seconds from 0 to 3600 or never, got 'soon'"},
        {{"emulate", "--listen", "127.0.0.1:0", "--set", "drawer=two"}, "drawer needs none or sensor, got 'two'"},
    };
    for (const Row& row : rows) ExpectOneLineError(row.arguments, 2, row.named);
}

// A number on the command line is plain decimal digits, and a bad one is
// told with the range it takes; a decimal fraction of seconds stays allowed.
TEST(MorvaneCommand, NumbersArePlainDecimalsWithTheirRange) {
    // The two texts are shared by many rows, so the range in a message is checked wherever the bad
    // value came from.
    const std::string timeoutRange = "give seconds in plain decimal from 0.001 to 3600";
    const std::string baudRange = "in plain digits from 300 to 4000000";
    struct Row {
        std::vector<std::string> arguments;
        std::string named;
    };
    // Many of these forms, such as 0x10, 1e-9, inf, +2, "5." and a leading space, are ones that
    // strtod accepts, so a parser built on it alone would let them through. Others sit just
    // outside a limit: 0.0004 under 0.001, 3600.5 over 3600, 299 under 300. The rate 12345 is
    // inside its range and still refused, as it is no rate of a serial line.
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
        {{"print", "--fault", "baud=299"}, "bad --fault baud=299: baud=N takes N in plain digits from 300 to 4294967295"},
        {{"print", "--fault", "baud=1"}, "from 300"},
        {{"print", "--fault", "busy=0x2"}, "busy=N takes N in plain digits from 1 to 4294967295"},
        {{"print", "--fault", "unplug= 5"}, "unplug=N takes N in plain digits from 1"},
        {{"print", "--set", "3=1e3"}, "setting 3 needs a value from 0 to 65535"},
        {{"print", "--tcp", "127.0.0.1:0x10"}, "the port in plain digits from 1 to 65535"},
    };
    for (const Row& row : rows) ExpectOneLineError(row.arguments, 2, row.named);
    // The accepted side, with both limits, 0.001 and 3600, among the values.
    for (const char* seconds : {"0.5", "0.001", "3600", "2"}) {
        SCOPED_TRACE(seconds);
        const CRefusingPort refusing;
        // A port that refuses gives a quick end to the run, so even 3600 seconds are not waited
        // for. Exit 1 with the refusal shows that the value got through the parser, which would
        // have given 2.
        const ProgramRun run = Morvane({"print", "--tcp", refusing.Address(), "--timeout", seconds});
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.out.find("refused the connection"), std::string::npos) << Describe(run);
    }
}

// An argument echoed by an error is cut, whatever option or place it came in.
TEST(MorvaneCommand, LongArgumentsAreCutInMessages) {
    // Long enough to swamp a message if it were echoed whole, yet below the 131072 bytes that
    // Linux, with 4 KiB pages, allows for one argument; beyond that the program could not be
    // started at all.
    const std::string huge(100000, 'x');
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
        // The label is cut to ten characters for the same reason as the messages: a failure would
        // otherwise print 100000 letters. A row of one word has no row[1] to take it from.
        SCOPED_TRACE(row.size() == 1 ? "command" : row[1].substr(0, 10));
        const ProgramRun run = Morvane(row);
        EXPECT_EQ(run.exitCode, 2) << run.err.substr(0, 300);
        // Three checks on the same cut: the message stays short, an ellipsis follows the last
        // letter kept, and 65 letters in a row are nowhere to be found, so at most 64 bytes of the
        // argument are shown.
        EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 300);
        EXPECT_NE(run.err.find("x\u2026"), std::string::npos) << run.err.substr(0, 300);
        EXPECT_EQ(run.err.find(std::string(65, 'x')), std::string::npos) << run.err.substr(0, 300);
    }
    // A cut never splits a character: 63 ASCII bytes, then two-byte ones.
    const ProgramRun run = Morvane({"print", "--timeout", std::string(63, 'y') + "\u00e9\u00e9\u00e9"});
    // The first two-byte character takes up bytes 64 and 65, so a cut at exactly 64 would keep
    // half of it. The message must go back to the 63 letters and put the ellipsis there.
    EXPECT_NE(run.err.find(std::string(63, 'y') + "\u2026"), std::string::npos) << run.err;
}

TEST(MorvaneCommand, LibraryProblemsAreNamed) {
    // Uses RunProgram directly, because Morvane() would put a --library of its own in front of
    // this one.
    const ProgramRun missing = RunProgram(kMorvane, {"--library", "/no/such/libmorvane.so.1", "drawer", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("--library"), std::string::npos) << missing.err;

    // The system's math library can be loaded but has no Initialize, so this run gets past the
    // loading and fails at the lookup of the functions. The message must tell that from a file
    // that is not there.
    const ProgramRun foreign = RunProgram(kMorvane, {"--library", "libm.so.6", "drawer", "0"});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(foreign.err.find("lacks Initialize"), std::string::npos) << foreign.err;
}

TEST(MorvaneCommand, VersionNamesTheCommandAndTheLoadedLibrary) {
    const ProgramRun run = RunProgram(kMorvane, {"--library", kLibrary, "--version"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    // Two lines are expected: "morvane VERSION", then "libmorvane VERSION (FILE)". The first is
    // read whole and the second word by word.
    std::istringstream lines(run.out);
    std::string command, library, libraryVersion, file;
    std::getline(lines, command);
    lines >> library >> libraryVersion >> file;
    // Has to hold before substr(8) below, which skips the eight characters of "morvane " and would
    // throw on a shorter line.
    ASSERT_EQ(command.rfind("morvane ", 0), 0u) << run.out;
    EXPECT_EQ(library, "libmorvane") << run.out;
    // One build: the library's real name carries the command's version.
    EXPECT_EQ(libraryVersion, command.substr(8)) << run.out;
    // With a null second argument realpath allocates the result, which is why it is freed below.
    // The program is expected to print the file behind the links, not the path it was given.
    char* real = realpath(kLibrary.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(file, "(" + std::string(real) + ")") << run.out;
    free(real);

    // A library that cannot be loaded does not hide the command's own version: that line is still
    // printed, and only the library's line gives way to an error and exit 1.
    const ProgramRun missing = RunProgram(kMorvane, {"--library", "/no/such/libmorvane.so.1", "--version"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, command + "\n");
    EXPECT_NE(missing.err.find("--library"), std::string::npos) << missing.err;
}

// A morvane copied into a folder beside the library finds it there, before
// any other: the help's "next to this program".
TEST(MorvaneCommand, TheLibraryBesideTheProgramComesFirst) {
    namespace fs = std::filesystem;
    // The folder gets copies of the files, so a path inside it in the output can only mean that
    // the library there was loaded and not the one from the build.
    const test::CScratchDirectory beside("beside");
    const fs::path folder = beside.Path();
    // Follows the links to the real file, whose own name is needed for the copy and for the path
    // that --version prints.
    const fs::path realLibrary = fs::canonical(kLibrary);
    fs::copy_file(kMorvane, folder / "morvane");
    fs::copy_file(realLibrary, folder / realLibrary.filename());
    // The link holds a bare file name, which is resolved in the link's own folder and so leads to
    // the copy beside it, not back to the original library.
    fs::create_symlink(realLibrary.filename(), folder / "libmorvane.so.1");
    // No --library is given here, in contrast to Morvane(), as the search for the library is what
    // is being tested.
    const ProgramRun run = RunProgram((folder / "morvane").string(), {"--version"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // The folder's path is made canonical as well: the directory for temporary files may itself be
    // reached through a link, and the program prints the resolved path.
    EXPECT_NE(run.out.find("(" + (fs::canonical(folder) / realLibrary.filename()).string() + ")\n"), std::string::npos)
        << Describe(run);
    // Goes one step further than the version: the library that was found also has to carry out a
    // test.
    const ProgramRun drawer = RunProgram((folder / "morvane").string(), {"drawer", "1", "--virtual", "--quiet"});
    EXPECT_EQ(drawer.exitCode, 0) << Describe(drawer);
}

TEST(MorvaneCommand, TraceRecordsBothDirections) {
    CLinkPrinter printer(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
    const test::CScratchDirectory dir("trace");
    const std::string trace = dir / "run.trace";
    const ProgramRun run = Morvane({"print", "--tcp", printer.Address(), "--trace", trace});
    // The trace is opened only after the program has ended, so it is complete when it is read.
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    FILE* file = std::fopen(trace.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    char chunk[4096];
    // Appends exactly the count that was read, and stops at the first read that brings nothing,
    // which is the end of the file.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    // The settings query for the paper width and its reply.
    EXPECT_NE(text.find(" > "), std::string::npos);
    EXPECT_NE(text.find("1d 28 45 02 00 06 03"), std::string::npos);
    EXPECT_NE(text.find(" < "), std::string::npos);
    EXPECT_NE(text.find("37 27 33 1f 36 00"), std::string::npos);
}

// Compares the eight bytes that open every PNG file. A missing or shorter file gives false. The
// rest of the picture is not looked at, so true says that a PNG was begun, not that it is whole.
bool IsPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char signature[8] = {};
    const bool read = std::fread(signature, 1, sizeof signature, file) == sizeof signature;
    std::fclose(file);
    return read && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// The virtual printer is tested only when asked for, and every result of it
// says it is simulated: in the headline, a detail line and the JSON.
TEST(MorvaneCommand, VirtualPrinterShowsWhatItGot) {
    const test::CScratchDirectory dir("virtual");
    const std::string png = dir / "page.png";
    const ProgramRun print = Morvane({"print", "--virtual", "--profile", "58mm", "--set", "serial=AB123", "--png", png});
    ASSERT_EQ(print.exitCode, 0) << Describe(print);
    // The whole output is compared, so a line that is added, dropped or moved in the report has to
    // be changed here too. The profile's name in the headline comes from --profile.
    EXPECT_EQ(print.out,
              "PASS virtual:58mm (simulated): the printer took the page and reports no problem\n"
              "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
              "  page written to " + png + "\n"
              "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x12)\n"
              "  simulated: the built-in virtual printer; no real printer was tested\n");
    EXPECT_TRUE(IsPng(png));

    // The profile is given as the value of --virtual here, where the run above used --profile:
    // both ways have to lead to the named profile.
    const ProgramRun drawer = Morvane({"drawer", "1", "--virtual=80mm-wide", "--json"});
    ASSERT_EQ(drawer.exitCode, 0) << Describe(drawer);
    EXPECT_NE(drawer.out.find(R"("drawerKicks":[{"connector":1,)"), std::string::npos) << drawer.out;
    EXPECT_NE(drawer.out.find(R"("simulated":true,)"), std::string::npos) << drawer.out;
    // An offline printer reads the kick and moves no drawer.
    for (const char* fault : {"offline", "cover-open"}) {
        const ProgramRun off = Morvane({"drawer", "1", "--virtual", "--fault", fault, "--drawer-wait", "0"});
        // No profile is named, and the target is expected as virtual:80mm, the default. Waiting
        // zero seconds for the drawer keeps the run short, since none will open.
        EXPECT_EQ(off.exitCode, 1) << Describe(off);
        EXPECT_EQ(off.out.rfind("FAIL virtual:80mm (simulated): ", 0), 0u) << off.out;
        EXPECT_EQ(off.out.find("drawer kick seen"), std::string::npos) << off.out;
        EXPECT_NE(off.out.find("\n  the virtual printer saw no drawer kick\n"), std::string::npos) << off.out;
    }

    // Silence leaves the library's queries without a reply, so the run fails with the library's
    // own result, as with a silent printer on a real link.
    const ProgramRun silent = Morvane({"print", "--virtual", "--fault", "silent", "--png", png});
    EXPECT_EQ(silent.exitCode, 1) << Describe(silent);
    EXPECT_NE(silent.out.find("\n  library: -64 MORVANE_RESULT_NO_REPLY: "), std::string::npos) << silent.out;

    const ProgramRun unknown = Morvane({"print", "--virtual", "--profile", "33mm"});
    // An unknown profile is a mistake on the command line and gives 2, not the 1 of a printer that
    // failed.
    EXPECT_EQ(unknown.exitCode, 2) << Describe(unknown);
    // Its options without it are refused, not taken for a wish for it.
    const ProgramRun unasked = Morvane({"print", "--profile", "58mm"});
    EXPECT_EQ(unasked.exitCode, 2) << Describe(unasked);
    EXPECT_EQ(unasked.out, "");
}

// What the emulator prints first: "listening on 127.0.0.2:PORT as ...".
std::string ListeningAddress(CBackgroundProgram& emulator) {
    // The emulator is started with port 0, so the system picks a free one and this line is where
    // it can be learned. Reading it also makes the test wait until the emulator has got as far as
    // listening.
    const std::string banner = emulator.ReadLine();
    const size_t at = banner.find(std::string(kLoopbackHost) + ":");
    // Cuts from the host to the next space. A line without the loopback address gives an empty
    // string, for which the callers stop their test; if no space follows, the rest of the line is
    // taken.
    return at == std::string::npos ? std::string() : banner.substr(at, banner.find(' ', at) - at);
}

// The emulator serves a print from the command over TCP, stops on SIGTERM,
// and what it kept decodes and renders again.
TEST(MorvaneCommand, EmulatorServesUntilStopped) {
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", LoopbackAddress(0), "--out", dir});
    const std::string address = ListeningAddress(emulator);
    ASSERT_FALSE(address.empty());

    const ProgramRun print = Morvane({"print", "--tcp", address});
    EXPECT_EQ(print.exitCode, 0) << Describe(print);
    // The picture is written last, once the emulator saw the connection end
    // and so holds the whole capture.
    for (int i = 0; i < 3000 && access((dir + "/001.png").c_str(), F_OK) != 0; ++i) usleep(10000);
    // Stopped only after waiting up to 3000 times 10 ms, 30 seconds, for the picture; an earlier
    // signal could come while it is still being written. A stop by SIGTERM is a normal end and has
    // to give 0.
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_TRUE(IsPng(dir + "/001.png"));

    // Decoding and rendering work on a captured file, so these runs are given neither a target nor
    // a --library.
    const ProgramRun decode = RunProgram(kMorvane, {"decode", dir + "/001.bin"});
    EXPECT_EQ(decode.exitCode, 0) << Describe(decode);
    EXPECT_GT(Lines(decode.out).size(), 10u);
    const ProgramRun render = RunProgram(kMorvane, {"render", dir + "/001.bin", "--png", dir + "/again.png"});
    EXPECT_EQ(render.exitCode, 0) << Describe(render);
    EXPECT_TRUE(IsPng(dir + "/again.png"));
    // A capture that is not there is a failed job, not a wrong command line, so the exit status is
    // 1.
    const ProgramRun missing = RunProgram(kMorvane, {"decode", dir + "/nothing.bin"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

// An address the emulator cannot take is named once, with the cause, as
// --listen takes it (an IPv6 address in brackets), and exits 1 without
// serving; one it can take is named alike.
TEST(MorvaneCommand, EmulatorNamesAnAddressItCannotTake) {
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
        const test::CScratchDirectory out("emulate");
        std::string address;
        // The test takes the address first and keeps it while the emulator runs, so that the
        // emulator is certain to find it in use.
        const int taken = ipv6 ? ListenOnIpv6Loopback(&address) : ListenOnLoopback(&address);
        if (taken < 0) {
            // A machine without IPv6 is no failure of the command, so the case is passed over with
            // a note and the loop goes on.
            std::fprintf(stderr, "no IPv6 loopback here: its case is not run\n");
            continue;
        }
        const ProgramRun run = RunProgram(kMorvane, {"emulate", "--listen", address, "--out", out.Path()});
        // Closed before the checks and after the run: closing it earlier would free the port and
        // let the emulator start.
        close(taken);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        // The complete error stream is compared, so the address may appear only once and must be
        // written as it was given.
        EXPECT_EQ(run.err, "morvane: cannot listen on " + address + ": " + std::strerror(EADDRINUSE) + "\n");
        EXPECT_EQ(run.out, "");

        // Cuts at the last colon, because an IPv6 address has colons of its own; what is left is
        // the host with its brackets.
        const std::string host = address.substr(0, address.rfind(':'));
        // Port 0 asks for any free port, so this second start cannot meet the conflict of the
        // first and shows that the host itself was fine.
        CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", host + ":0", "--out", out.Path()});
        EXPECT_EQ(emulator.ReadLine().rfind("listening on " + host + ":", 0), 0u);
        EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    }
}


// The virtual printer's condition decides the command's verdict, the same
// in process (--virtual) and behind `emulate` over loopback TCP: each fault
// and drawer setting, its headline word, its causes in order, the exit
// status and the JSON keys.
TEST(MorvaneCommand, TheVirtualPrintersStateDecidesTheVerdict) {
    // `printer` goes to whoever plays the printer, `command` to the one who tests it. Keeping them
    // apart lets the same row run with the printer in process and behind the emulator.
    struct Row {
        const char* label;
        std::vector<std::string> command;
        std::vector<std::string> printer;  // --fault and --set, for the printer wherever it runs
        int exitCode;
        const char* word;
        std::vector<std::string> causes;  // the problems', then the warnings' codes
        const char* changed;              // the drawer sensor's "changed", "" for a page
    };
    // The causes are listed in the order they must come: the specific one first, then the offline
    // state it brings, then warnings. A cover left open gives "cover-open" and then "offline",
    // while a printer that is simply offline gives "offline" alone.
    const Row rows[] = {
        {"a page, all well", {"print"}, {}, 0, "PASS", {}, ""},
        {"the paper runs out mid-page", {"print"}, {"--fault", "paper-end=600"}, 1, "FAIL",
         {"paper-end", "stopped-by-paper-end", "offline"}, ""},
        {"paper near end", {"print"}, {"--fault", "near-end"}, 0, "WARN", {"paper-near-end"}, ""},
        {"cover open", {"print"}, {"--fault", "cover-open"}, 1, "FAIL", {"cover-open", "offline"}, ""},
        {"offline", {"print"}, {"--fault", "offline"}, 1, "FAIL", {"offline"}, ""},
        {"the cut fails", {"print"}, {"--fault", "cutter"}, 1, "FAIL", {"autocutter-error", "offline"}, ""},
        {"status, cover open", {"status"}, {"--fault", "cover-open"}, 1, "FAIL", {"cover-open", "offline"}, ""},
        {"the drawer opens", {"drawer", "0", "--require-sensor"}, {}, 0, "PASS", {}, "true"},
        // It shuts long before the wait ends, but a second after the kick, so
        // the first look finds it open on a loaded machine too.
        {"a drawer that shuts soon still shows", {"drawer", "1", "--require-sensor", "--drawer-wait", "3"},
         {"--set", "drawer.close=1"}, 0, "PASS", {}, "true"},
        {"no drawer sensor", {"drawer", "0", "--drawer-wait", "0.2"}, {"--set", "drawer=none"}, 0, "WARN",
         {"drawer-unchanged"}, "false"},
        {"no drawer sensor, but required", {"drawer", "0", "--drawer-wait", "0.2", "--require-sensor"},
         {"--set", "drawer=none"}, 1, "FAIL", {"drawer-unchanged"}, "false"},
        {"an offline printer's drawer", {"drawer", "0", "--drawer-wait", "0.2"}, {"--fault", "offline"}, 1, "FAIL",
         {"offline", "drawer-unchanged"}, "false"},
    };
    const test::CScratchDirectory out("verdict");
    const std::string dir = out.Path();
    for (const Row& row : rows) {
        for (const bool emulated : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (emulated ? " behind emulate" : " in process"));
            std::vector<std::string> arguments = Join(row.command, {"--json", "--quiet", "--timeout", "1"});
            // Filled only for the emulated pass. It lives until the end of that pass, so an ASSERT
            // that leaves the test early still destroys it.
            std::optional<CBackgroundProgram> emulator;
            if (emulated) {
                // The faults are given to the emulator and not to the command, which can learn of
                // them only by asking the printer over TCP, as it would a real one.
                emulator.emplace(kMorvane, Join({"emulate", "--listen", LoopbackAddress(0), "--out", dir}, row.printer));
                const std::string address = ListeningAddress(*emulator);
                ASSERT_FALSE(address.empty());
                arguments = Join(arguments, {"--tcp", address});
            } else {
                // Here the command plays the printer itself, so the faults go on its own command
                // line. The page's picture is sent to the scratch folder; the drawer and status
                // rows have no page and take no --png.
                arguments = Join(Join(arguments, {"--virtual"}), row.printer);
                if (row.command[0] == "print") arguments = Join(arguments, {"--png", dir + "/page.png"});
            }
            const ProgramRun run = Morvane(arguments);
            // The emulator is stopped as soon as the command is done and before the checks, so its
            // own exit status is seen even when one of them ends the test.
            if (emulator) {
                EXPECT_EQ(emulator->Stop(SIGTERM), 0);
            }
            EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
            JsonValue object;
            ASSERT_TRUE(ParseJson(Lines(run.out).at(0), &object)) << Describe(run);
            // ASSERT and not EXPECT, because the checks that follow use these keys without looking
            // for null again.
            for (const char* key : {"verdict", "problems", "warnings", "causes", "headline", "simulated", "confirmed",
                                    "printerStatus", "drawerSensor"}) {
                ASSERT_NE(object.Find(key), nullptr) << key;
            }
            EXPECT_EQ(object.Find("headline")->Find("word")->text, row.word) << run.out;
            // There is no third verdict for a warning: the headline's word may be WARN while
            // "verdict" is still "pass" and the exit status 0.
            EXPECT_EQ(object.Find("verdict")->text, row.exitCode == 0 ? "pass" : "fail") << run.out;
            // Only the printer inside the command is known to be simulated. Behind the emulator
            // the same printer is reached over TCP like any other, and "simulated" has to be
            // false.
            EXPECT_EQ(object.Find("simulated")->boolean, !emulated) << run.out;
            std::vector<std::string> causes;
            for (const JsonValue& code : object.Find("causes")->items) causes.push_back(code.text);
            EXPECT_EQ(causes, row.causes) << run.out;
            // Each problem or warning must have its code and each code its text. For the offline
            // printer's drawer that makes two of each.
            EXPECT_EQ(object.Find("problems")->items.size() + object.Find("warnings")->items.size(), row.causes.size());
            // The first cause is the one the error names, never the offline
            // state a specific cause brings.
            if (row.exitCode != 0) {
                ASSERT_NE(object.Find("error"), nullptr) << run.out;
                EXPECT_EQ(object.Find("error")->text, object.Find("problems")->items.at(0).text);
            }
            // "confirmed" is true in the failing rows too: it tells that the printer's status
            // could be read, not that the status was good.
            EXPECT_EQ(Literal(object.Find("confirmed")), "true") << run.out;
            const JsonValue* sensor = object.Find("drawerSensor");
            // As in StatusAndDrawerSensorOverTcp, an empty `changed` stands for a run without a
            // drawer, where the key is present and null.
            if (row.changed[0] != '\0') {
                ASSERT_TRUE(sensor != nullptr && sensor->type == JsonValue::Type::kObject) << run.out;
                EXPECT_EQ(Literal(sensor->Find("changed")), row.changed) << run.out;
            } else {
                EXPECT_EQ(Literal(sensor), "null") << run.out;
            }
        }
    }
}

}  // namespace
}  // namespace morvane::clitest
