// What the command asks a printer after the library's test, counted by the
// printer: a drawer's sensor polled until it moves, and no status asked of a
// printer whose test failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

ProgramRun Morvane(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--library", kLibrary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProgramRun run = RunProgram(kMorvane, all);
    EXPECT_FALSE(SanitizerReported(run)) << run.err;
    return run;
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// How many real-time status requests `10 04 n` the bytes hold, of request
// `n` only when it is given.
size_t StatusRequests(const std::vector<uint8_t>& bytes, int n = 0) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x10 && bytes[i + 1] == 0x04 && bytes[i + 2] >= 1 && bytes[i + 2] <= 4 &&
            (n == 0 || bytes[i + 2] == n)) {
            ++count;
        }
    }
    return count;
}

// The bytes after the drawer kick `1B 70`.
std::vector<uint8_t> AfterTheKick(const std::vector<uint8_t>& bytes) {
    const uint8_t kick[] = {0x1B, 0x70};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kick), std::end(kick));
    return at == bytes.end() ? std::vector<uint8_t>{} : std::vector<uint8_t>(at, bytes.end());
}

// A drawer that swings open only by the third status request after the
// kick: the confirmation sees it shut, --drawer-wait polls on until it
// moves and then stops asking. The wait is long so that only the count of
// requests, not the machine's pace, decides.
TEST(AfterTheTest, TheSensorIsPolledUntilItMoves) {
    PrinterAnswers answers;
    answers.drawerOpensOnKick = true;
    answers.drawerOpensAtRequest = 3;
    CLinkPrinter printer(LinkKind::kTcp, answers, LinkBehaviour{});
    const ProgramRun run = Morvane({"drawer", "0", "--require-sensor", "--drawer-wait", "60", "--timeout", "10", "--json",
                                    "--tcp", printer.Address()});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    JsonValue object;
    ASSERT_TRUE(ParseJson(run.out.substr(0, run.out.find('\n')), &object)) << run.out;
    ASSERT_NE(object.Find("verdict"), nullptr);
    EXPECT_EQ(object.Find("verdict")->text, "pass") << run.out;
    EXPECT_NE(run.out.find("\"changed\":true"), std::string::npos) << run.out;
    const std::vector<uint8_t> afterKick = AfterTheKick(printer.Received());
    EXPECT_EQ(StatusRequests(afterKick, 1), 3u);
    EXPECT_EQ(StatusRequests(afterKick), 6u);  // the confirmation's four and two polls
}

// A printer that answers every request but whose test the library failed
// (a paper width it has no layout for): the command tells the library's
// cause and asks the printer nothing more.
TEST(AfterTheTest, AFailedTestAsksNoStatus) {
    PrinterAnswers answers;
    answers.paperWidthCode = 99;
    CLinkPrinter printer(LinkKind::kTcp, answers, LinkBehaviour{});
    const ProgramRun run = Morvane({"print", "--timeout", "10", "--json", "--tcp", printer.Address()});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_NE(run.out.find("\"verdict\":\"fail\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"confirmed\":null"), std::string::npos) << run.out;
    EXPECT_EQ(StatusRequests(printer.Received()), 0u) << run.out;
}

}  // namespace
}  // namespace morvane::clitest
