// The command over each link: the same stream on every one, the trace of both
// directions, a dry run on the null device and several printers at once.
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

// Every test over every link sends the same bytes as the in-process run.
TEST(MorvaneCommand, EveryLinkCarriesTheSameStream) {
    for (const std::vector<std::string>& test : kTests) {
        // Each reference is made once, before the loop over the links, so all three links are held
        // against the same bytes. Both sides go through MaskClock, as a stream masked on one side
        // only would not compare equal.
        const std::vector<uint8_t> reference = MaskClock(VirtualReference(test));
        ASSERT_FALSE(reference.empty());
        for (const TransportRow& row : kTransports) {
            SCOPED_TRACE(test[0] + (test.size() > 1 ? " " + test[1] : "") + " over " + row.label);
            // Each run gets a fresh printer, so Received() holds the bytes of that run alone. Its
            // default PrinterAnswers are the ones VirtualReference copies into the profile; other
            // answers here would set the two sides up differently.
            CLinkPrinter printer(KindOf(row.transport), PrinterAnswers{}, LinkBehaviour{});
            const ProgramRun run =
                Morvane(Join(Join(test, TargetArguments(row.transport, printer.Address())), PageName(test)));
            ASSERT_EQ(run.exitCode, 0) << Describe(run);
            EXPECT_NE(run.out.find("MORVANE_RESULT_SUCCESS"), std::string::npos) << Describe(run);
            // Only the received bytes go through WithoutStatusRequests; the reference is compared
            // as it came apart from the masking, so it must hold no such requests itself.
            const std::vector<uint8_t> received = MaskClock(WithoutStatusRequests(printer.Received()));
            ASSERT_FALSE(received.empty());
            // A mismatch is noted without ending the test, so the remaining links still run and
            // show whether one link differs or all of them.
            EXPECT_EQ(received, reference) << "the stream differs from the reference run";
        }
    }
}

