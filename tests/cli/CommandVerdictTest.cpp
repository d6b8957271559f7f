// The command's verdict from what the printer says: its status bytes, the
// drawer sensor, broken and unreachable printers, the virtual printer's state.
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

// Each row loads a scripted TCP printer with four status bytes and a drawer behaviour, runs the
// command once with --json and compares the exit code, the verdict and the exact problem and
// warning texts. An EXPECT lets the row go on, while an ASSERT leaves the whole test, so the rows
// after it do not run.
TEST(MorvaneCommand, StatusAndDrawerSensorOverTcp) {
    // The healthy baseline that a row gets when it names no status of its own. The other rows
    // differ from it by added bits: 0x1E in the paper near end row is 0x12 with 0x0C set.
    constexpr std::array<uint8_t, 4> kAllWell{0x12, 0x12, 0x12, 0x12};
    // One text for two outcomes: the same unchanged sensor is a warning with exit 0 by default,
    // and a problem with exit 1 under --require-sensor.
    constexpr const char* kSensorUnchanged =
        "the drawer sensor did not change; check that a drawer is plugged into connector 0 and that it has a sensor";
    // The defaults describe a healthy printer and a passing run, so a row names only what differs.
    // The rows use designated initializers, which must follow the order of these members, so
    // moving a member means reordering the rows.
    struct Row {
        const char* label;
        std::vector<std::string> command;
        // The printer's four status bytes. In the paper out row three of them change, 0x12 to
        // 0x1A, 0x32 and 0x72, while the third stays 0x12, and the run must report three problems.
        std::array<uint8_t, 4> status = kAllWell;
        bool drawerOpens = false;
        bool silent = false;
        int exitCode = 0;
        // Warnings do not turn this to "fail": the paper near end row keeps "pass" and exit 0 with
        // one warning listed.
        const char* verdict = "pass";
        // Compared as a whole list, so order counts, and a row that leaves it empty also asserts
        // that no problem is reported.
        std::vector<std::string> problems = {};
        std::vector<std::string> warnings = {};
        const char* changed = "";  // the drawer sensor's "changed": true, false or null; "" for no drawer
    };
    // clang-format off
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
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PrinterAnswers answers;
        answers.status = row.status;
        answers.drawerOpensOnKick = row.drawerOpens;
        // The printer is built anew for each row and must outlive the run, which connects to its
        // address.
        CLinkPrinter printer(LinkKind::kTcp, answers, LinkBehaviour{row.silent, 0});
        // The 0.3 s given here comes back in the expected texts ("within 0.3 s"), so changing the
        // timeout means changing the silent rows' problems too.
        const ProgramRun run = Morvane(Join(row.command, {"--json", "--timeout", "0.3", "--tcp", printer.Address()}));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        // One target gives exactly one line of JSON. This also guards the index into the lines
        // below.
        ASSERT_EQ(Lines(run.out).size(), 1u) << Describe(run);
        JsonValue object;
        ASSERT_TRUE(ParseJson(Lines(run.out)[0], &object)) << run.out;
        // The keys must be there whatever their value: a status run still carries drawerSensor,
        // with null in it, so a reader of the JSON need not test for missing keys.
        for (const char* key : {"target", "test", "result", "success", "verdict", "problems", "warnings", "confirmed",
                                "printerStatus", "drawerSensor"}) {
            EXPECT_NE(object.Find(key), nullptr) << key;
        }
        // The loop above only records a missing key and goes on, so this stops the test before the
        // pointer is followed.
        ASSERT_NE(object.Find("verdict"), nullptr);
        EXPECT_EQ(object.Find("verdict")->text, row.verdict);
        EXPECT_EQ(Texts(object.Find("problems")), row.problems) << run.out;
        EXPECT_EQ(Texts(object.Find("warnings")), row.warnings) << run.out;
        const JsonValue* sensor = object.Find("drawerSensor");
        // Tells two kinds of null apart. A row with no drawer expects drawerSensor itself to be
        // null. The silent drawer row expects an object whose "changed" is null, as without a
        // status reply nobody can say whether the sensor moved.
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
        // Picks both ends of the link: the kind of scripted printer through KindOf, and the
        // command's target options through TargetArguments.
        Transport transport;
        LinkBehaviour behaviour;
        const char* resultName;
        // Needed beside the result name, as the closed TCP link and the unplugged device both end
        // in MORVANE_RESULT_PORT_FAILED and only this word separates them.
        const char* cause;
    };
    // clang-format off
    const Row rows[] = {
        {"silent tcp printer", Transport::kTcp, {true, 0}, "MORVANE_RESULT_NO_REPLY", "no reply"},
        {"silent serial printer", Transport::kSerial, {true, 0}, "MORVANE_RESULT_NO_REPLY", "no reply"},
        {"tcp printer closing mid-page", Transport::kTcp, {false, 3}, "MORVANE_RESULT_PORT_FAILED", "connection"},
        {"device unplugged mid-page", Transport::kDevice, {false, 3}, "MORVANE_RESULT_PORT_FAILED", "unplugged"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CLinkPrinter printer(KindOf(row.transport), PrinterAnswers{}, row.behaviour);
        // Silence is waited out, so its wait is short; a printer that answers
        // before it goes wrong gets all the time a loaded machine may need.
        const char* timeout = row.behaviour.silent ? "0.3" : "20";
        const ProgramRun run =
            Morvane(Join({"print", "--timeout", timeout}, TargetArguments(row.transport, printer.Address())));
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.out.find(row.resultName), std::string::npos) << Describe(run);
        EXPECT_NE(run.out.find(row.cause), std::string::npos) << Describe(run);
    }
}

