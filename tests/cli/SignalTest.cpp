// SIGINT and SIGTERM during a test: the tests stop at their next port call,
// every target still gets its result line, marked interrupted, the trace is
// whole, and the exit status tells the signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"
#include "support/ScratchDirectory.h"

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

std::vector<std::string> TraceLines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return lines;
    char line[1024];
    while (std::fgets(line, sizeof line, file) != nullptr) lines.emplace_back(line);
    std::fclose(file);
    return lines;
}

size_t LinesWith(const std::vector<std::string>& lines, const std::string& part) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

// Waits (at most 60 s) until the trace shows `writes` lines to the printer
// from every one of `targets`: the moment of the print the signal comes at.
bool WaitForWrites(const std::string& trace, const std::vector<std::string>& targets, size_t writes) {
    for (int round = 0; round < 3000; ++round) {
        const std::vector<std::string> lines = TraceLines(trace);
        size_t reached = 0;
        for (const std::string& target : targets) reached += LinesWith(lines, " " + target + " > ") >= writes ? 1 : 0;
        if (reached == targets.size()) return true;
        usleep(20000);
    }
    return false;
}

struct Moment {
    const char* label;
    std::vector<std::string> test;
    int signal;
    size_t afterWrites;  // trace lines to each printer before the signal
    bool json;
    bool virtualPrinter;  // on a 300 baud virtual line
    bool tcp;             // a silent printer on loopback
};

TEST(MorvaneSignals, StopTheTestsAndGiveEveryResult) {
    const Moment moments[] = {
        {"SIGINT at the first bytes", {"print"}, SIGINT, 1, false, true, false},
        {"SIGTERM mid-page on a slow line", {"print"}, SIGTERM, 6, true, true, false},
        {"SIGINT while a TCP printer keeps silent", {"print"}, SIGINT, 1, false, true, true},
        {"SIGTERM while a TCP printer keeps silent", {"print"}, SIGTERM, 1, true, true, true},
        {"SIGINT while status waits for a silent TCP printer", {"status"}, SIGINT, 1, false, false, true},
        {"SIGTERM while status waits for a silent TCP printer", {"status"}, SIGTERM, 1, true, false, true},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.label);
        const test::CScratchDirectory dir("signal");
        const std::string trace = dir / "run.trace";
        // A 300 baud line takes a minute for the page and the silent printer
        // would be waited for a minute: only the stop can end these runs soon.
        std::vector<std::string> arguments{"--library", kLibrary};
        arguments.insert(arguments.end(), moment.test.begin(), moment.test.end());
        arguments.insert(arguments.end(), {"--timeout", "60", "--trace", trace});
        std::vector<std::string> targets;
        // The virtual printer's options only go with a virtual target.
        if (moment.virtualPrinter) {
            arguments.insert(arguments.end(), {"--fault", "baud=300"});
            if (moment.test[0] == "print") arguments.insert(arguments.end(), {"--png", dir / "page.png"});
            arguments.push_back("--virtual");
            targets.push_back("virtual:80mm");
        }
        std::unique_ptr<CLinkPrinter> printer;
        if (moment.tcp) {
            printer = std::make_unique<CLinkPrinter>(LinkKind::kTcp, PrinterAnswers(), LinkBehaviour{true, 0});
            arguments.insert(arguments.end(), {"--tcp", printer->Address()});
            targets.push_back("tcp:" + printer->Address());
        }
        if (moment.json) arguments.push_back("--json");
        CBackgroundProgram run(kMorvane, arguments);
        ASSERT_TRUE(WaitForWrites(trace, targets, moment.afterWrites));
        const auto signalled = std::chrono::steady_clock::now();
        const int exitCode = run.Stop(moment.signal);
        const auto stopping = std::chrono::steady_clock::now() - signalled;
        EXPECT_EQ(exitCode, 128 + moment.signal);
        // Far less than the minute either run would have taken.
        EXPECT_LT(stopping, std::chrono::seconds(20));

        const std::string name = moment.signal == SIGINT ? "SIGINT" : "SIGTERM";
        std::vector<std::string> lines;
        for (std::string line = run.ReadLine(5); !line.empty(); line = run.ReadLine(5)) lines.push_back(line);
        const size_t targetCount = targets.size();
        const std::string how = moment.test[0] == "status" ? " before the printer's status came" : " at ";
        if (moment.json) {
            ASSERT_EQ(lines.size(), targetCount);
            for (const std::string& line : lines) {
                JsonValue result;
                ASSERT_TRUE(ParseJson(line, &result)) << line;
                ASSERT_NE(result.Find("interrupted"), nullptr) << line;
                EXPECT_EQ(result.Find("interrupted")->text, name) << line;
                EXPECT_EQ(result.Find("verdict")->text, "interrupted") << line;
                EXPECT_FALSE(result.Find("success")->boolean) << line;
                EXPECT_EQ(result.Find("error")->text.rfind("interrupted by " + name + how, 0), 0u) << line;
            }
        } else {
            // Text: each target's headline says it was interrupted, and its
            // first detail how far it came; a run of several ends with the
            // counts.
            size_t headlines = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string& line = lines[i];
                EXPECT_EQ(line.find("succeeded"), std::string::npos) << line;
                if (line.rfind("INTERRUPTED ", 0) != 0) continue;
                ++headlines;
                ASSERT_LT(i + 1, lines.size());
                EXPECT_EQ(lines[i + 1].rfind("  problem: interrupted by " + name + how, 0), 0u) << lines[i + 1];
            }
            EXPECT_EQ(headlines, targetCount);
            if (targetCount > 1) {
                EXPECT_EQ(lines.back(), std::to_string(targetCount) + " printers: 0 pass, 0 fail, 0 warn, " +
                                            std::to_string(targetCount) + " interrupted");
            }
        }
        // The trace was flushed to its end: each target's stop is its last word.
        const std::vector<std::string> written = TraceLines(trace);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(LinesWith(written, "! stopped by " + name), targets.size());
        EXPECT_EQ(written.back().back(), '\n');
    }
}

}  // namespace
}  // namespace morvane::clitest