// /dev/null is a character device: a run against it stays possible, as a dry
// run whose bytes the trace shows.
TEST(MorvaneCommand, NullDeviceIsADryRun) {
    const test::CScratchDirectory dir("null");
    const std::string trace = dir / "run.trace";
    // The exit code is not checked: a read from /dev/null gives end of file, so no printer answer
    // can come back. The test asks only that the device is accepted, named in the output and
    // written to.
    const ProgramRun run = Morvane({"drawer", "0", "--device", "/dev/null", "--trace", trace});
    EXPECT_EQ(run.err.find("not a printer device"), std::string::npos) << Describe(run);
    EXPECT_NE(run.out.find("device:/dev/null: "), std::string::npos) << Describe(run);
    std::FILE* file = std::fopen(trace.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // A line longer than 511 characters arrives in several pieces. The flag stays true once any
    // piece held the outgoing mark.
    char line[512];
    bool sent = false;
    while (std::fgets(line, sizeof line, file) != nullptr) sent = sent || std::strstr(line, " > ") != nullptr;
    std::fclose(file);
    EXPECT_TRUE(sent) << "no bytes to the device in the trace";
}

// The trace is read back whole, because the marks and bytes looked for may stand anywhere in it.
TEST(MorvaneCommand, TraceRecordsBothDirections) {
    CLinkPrinter printer(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
    const test::CScratchDirectory dir("trace");
    const std::string trace = dir / "run.trace";
    const ProgramRun run = Morvane({"print", "--tcp", printer.Address(), "--trace", trace});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    FILE* file = std::fopen(trace.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text;
    char chunk[4096];
    // The count that fread returns is what gets appended, since the last chunk is usually short:
    // 5000 bytes come as 4096 and then 904. A count of 0 ends the loop.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    std::fclose(file);
    // The settings query for the paper width and its reply.
    EXPECT_NE(text.find(" > "), std::string::npos);
    // Bytes are looked for as the trace writes them, two lower-case hex digits each with one space
    // between. A change to that format breaks these searches even if the same bytes were sent.
    EXPECT_NE(text.find("1d 28 45 02 00 06 03"), std::string::npos);
    EXPECT_NE(text.find(" < "), std::string::npos);
    EXPECT_NE(text.find("37 27 33 1f 36 00"), std::string::npos);
}

TEST(MorvaneCommand, ThreePrintersAtOnceReportInJson) {
    CLinkPrinter tcp(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{});
    CLinkPrinter serial(LinkKind::kPty, PrinterAnswers{}, LinkBehaviour{});
    CLinkPrinter device(LinkKind::kPty, PrinterAnswers{}, LinkBehaviour{});
    // This address refuses connections, which gives one failing target beside three that work.
    const CRefusingPort refusing;
    const std::string refused = refusing.Address();
    const ProgramRun run = Morvane({"print", "--json", "--tcp", tcp.Address(), "--serial", serial.Address(), "--device",
                                    device.Address(), "--tcp", refused});
    // One failed target is enough for exit code 1, even though the other three succeed.
    EXPECT_EQ(run.exitCode, 1) << "one target was refused: " << Describe(run);

    const std::vector<std::string> lines = Lines(run.out);
    // Standard output must hold one line per target and nothing else, the refused target included.
    ASSERT_EQ(lines.size(), 4u) << Describe(run);
    // These stand in the order of the command line, because the reported index counts targets in
    // that order: index 1 is targets[0] and the refused one is index 4.
    const std::vector<std::string> targets{"tcp:" + tcp.Address(), "serial:" + serial.Address(),
                                           "device:" + device.Address(), "tcp:" + refused};
    // Each line comes as its target ends; "index" says which target it is.
    std::vector<bool> seen(targets.size(), false);
    for (size_t line = 0; line < lines.size(); ++line) {
        SCOPED_TRACE(lines[line]);
        JsonValue object;
        ASSERT_TRUE(ParseJson(lines[line], &object));
        ASSERT_EQ(object.type, JsonValue::Type::kObject);
        // The refused target must carry all nine keys too, with a null value where it has nothing
        // to tell.
        for (const char* key :
             {"index", "target", "test", "result", "resultName", "progress", "bytesSent", "seconds", "success"}) {
            EXPECT_NE(object.Find(key), nullptr) << key;
        }
        // The key check above notes a failure and goes on, so a line lacking one of these is
        // skipped before its null pointer is used.
        if (object.Find("index") == nullptr || object.Find("target") == nullptr || object.Find("progress") == nullptr)
            continue;
        const auto index = static_cast<size_t>(object.Find("index")->number);
        // The range is checked before 1 is taken off, since an index of 0 would wrap round to a
        // huge size_t and read far outside the vectors.
        ASSERT_TRUE(index >= 1 && index <= targets.size());
        const size_t i = index - 1;
        // With exactly four lines and every index from 1 to 4, finding no index twice means that
        // each target was reported once.
        EXPECT_FALSE(seen[i]) << "reported twice";
        seen[i] = true;
        EXPECT_EQ(object.Find("target")->text, targets[i]);
        const bool reachable = i < 3;
        EXPECT_EQ(object.Find("success")->boolean, reachable);
        if (reachable) {
            EXPECT_EQ(object.Find("result")->number, 1);
            EXPECT_EQ(object.Find("resultName")->text, "MORVANE_RESULT_SUCCESS");
            // This has to stop the test on an empty list, because front() and back() below are
            // undefined on one.
            ASSERT_FALSE(object.Find("progress")->items.empty());
            EXPECT_EQ(object.Find("progress")->items.front().number, 0);
            EXPECT_EQ(object.Find("progress")->items.back().number, 100);
            EXPECT_GT(object.Find("bytesSent")->number, 0);
        } else {
            // No result code exists for a connection that never opened, so the key is there but
            // null, and an extra "error" key gives the reason in words.
            EXPECT_EQ(object.Find("result")->type, JsonValue::Type::kNull);
            ASSERT_NE(object.Find("error"), nullptr);
            EXPECT_NE(object.Find("error")->text.find("refused"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace morvane::clitest