// Targets that cannot be reached fail on standard output like any other:
// the headline with the cause and what to check, the link layer's advice
// below it, the cause's code in the JSON; the error stream stays the run's.
TEST(MorvaneCommand, UnreachableTargetsFailOnTheOutput) {
    // Held for the whole test, since the refused row uses its address in the command, in the
    // target name and in the expected headline.
    const CRefusingPort refusing;
    const test::CScratchDirectory dir("notdev");
    const std::string directory = dir.Path();
    // Named like a printer's device node but made as a regular file, so the refusal has to come
    // from the file's type and not from its name.
    const std::string file = dir / "lp0";
    const std::string fifo = dir / "fifo";
    // Compared with the file's content after the last row, which shows that no run truncated or
    // wrote to it.
    const std::string kept = "what was in the file before\n";
    std::FILE* planted = std::fopen(file.c_str(), "w");
    ASSERT_NE(planted, nullptr);
    std::fputs(kept.c_str(), planted);
    std::fclose(planted);
    // Nobody reads from this pipe. A plain blocking open for writing would wait for a reader for
    // ever, so a run that ends with the expected refusal did not get stuck there.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string notADevice =
        "not a printer device: give the printer's device, such as /dev/usb/lp0 or /dev/ttyUSB0 (morvane list shows "
        "them)";
    const std::string noDevice =
        "no such printer: check that the printer is connected and switched on, and the name "
        "(morvane list shows what is there)";
    struct Row {
        std::vector<std::string> arguments;
        // The target as the output names it, the kind before the address. A TCP host given without
        // a port is shown with the default one: no-such-host.invalid becomes
        // tcp:no-such-host.invalid:9100.
        std::string target;
        std::string headline;  // after "FAIL TARGET: "
        const char* code;
        const char* advice;  // in the line below it
    };
    // clang-format off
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
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        const ProgramRun run = Morvane(row.arguments);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(run.err, "") << Describe(run);
        const std::vector<std::string> lines = Lines(run.out);
        // The headline and the problem line are both indexed below, so fewer than two lines must
        // end the test here.
        ASSERT_GE(lines.size(), 2u) << Describe(run);
        EXPECT_EQ(lines[0], "FAIL " + row.target + ": " + row.headline);
        // A search backwards from position 0 can match only at the start, so this is a prefix
        // test: any other place gives npos and not 0.
        EXPECT_EQ(lines[1].rfind("  problem: ", 0), 0u) << lines[1];
        EXPECT_NE(lines[1].find(row.advice), std::string::npos) << lines[1];

        // The same target is tried a second time for the JSON form, so each row makes two runs and
        // both must fail alike.
        const ProgramRun json = Morvane(Join(row.arguments, {"--json"}));
        EXPECT_EQ(json.exitCode, 1) << Describe(json);
        EXPECT_EQ(json.err, "") << Describe(json);
        JsonValue object;
        // Taking the line with at() turns empty output into an exception that fails the test,
        // where a plain index would be undefined behaviour.
        ASSERT_TRUE(ParseJson(Lines(json.out).at(0), &object)) << json.out;
        ASSERT_NE(object.Find("causes"), nullptr) << json.out;
        // An unreachable target has exactly one cause: nothing was heard from a printer that could
        // add a second.
        ASSERT_EQ(object.Find("causes")->items.size(), 1u) << json.out;
        EXPECT_EQ(object.Find("causes")->items[0].text, row.code);
        EXPECT_EQ(object.Find("verdict")->text, "fail");
        // The JSON headline keeps its text apart from its word, so the expected text lacks the
        // "FAIL " that opens the plain output's first line.
        EXPECT_EQ(object.Find("headline")->Find("text")->text, row.target + ": " + row.headline);
    }
    // Read only after every row is done, as the file is the target of both a --device and a
    // --serial row, each run twice.
    std::FILE* after = std::fopen(file.c_str(), "r");
    ASSERT_NE(after, nullptr);
    char content[128] = "";
    // At most 127 bytes are read into the 128, which leaves room for the terminator. A file that
    // had been emptied reads as 0 bytes, gives "" and fails the comparison.
    content[std::fread(content, 1, sizeof content - 1, after)] = '\0';
    std::fclose(after);
    EXPECT_EQ(content, kept);
}

