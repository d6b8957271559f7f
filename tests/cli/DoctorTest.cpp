// morvane doctor judges what the printer says: its status answers fail
// their checks with the causes morvane status gives, a serial printer is
// found at the rate it answers at, and with no target it checks what list
// finds, saying so when that is nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/ResultOutput.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"

namespace morvane::clitest {
namespace {

// Each test but the last runs this program as a child process, directly or under umockdev-run, and
// judges it by exit code and output. The last one calls the doctor's text builder in process.
const std::string kMorvane = MORVANE_CLI_PROGRAM;

// Without a line end find gives npos, and substr then returns the whole text, so output cut short
// is still shown in a failed comparison.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Reads just the first line, as --json writes one object per line. A line that does not parse is
// recorded with EXPECT, so the test goes on with whatever the object holds.
JsonValue ParseLine(const std::string& text) {
    JsonValue object;
    EXPECT_TRUE(ParseJson(FirstLine(text), &object)) << text;
    return object;
}

std::vector<std::string> Strings(const JsonValue& object, const char* key) {
    std::vector<std::string> strings;
    const JsonValue* list = object.Find(key);
    // A missing list must not look like an empty one: the fault-free printer expects no causes,
    // and returning {} here would let it pass with the key absent.
    if (list == nullptr) return {std::string(key) + " missing"};
    for (const JsonValue& item : list->items) strings.push_back(item.text);
    return strings;
}

// The word sits one level down, at headline.word. Absence at either level gives a text that equals
// no expected word, so the comparison fails instead of following a null pointer.
std::string HeadlineWord(const JsonValue& object) {
    const JsonValue* headline = object.Find("headline");
    const JsonValue* word = headline != nullptr ? headline->Find("word") : nullptr;
    return word != nullptr ? word->text : "headline missing";
}

// `morvane emulate` on a free loopback port, with printer faults.
class CEmulator {
public:
    // Starts the emulator and waits for its first line of output, which is where the port is
    // learned: port 0 in --listen lets the system choose one. dir is set in the initializer list
    // because the arguments need it.
    explicit CEmulator(const std::vector<std::string>& faults) : dir(MakeDir()) {
        std::vector<std::string> arguments{"emulate", "--listen", "127.0.0.1:0", "--out", dir};
        // One --fault option for each entry; an entry with a value, such as "paper-end=1", goes
        // through as it is.
        for (const std::string& fault : faults) arguments.insert(arguments.end(), {"--fault", fault});
        program = std::make_unique<CBackgroundProgram>(kMorvane, arguments);
        const std::string banner = program->ReadLine();
        const size_t at = banner.find("127.0.0.1:");
        if (at != std::string::npos) address = banner.substr(at, banner.find_first_not_of("0123456789", at + 10) - at);
    }
    // The process is stopped before its --out directory goes, so it cannot write there during the
    // removal. The error_code overload keeps a failed removal from throwing out of the destructor.
    ~CEmulator() {
        program->Stop(SIGTERM);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // One object owns the process and the directory; a copy's destructor would end both under the
    // other one.
    CEmulator(const CEmulator&) = delete;
    CEmulator& operator=(const CEmulator&) = delete;

    // "127.0.0.1:PORT", empty when it did not start.
    const std::string& Address() const { return address; }

private:
    static std::string MakeDir() {
        // mkdtemp replaces the six X in place, so the string must be writable, and on success it
        // already holds the new directory's name. An empty string stands for failure.
        std::string pattern = testing::TempDir() + "/morvane-doctor-XXXXXX";
        return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }

    std::string dir;
    // A pointer because the process can start only after the constructor body has put its
    // arguments together.
    std::unique_ptr<CBackgroundProgram> program;
    std::string address;
};

// Each printer fault the emulator plays, through doctor and through status
// on the same printer: the headline names the first cause with what to do,
// and the two commands agree on the causes and the word.
TEST(Doctor, JudgesWhatANetworkPrinterSays) {
    // The causes are compared in order, and the headline speaks for the first of them. The exit
    // code follows failure alone: a WARN still exits 0.
    struct Row {
        std::vector<std::string> faults;
        int exitCode;
        std::string headline;  // after "WORD tcp:127.0.0.1:PORT: "
        std::vector<std::string> causes;
        std::string word;
    };
    // One fault can raise several causes: an open cover also takes the printer offline, and a
    // paper end is listed with the stop it brings and the offline state.
    const Row rows[] = {
        {{}, 0, "the printer answers and reports no problem", {}, "PASS"},
        {{"cover-open"}, 1, "cover open: close the cover, with the paper in", {"cover-open", "offline"}, "FAIL"},
        {{"paper-end=1"},
         1,
         "paper end: load a new roll and close the cover",
         {"paper-end", "stopped-by-paper-end", "offline"},
         "FAIL"},
        {{"offline"},
         1,
         "offline: check the printer's panel: its online button, the cover and the paper",
         {"offline"},
         "FAIL"},
        {{"near-end"}, 0, "paper near end: have a new roll ready", {"paper-near-end"}, "WARN"},
    };
    for (const Row& row : rows) {
        // front() on an empty vector is undefined, so the row without faults gets a label of its
        // own.
        SCOPED_TRACE(row.faults.empty() ? "no fault" : row.faults.front());
        // A fresh emulator for each row keeps one row's faults out of the next; within a row the
        // same one serves three runs: doctor as text, doctor as JSON and status as JSON.
        const CEmulator emulator(row.faults);
        ASSERT_FALSE(emulator.Address().empty());
        const std::string target = "tcp:" + emulator.Address();
        const ProgramRun text = RunProgram(kMorvane, {"doctor", "--tcp", emulator.Address()});
        EXPECT_EQ(text.exitCode, row.exitCode) << text.out << text.err;
        EXPECT_EQ(FirstLine(text.out), row.word + " " + target + ": " + row.headline) << text.out;
        EXPECT_NE(text.out.find("\n  ok    status reply: the printer answered the four status requests"),
                  std::string::npos)
            << text.out;
        for (const std::string& cause : row.causes) {
            // The expected sentence and advice are taken from the command's own cause table, so
            // rewording them there does not break this test. The headlines above are spelled out
            // and do have to follow.
            const cli::CauseRow* known = cli::FindCause(cause);
            ASSERT_NE(known, nullptr) << cause;
            // A check line has no word for a warning: what makes the headline WARN is printed as
            // "note", and what makes it FAIL as "FAIL".
            const std::string verdict = row.word == "WARN" ? "note" : "FAIL";
            EXPECT_NE(text.out.find("\n  " + verdict + "  printer status: " + std::string(known->sentence) +
                                    "\n        -> " + std::string(known->check) + "\n"),
                      std::string::npos)
                << text.out;
        }
        // With no causes the loop above checks nothing, so the passing status line is looked for
        // here instead.
        if (row.causes.empty()) {
            EXPECT_NE(text.out.find("\n  ok    printer status: online, and it reports no problem\n"), std::string::npos)
                << text.out;
        }

        const JsonValue doctor = ParseLine(RunProgram(kMorvane, {"doctor", "--tcp", emulator.Address(), "--json"}).out);
        const JsonValue status = ParseLine(RunProgram(kMorvane, {"status", "--tcp", emulator.Address(), "--json"}).out);
        EXPECT_EQ(Strings(doctor, "causes"), row.causes);
        EXPECT_EQ(Strings(status, "causes"), row.causes);
        EXPECT_EQ(HeadlineWord(doctor), row.word);
        EXPECT_EQ(HeadlineWord(status), row.word);
        ASSERT_NE(doctor.Find("ok"), nullptr);
        // "ok" goes with the exit code, not with the word: it is true for the near-end printer,
        // whose word is WARN.
        EXPECT_EQ(doctor.Find("ok")->boolean, row.exitCode == 0);
    }
}

// Several targets: each its own lines as it ends, then the run's summary,
// the failures grouped by cause.
TEST(Doctor, SeveralTargetsEndWithASummary) {
    const CEmulator emulator({"near-end"});
    ASSERT_FALSE(emulator.Address().empty());
    // Gives the failing half of the run, so that the summary has one group of failures and one of
    // warnings.
    const CRefusingPort refusing;
    const ProgramRun run = RunProgram(kMorvane, {"doctor", "--tcp", refusing.Address(), "--tcp", emulator.Address()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string refused =
        "connection refused: check the address and that the printer takes raw print jobs on that "
        "port (9100 on most)";
    EXPECT_EQ(FirstLine(run.out), "FAIL tcp:" + refusing.Address() + ": " + refused) << run.out;
    EXPECT_NE(run.out.find("\nWARN tcp:" + emulator.Address() + ": paper near end: have a new roll ready\n"),
              std::string::npos)
        << run.out;
    // Failures come before warnings. Each group has its count and headline text once, with its
    // targets indented below, and the summary must be the last thing printed.
    const std::string summary =
        "2 printers: 0 pass, 1 fail, 1 warn\n  1 fail: " + refused + "\n    tcp:" + refusing.Address() +
        "\n  1 warn: paper near end: have a new roll ready\n    tcp:" + emulator.Address() + "\n";
    // Guards the subtraction below: with output shorter than the summary the unsigned difference
    // would wrap, and substr would throw instead of failing with the output shown.
    ASSERT_GE(run.out.size(), summary.size()) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary) << run.out;
    const ProgramRun json =
        RunProgram(kMorvane, {"doctor", "--tcp", refusing.Address(), "--tcp", emulator.Address(), "--json"});
    // Two targets give two lines, one object each: the closing summary belongs to the text form
    // and adds no line here.
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
}

// What the emulator cannot play: a printer error, a printer that answers
// with no status, and one that says nothing, over TCP and as a device file.
TEST(Doctor, SaysWhatTheTestPrinterAnswers) {
    // The status bytes are the printer's answers to the four status requests, in the order asked.
    // The causes are kept as raw JSON text, since they are spliced into the searched string below.
    struct Row {
        const char* label;
        LinkKind link;
        std::array<uint8_t, 4> status;
        LinkBehaviour behaviour;
        std::string headline;  // after the word and the target
        std::string causes;    // the JSON's list
    };
    // 0x12 is a status byte with nothing to report. The cutter row adds 0x08 to the first byte
    // (offline), 0x40 to the second (an error) and 0x08 to the third (the cutter); the cover row
    // adds 0x08 to the first and 0x04 to the second. 0xFF sets bits that a status byte keeps
    // clear, so it is judged garbled. The silent row's bytes are never sent.
    const Row rows[] = {
        // Offline, an error occurred, and the cutter is it.
        {"an autocutter error",
         LinkKind::kTcp,
         {0x1A, 0x52, 0x1A, 0x12},
         {},
         "autocutter error: open the cover, clear paper stuck in the cutter, close it and switch the printer off and "
         "on",
         "[\"autocutter-error\",\"offline\"]"},
        {"a cover open on a device file",
         LinkKind::kPty,
         {0x1A, 0x16, 0x12, 0x12},
         {},
         "cover open: close the cover, with the paper in",
         "[\"cover-open\",\"offline\"]"},
        {"no status byte",
         LinkKind::kTcp,
         {0xFF, 0xFF, 0xFF, 0xFF},
         {},
         "garbled reply: something other than a receipt printer answers on that port, or it speaks another command set",
         "[\"not-status\"]"},
        {"a silent printer",
         LinkKind::kTcp,
         {0x12, 0x12, 0x12, 0x12},
         {.silent = true},
         "no reply: the port is open but nothing answers: another kind of device on that port, or a print server that "
         "passes no replies back",
         "[\"no-reply\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PrinterAnswers answers;
        answers.status = row.status;
        const CLinkPrinter printer(row.link, answers, row.behaviour);
        const std::string option = row.link == LinkKind::kTcp ? "--tcp" : "--device";
        const std::string target = (row.link == LinkKind::kTcp ? "tcp:" : "device:") + printer.Address();
        // The short timeout bounds the wait for the printer that says nothing.
        const ProgramRun run =
            RunProgram(kMorvane, {"doctor", option, printer.Address(), "--timeout", "0.3", "--json"});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        // Causes and headline are matched as one string, so their being neighbours in this order
        // is part of what is checked.
        EXPECT_NE(run.out.find("\"causes\":" + row.causes + ",\"headline\":{\"word\":\"FAIL\",\"text\":\"" + target +
                               ": " + row.headline + "\"}"),
                  std::string::npos)
            << run.out;
    }
}

// A serial printer set to one rate answers there only: elsewhere it sends
// nothing, or bytes no status request asked for. The doctor asks at the
// given rate first, then at the usual ones in order, and names the one
// that answers.
TEST(Doctor, FindsTheRateASerialPrinterAnswersAt) {
    // An empty atOtherRates means silence at a wrong rate, otherwise those bytes are sent there.
    // asked is the exact sequence of rates tried, ending with the one that answered, if one did.
    struct Row {
        const char* label;
        uint32_t answersAt;
        std::vector<uint8_t> atOtherRates;
        std::vector<std::string> options;
        int exitCode;
        std::string baudLine;  // the baud rate check, or the status reply's where none answered
        std::vector<uint32_t> asked;
        std::string baud;  // in the JSON
    };
    // The search skips the rate already tried: given 38400, it goes on with 9600, 19200, 57600 and
    // 115200. Finding the printer at another rate than the one given, or than the default 9600,
    // still exits 1. 4800 is not among the usual rates, so all five are asked and the JSON has
    // null.
    const Row rows[] = {
        {"the rate given",
         57600,
         {0xFF},
         {"--baud", "57600"},
         0,
         "  ok    baud rate: the printer answers at 57600 baud\n",
         {57600},
         "57600"},
        // One silent rate: each costs the timeout.
        {"silent at the default rate",
         19200,
         {},
         {"--timeout", "0.5"},
         1,
         "  FAIL  baud rate: the printer answers at 19200 baud, not at 9600\n",
         {9600, 19200},
         "19200"},
        {"garbage at the others",
         115200,
         {0xFF},
         {"--baud", "38400"},
         1,
         "  FAIL  baud rate: the printer answers at 115200 baud, not at 38400\n",
         {38400, 9600, 19200, 57600, 115200},
         "115200"},
        {"a rate none of the usual",
         4800,
         {0xFF, 0xFF},
         {},
         1,
         "  FAIL  status reply: bytes that are no status answer at 9600, 19200, 38400, 57600 or 115200 baud\n",
         {9600, 19200, 38400, 57600, 115200},
         "null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const CLinkPrinter printer(LinkKind::kPty, PrinterAnswers{},
                                   LinkBehaviour{.onlyAtBaud = row.answersAt, .atOtherRates = row.atOtherRates});
        std::vector<std::string> arguments{"doctor", "--serial", printer.Address()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramRun text = RunProgram(kMorvane, arguments);
        EXPECT_EQ(text.exitCode, row.exitCode) << text.out << text.err;
        EXPECT_NE(text.out.find(row.baudLine), std::string::npos) << text.out;
        // Compared before the JSON run below, which asks the same printer through its rates again.
        EXPECT_EQ(printer.RatesHeard(), row.asked);
        const std::string target = "serial:" + printer.Address();
        if (row.exitCode == 0) {
            EXPECT_EQ(FirstLine(text.out), "PASS " + target + ": the printer answers and reports no problem")
                << text.out;
        } else if (row.baud != "null") {
            // The advice comes in both spellings a user may need: for 19200, "--baud 19200" on the
            // command line and the target with "@19200" in a targets file.
            EXPECT_EQ(FirstLine(text.out), "FAIL " + target + ": wrong baud rate: give --baud " + row.baud + " (" +
                                               target + "@" + row.baud + " in a targets file)")
                << text.out;
            // At the rate found the printer's state is read as ever.
            EXPECT_NE(text.out.find("\n  ok    printer status: online, and it reports no problem\n"), std::string::npos)
                << text.out;
        } else {
            // rfind with position 0 tests for a prefix: the rest of the advice is left open.
            EXPECT_EQ(
                FirstLine(text.out).rfind("FAIL " + target + ": garbled reply: check that a printer is connected", 0),
                0u)
                << text.out;
        }
        arguments.push_back("--json");
        const ProgramRun json = RunProgram(kMorvane, arguments);
        // The closing brace pins baud as the last member of its object, and the value is unquoted,
        // so a number and null are matched alike.
        EXPECT_NE(json.out.find(",\"baud\":" + row.baud + "}"), std::string::npos) << json.out;
    }
}

#ifdef MORVANE_SANITIZED
// A macro, not a function, because GTEST_SKIP returns from the function it stands in, which has to
// be the test itself.
#define MOCK_MACHINE_OR_SKIP() GTEST_SKIP() << "umockdev's preload does not run beside a sanitizer"
#else
#define MOCK_MACHINE_OR_SKIP() (void)0
#endif

// With no target the doctor checks every printer list finds: on a virtual
// machine's serial port, with its UART and nothing behind it, no rate
// answers, and a port without a UART is no printer at all; a machine with
// none says so and fails.
TEST(Doctor, WithNoTargetChecksWhatListFinds) {
    MOCK_MACHINE_OR_SKIP();
    // machine goes to umockdev-run ahead of the "--". firstLines must open the output, in order
    // and with nothing between them; what follows them is not compared.
    struct Row {
        const char* label;
        std::vector<std::string> machine;  // umockdev-run's devices
        std::vector<std::string> firstLines;
        std::string causes;
    };
    const std::string vm = std::string(MORVANE_TEST_DATA) + "/umockdev/vm-serial.umockdev";
    // The row without devices still runs under umockdev-run, so that printers attached to the real
    // machine are not found in its place.
    const Row rows[] = {
        {"a virtual machine's serial ports",
         {"--device", vm},
         {"FAIL serial:/dev/ttyS0: no reply: check that a printer is connected to this port and switched on, its cable "
          "(a null-modem cable where the printer needs one) and the rate its self-test page shows (--baud)",
          "  ok    exists: /dev/ttyS0 is there"},
         "[\"no-reply\"]"},
        {"no device at all",
         {},
         {"FAIL this machine: no printer found: connect the printer and switch it on; a network printer is checked "
          "with "
          "--tcp HOST",
          "  FAIL  printers found: morvane list finds no printer here: no USB printer, printer device file or serial "
          "port "
          "with a device behind it"},
         "[\"no-printer-found\"]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> arguments = row.machine;
        // "--" ends umockdev-run's own options; what follows is the command it runs. The short
        // timeout matters because a silent port costs it once for each rate tried.
        arguments.insert(arguments.end(), {"--", kMorvane, "doctor", "--timeout", "0.1"});
        const ProgramRun text = RunProgram("/usr/bin/umockdev-run", arguments);
        // umockdev-run passes on the exit code of the program it ran, so this is the doctor's
        // verdict.
        EXPECT_EQ(text.exitCode, 1) << text.out << text.err;
        std::string expected;
        for (const std::string& line : row.firstLines) expected += line + "\n";
        EXPECT_EQ(text.out.substr(0, expected.size()), expected) << text.out;
        // The port without a UART must not appear anywhere, not even as a failed check.
        EXPECT_EQ(text.out.find("ttyS1"), std::string::npos) << text.out;
        arguments.push_back("--json");
        const ProgramRun json = RunProgram("/usr/bin/umockdev-run", arguments);
        EXPECT_EQ(json.exitCode, 1) << json.out << json.err;
        // Finding no printer still gives one JSON object, so a reader of the lines is never left
        // with empty output.
        EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
        EXPECT_NE(json.out.find("\"causes\":" + row.causes), std::string::npos) << json.out;
    }
}

// A link that carries nothing back leaves the printer's state unknown:
// nothing failed, but nothing confirms it works either.
TEST(Doctor, TheHeadlineWordFollowsTheChecks) {
    using cli::CheckVerdict;
    const cli::CauseRow* noReplies = cli::FindCause("no-replies");
    const cli::CauseRow* nearEnd = cli::FindCause("paper-near-end");
    const cli::CauseRow* busy = cli::FindCause("device-busy");
    // answered tells whether the printer replied at all. The checks alone do not show it: a note
    // is the verdict in a one-way link, in plain information and in a warning.
    struct Row {
        const char* label;
        std::vector<cli::DoctorCheck> checks;
        bool answered;
        std::string headline;
    };
    // A note with no cause leaves the word at PASS, and one with the near-end cause makes it WARN.
    // A failure wins even when a warning comes before it. In the headline the last part is the
    // deciding check's remedy, as in "printer busy: stop that program".
    const Row rows[] = {
        {"a one-way link",
         {{.name = "exists", .verdict = CheckVerdict::kPass, .detail = "there"},
          {.name = "spooler queue", .verdict = CheckVerdict::kNote, .detail = "no print spooler queues"},
          {.name = "status reply",
           .verdict = CheckVerdict::kNote,
           .detail = "the link carries no replies",
           .remedy = "look at the printer",
           .cause = noReplies}},
         false,
         "UNCONFIRMED usb:1234:5678: not confirmed: look at the printer\n"},
        {"a note that only informs",
         {{.name = "spooler queue", .verdict = CheckVerdict::kNote, .detail = "no print spooler queues"},
          {.name = "status reply", .verdict = CheckVerdict::kPass, .detail = "0x12"}},
         true,
         "PASS usb:1234:5678: the printer answers and reports no problem\n"},
        {"a warning after a note",
         {{.name = "kernel driver", .verdict = CheckVerdict::kNote, .detail = "usblp"},
          {.name = "printer status",
           .verdict = CheckVerdict::kNote,
           .detail = "the paper is nearly out",
           .remedy = "have a new roll ready",
           .cause = nearEnd}},
         true,
         "WARN usb:1234:5678: paper near end: have a new roll ready\n"},
        {"a failure after a warning",
         {{.name = "printer status",
           .verdict = CheckVerdict::kNote,
           .detail = "the paper is nearly out",
           .remedy = "have a new roll ready",
           .cause = nearEnd},
          {.name = "held open",
           .verdict = CheckVerdict::kFail,
           .detail = "process 7 has it open",
           .remedy = "stop that program",
           .cause = busy}},
         true,
         "FAIL usb:1234:5678: printer busy: stop that program\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        cli::DoctorReport report;
        report.target = "usb:1234:5678";
        report.checks = row.checks;
        report.answered = row.answered;
        const std::string text = cli::DoctorText(report);
        // The + 1 keeps the line end, which the expected headlines include. Text with no line end
        // gives npos + 1, which is 0, so an empty string is compared and the row fails.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), row.headline);
    }
}

}  // namespace
}  // namespace morvane::clitest
