// A run of the command as a technician reads it: the headline in colour on
// a terminal and only there, the closing summary of a run of several on and
// off a terminal, results that cannot be written failing the run, the dry
// run, a silent drawer's one timeout, the sensor's words and what --verbose
// adds.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "cli/TestRunner.h"

extern char** environ;

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

ProgramRun Morvane(const std::vector<std::string>& arguments) {
    ProgramRun run = RunProgram(kMorvane, Join({"--library", kLibrary}, arguments));
    EXPECT_FALSE(SanitizerReported(run)) << run.err;
    return run;
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The command with both its streams on a terminal of its own (raw, so its
// bytes come as written), and TERM and NO_COLOR as given ("" unsets).
struct TerminalRun {
    int exitCode = -1;
    std::string seen;
};

TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const std::string& term,
                          const std::string& noColor) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("TERM=", 0) != 0 && variable.rfind("NO_COLOR=", 0) != 0) environment.push_back(variable);
    }
    if (!term.empty()) environment.push_back("TERM=" + term);
    if (!noColor.empty()) environment.push_back("NO_COLOR=" + noColor);
    std::vector<std::string> all = Join({kMorvane, "--library", kLibrary}, arguments);
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    TerminalRun run;
    if (child < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        // The terminal reads EIO once the command and its children closed it.
        if (got <= 0 || std::chrono::steady_clock::now() > deadline) break;
        run.seen.append(chunk, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string kGreenPass = "\033[1;32mPASS\033[0m ";
const std::string kLineCleared = "\r\033[K";

// The headline's word is coloured where a person reads it, and the progress
// line draws only there; --color, NO_COLOR and TERM=dumb each have their say.
TEST(TestRunner, ColourAndProgressCodesOnlyWhereWanted) {
    struct Row {
        const char* label;
        bool terminal;
        std::vector<std::string> options;
        const char* term;
        const char* noColor;
        bool colour;
        bool progress;
    };
    const Row rows[] = {
        {"a terminal", true, {}, "xterm", "", true, true},
        {"a dumb terminal", true, {}, "dumb", "", false, false},
        {"NO_COLOR", true, {}, "xterm", "1", false, false},
        {"--color never", true, {"--color", "never"}, "xterm", "", false, false},
        {"--color always over NO_COLOR", true, {"--color=always"}, "xterm", "1", true, true},
        {"--quiet keeps the colour", true, {"-q"}, "xterm", "", true, false},
        {"a pipe", false, {}, "xterm", "", false, false},
        {"a pipe, --color always", false, {"--color", "always"}, "xterm", "", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::vector<std::string> arguments = Join({"status", "--virtual", "--virtual"}, row.options);
        std::string seen;
        int exitCode = -1;
        if (row.terminal) {
            const TerminalRun run = RunOnTerminal(arguments, row.term, row.noColor);
            seen = run.seen;
            exitCode = run.exitCode;
        } else {
            const ProgramRun run = Morvane(arguments);
            seen = run.out + run.err;
            exitCode = run.exitCode;
        }
        EXPECT_EQ(exitCode, 0) << seen;
        EXPECT_EQ(seen.find(kGreenPass) != std::string::npos, row.colour) << seen;
        EXPECT_EQ(seen.find(kLineCleared) != std::string::npos, row.progress) << seen;
        if (!row.colour && !row.progress) {
            EXPECT_EQ(seen.find('\033'), std::string::npos) << seen;
        }
        // On a terminal or not, the run of several ends with its counts.
        EXPECT_NE(seen.find("2 printers: 2 pass, 0 fail, 0 warn"), std::string::npos) << seen;
    }
}

// A fleet of three: a refused port, a printer short of paper and the
// virtual printer. Each gives its headline, and the run ends with one line
// of counts and each cause's check with its targets: after the results as
// text, on the error stream beside JSON lines, which stay one object each.
TEST(TestRunner, AFleetRunEndsWithItsSummary) {
    const CRefusingPort refusing;
    PrinterAnswers nearEnd;
    nearEnd.status = {0x12, 0x12, 0x12, 0x1E};
    CLinkPrinter printer(LinkKind::kTcp, nearEnd, LinkBehaviour{});
    const std::vector<std::string> arguments{"status",          "--tcp",     refusing.Address(), "--tcp",
                                             printer.Address(), "--virtual", "--timeout",        "20"};
    const std::string summary =
        "3 printers: 1 pass, 1 fail, 1 warn\n"
        "  1 fail: connection refused: check the address and that the printer takes raw print jobs on that port (9100 "
        "on most)\n"
        "    tcp:" +
        refusing.Address() +
        "\n"
        "  1 warn: paper near end: have a new roll ready\n"
        "    tcp:" +
        printer.Address() + "\n";

    const ProgramRun text = Morvane(arguments);
    EXPECT_EQ(text.exitCode, 1) << Describe(text);
    EXPECT_EQ(text.err, "") << Describe(text);
    ASSERT_GT(text.out.size(), summary.size());
    EXPECT_EQ(text.out.substr(text.out.size() - summary.size()), summary) << Describe(text);
    for (const std::string& headline :
         {"FAIL tcp:" + refusing.Address() +
              ": connection refused: check the address and that the printer takes raw print jobs on that port (9100 on "
              "most)",
          "WARN tcp:" + printer.Address() + ": paper near end: have a new roll ready",
          std::string("PASS virtual:80mm (simulated): the printer is online and reports no problem")}) {
        const std::vector<std::string> lines = Lines(text.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), headline), 1) << headline << "\n" << text.out;
    }

    const ProgramRun json = Morvane(Join(arguments, {"--json"}));
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    EXPECT_EQ(json.err, summary) << Describe(json);
    const std::vector<std::string> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    for (const std::string& line : lines) {
        JsonValue object;
        EXPECT_TRUE(ParseJson(line, &object)) << line;
    }
}

// Results that do not reach their reader fail the run: a full disk or a
// file size limit is told once with its cause; a reader that went away ends
// the run quietly, as the shell's tools end, long before its last target.
TEST(TestRunner, LostResultsAreAnError) {
    std::vector<std::string> fleet{"status", "--json"};
    for (int i = 0; i < 1000; ++i) fleet.push_back("--virtual");
    // A capture whose listing is a million lines, far more than a pipe holds.
    const std::string capture = testing::TempDir() + "/lost-results.bin";
    {
        std::ofstream file(capture, std::ios::binary);
        file << std::string(1 << 20, '\n');
    }
    struct Row {
        const char* label;
        std::string shell;  // runs "$@", the command
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
    };
    const Row rows[] = {
        {"a full disk", "exec \"$@\" >/dev/full", fleet, 1,
         "morvane: writing standard output failed: No space left on device\n"},
        {"a file size limit", "ulimit -f 1 && exec \"$@\" >\"$TEST_OUT\"", fleet, 1,
         "morvane: writing standard output failed: File too large\n"},
        {"a reader gone", "set -o pipefail; \"$@\" | head -n 1 >/dev/null", fleet, 141, ""},
        {"a reader of a listing gone", "set -o pipefail; \"$@\" | head -n 1 >/dev/null", {"decode", capture}, 141, ""},
        {"a listing on a full disk",
         "exec \"$@\" >/dev/full",
         {"decode", capture},
         1,
         "morvane: writing standard output failed: No space left on device\n"},
    };
    setenv("TEST_OUT", (testing::TempDir() + "/lost-results.json").c_str(), 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProgramRun run =
            RunProgram("/bin/bash", Join({"-c", row.shell, "bash", kMorvane, "--library", kLibrary}, row.arguments));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        EXPECT_EQ(run.err, row.err) << Describe(run);
    }
    std::remove(capture.c_str());
}

// /dev/null takes every byte and answers nothing: a dry run, which the
// virtual printer's replies let the page run through, and which no printer
// confirms. The drawer needs no replies; a status has none to read.
TEST(TestRunner, TheNullDeviceIsADryRun) {
    const std::string warning =
        "  warning: a dry run: /dev/null took every byte, the virtual printer answered the test's queries, and no "
        "printer confirms anything; give a printer's target to test a printer\n";
    const ProgramRun print = Morvane({"print", "--device", "/dev/null"});
    EXPECT_EQ(print.exitCode, 0) << Describe(print);
    EXPECT_EQ(print.out, "UNCONFIRMED device:/dev/null: dry run: give a printer's target to test a printer\n" +
                             warning + "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n");
    EXPECT_EQ(print.err, "");

    const ProgramRun drawer = Morvane({"drawer", "0", "--device", "/dev/null", "--json"});
    EXPECT_EQ(drawer.exitCode, 0) << Describe(drawer);
    JsonValue object;
    ASSERT_TRUE(ParseJson(Lines(drawer.out).at(0), &object)) << drawer.out;
    EXPECT_EQ(object.Find("verdict")->text, "unconfirmed");
    EXPECT_EQ(object.Find("bytesSent")->number, 5);
    ASSERT_EQ(object.Find("causes")->items.size(), 1u);
    EXPECT_EQ(object.Find("causes")->items[0].text, "dry-run");
    EXPECT_EQ(object.Find("confirmed")->type, JsonValue::Type::kNull);

    const ProgramRun status = Morvane({"status", "--device", "/dev/null"});
    EXPECT_EQ(status.exitCode, 1) << Describe(status);
    EXPECT_EQ(Lines(status.out).at(0), "FAIL device:/dev/null: dry run: give a printer's target to test a printer");
}

// A printer silent before the kick is not waited for again after it: one
// status request, then the kick, and the run fails with no reply.
TEST(TestRunner, ASilentPrintersDrawerCostsOneTimeout) {
    CLinkPrinter printer(LinkKind::kTcp, PrinterAnswers{}, LinkBehaviour{.silent = true});
    const ProgramRun run = Morvane({"drawer", "0", "--tcp", printer.Address(), "--timeout", "0.3"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_EQ(Lines(run.out).at(0), "FAIL tcp:" + printer.Address() +
                                        ": no reply: check that the printer is on and online, its cable and the baud "
                                        "rate (raise --timeout for a slow printer)");
    EXPECT_EQ(printer.Received(), (std::vector<uint8_t>{0x10, 0x04, 0x01, 0x1B, 0x70, 0x00, 0x64, 0x64}));
}

// The sensor in words where the kick shows which level is open, and a
// sensor that did not move a warning, a failure when it is required.
TEST(TestRunner, TheDrawerSensorInWords) {
    struct Row {
        const char* label;
        bool opens;
        std::vector<std::string> options;
        int exitCode;
        std::string headline;  // after the target
        std::string sensor;
    };
    const std::string unchanged =
        "drawer sensor unchanged: check that a drawer is plugged into connector 1 and that it has a sensor";
    const Row rows[] = {
        {"a drawer that opens",
         true,
         {},
         0,
         "the printer took the drawer kick and the drawer opened",
         "  drawer sensor: changed, so the drawer opened: closed before the kick (low), open after it (high)"},
        {"no sensor that moves",
         false,
         {},
         0,
         unchanged,
         "  drawer sensor: unchanged, low before and after the kick (no drawer, one without a sensor, or it did not "
         "open)"},
        {"no sensor that moves, required",
         false,
         {"--require-sensor"},
         1,
         unchanged,
         "  drawer sensor: unchanged, low before and after the kick (no drawer, one without a sensor, or it did not "
         "open)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PrinterAnswers answers;
        answers.drawerOpensOnKick = row.opens;
        CLinkPrinter printer(LinkKind::kTcp, answers, LinkBehaviour{});
        const ProgramRun run = Morvane(
            Join({"drawer", "1", "--tcp", printer.Address(), "--timeout", "20", "--drawer-wait", "0.2"}, row.options));
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        const char* word = row.opens ? "PASS " : row.exitCode == 0 ? "WARN " : "FAIL ";
        EXPECT_EQ(lines[0], word + ("tcp:" + printer.Address()) + ": " + row.headline);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), row.sensor), 1) << run.out;
    }
}

// --verbose adds each cause's code, the bytes each way and the time.
TEST(TestRunner, VerboseAddsCodesBytesAndTime) {
    const ProgramRun run = Morvane({"status", "--virtual", "--fault", "near-end", "-v"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "WARN virtual:80mm (simulated): paper near end: have a new roll ready");
    EXPECT_EQ(lines[1], "  warning: the paper is nearly out; have a new roll ready [paper-near-end]");
    EXPECT_EQ(lines[2], "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x1E)");
    EXPECT_EQ(lines[3], "  simulated: the built-in virtual printer; no real printer was tested");
    EXPECT_TRUE(std::regex_match(lines[4], std::regex("  sent 12 bytes, received 4 in [0-9]+\\.[0-9]{3} s")))
        << lines[4];
}

// The jobs at once stay within the descriptors a process may open, the
// run's own 16 aside; colour and the progress line's codes follow
// --color, NO_COLOR and TERM.
TEST(TestRunner, JobsAndTerminalCodesFollowTheirLimits) {
    struct JobsRow {
        size_t wanted;
        uint64_t limit;
        size_t jobs;
    };
    for (const JobsRow& row : {JobsRow{64, 1024, 64}, JobsRow{2000, 1024, 1008}, JobsRow{100, 40, 24},
                               JobsRow{5, 17, 1}, JobsRow{5, 3, 1}, JobsRow{64, 0, 64}, JobsRow{10, UINT64_MAX, 10}}) {
        EXPECT_EQ(cli::JobsWithin(row.wanted, row.limit), row.jobs) << row.wanted << " in " << row.limit;
    }
    using cli::ColorMode;
    struct CodesRow {
        ColorMode mode;
        bool terminal;
        const char* noColor;
        const char* term;
        bool wanted;
    };
    const CodesRow rows[] = {
        {ColorMode::kAuto, true, "", "xterm", true},   {ColorMode::kAuto, false, "", "xterm", false},
        {ColorMode::kAuto, true, "1", "xterm", false}, {ColorMode::kAuto, true, "", "dumb", false},
        {ColorMode::kAuto, true, "", "", true},        {ColorMode::kAlways, false, "1", "dumb", true},
        {ColorMode::kNever, true, "", "xterm", false},
    };
    for (const CodesRow& row : rows) {
        EXPECT_EQ(cli::TerminalCodesWanted(row.mode, row.terminal, row.noColor, row.term), row.wanted)
            << static_cast<int>(row.mode) << row.terminal << row.noColor << row.term;
    }
}

}  // namespace
}  // namespace morvane::clitest