// The virtual printer's condition decides the command's verdict, the same
// in process (--virtual) and behind `emulate` over loopback TCP: each fault
// and drawer setting, its headline word, its causes in order, the exit
// status and the JSON keys.
TEST(MorvaneCommand, TheVirtualPrintersStateDecidesTheVerdict) {
    struct Row {
        const char* label;
        std::vector<std::string> command;
        std::vector<std::string> printer;  // --fault and --set, for the printer wherever it runs
        int exitCode;
        // Finer than the exit code: a run with only warnings exits 0 but says WARN, so this column
        // separates it from a PASS.
        const char* word;
        std::vector<std::string> causes;  // the problems', then the warnings' codes
        const char* changed;              // the drawer sensor's "changed", "" for a page
    };
    // clang-format off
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
    // clang-format on
    const test::CScratchDirectory out("verdict");
    const std::string dir = out.Path();
    for (const Row& row : rows) {
        // Each row runs twice with the same expectations, first with the printer inside the
        // command and then with it in a second process reached over TCP.
        for (const bool emulated : {false, true}) {
            SCOPED_TRACE(std::string(row.label) + (emulated ? " behind emulate" : " in process"));
            std::vector<std::string> arguments = Join(row.command, {"--json", "--quiet", "--timeout", "1"});
            // Declared outside the branch so that the emulator lives until the command has
            // finished, and left empty for the in-process pass. Each pass gets its own, so no
            // printer state carries over between rows.
            std::optional<CBackgroundProgram> emulator;
            if (emulated) {
                emulator.emplace(kMorvane,
                                 Join({"emulate", "--listen", LoopbackAddress(0), "--out", dir}, row.printer));
                // Port 0 leaves the choice of a free port to the system, so the real address has
                // to be learned from the running emulator before the command can be given a
                // target.
                const std::string address = ListeningAddress(*emulator);
                ASSERT_FALSE(address.empty());
                arguments = Join(arguments, {"--tcp", address});
            } else {
                // In process the fault and setting options go to the command itself; behind
                // emulate they went to the emulator, and the command gets only an address.
                arguments = Join(Join(arguments, {"--virtual"}), row.printer);
                if (row.command[0] == "print") arguments = Join(arguments, {"--png", dir + "/page.png"});
            }
            const ProgramRun run = Morvane(arguments);
            if (emulator) {
                // Stopped only after the command has ended. An exit status of 0 means that the
                // emulator treats SIGTERM as a normal end.
                EXPECT_EQ(emulator->Stop(SIGTERM), 0);
            }
            EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
            JsonValue object;
            ASSERT_TRUE(ParseJson(Lines(run.out).at(0), &object)) << Describe(run);
            for (const char* key : {"verdict", "problems", "warnings", "causes", "headline", "simulated", "confirmed",
                                    "printerStatus", "drawerSensor"}) {
                ASSERT_NE(object.Find(key), nullptr) << key;
            }
            EXPECT_EQ(object.Find("headline")->Find("word")->text, row.word) << run.out;
            // The JSON verdict has two values only, so a WARN row counts as "pass": paper near end
            // exits 0 with the word WARN and the verdict "pass".
            EXPECT_EQ(object.Find("verdict")->text, row.exitCode == 0 ? "pass" : "fail") << run.out;
            // Only the printer inside the command is reported as simulated. Over TCP the emulator
            // is reported like any other network printer.
            EXPECT_EQ(object.Find("simulated")->boolean, !emulated) << run.out;
            std::vector<std::string> causes;
            for (const JsonValue& code : object.Find("causes")->items) causes.push_back(code.text);
            EXPECT_EQ(causes, row.causes) << run.out;
            // Each code stands for one text. The offline printer's drawer has two codes, offline
            // and drawer-unchanged, so its problems and warnings must add up to two.
            EXPECT_EQ(object.Find("problems")->items.size() + object.Find("warnings")->items.size(), row.causes.size());
            // The first cause is the one the error names, never the offline
            // state a specific cause brings.
            if (row.exitCode != 0) {
                ASSERT_NE(object.Find("error"), nullptr) << run.out;
                // When the paper runs out mid-page the codes are paper-end, stopped-by-paper-end
                // and offline, so the error must repeat the paper-end problem's text.
                EXPECT_EQ(object.Find("error")->text, object.Find("problems")->items.at(0).text);
            }
            // True for the failing rows as well: there the printer did answer, and the failure is
            // what it reported.
            EXPECT_EQ(Literal(object.Find("confirmed")), "true") << run.out;
            const JsonValue* sensor = object.Find("drawerSensor");
            if (row.changed[0] != '\0') {
                ASSERT_TRUE(sensor != nullptr && sensor->type == JsonValue::Type::kObject) << run.out;
                // A printer without a drawer sensor still gives an object with "changed" false,
                // the same as a sensor that did not move; null for the whole object is kept for
                // commands that kick no drawer.
                EXPECT_EQ(Literal(sensor->Find("changed")), row.changed) << run.out;
            } else {
                EXPECT_EQ(Literal(sensor), "null") << run.out;
            }
        }
    }
}

}  // namespace
}  // namespace morvane::clitest
