// What the command asks a printer after the library's test, counted by the
// printer: a drawer's sensor polled until it moves, and no status asked of a
// printer whose test failed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/MiniJson.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"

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
    const ProgramRun run = Morvane({"drawer", "0", "--require-sensor", "--drawer-wait", "60", "--timeout", "10",
                                    "--json", "--tcp", printer.Address()});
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

// A TCP printer that answers the four status requests and, once the host
// half-closes the link, sends `atEnd` and closes: one connection, every wait
// bounded.
void ServeOneStatusRead(int listener, const std::string& atEnd) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 30000) != 1) return;
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    std::vector<uint8_t> heard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        uint8_t area[256];
        const ssize_t n = recv(fd, area, sizeof area, 0);
        if (n <= 0) break;
        const size_t before = StatusRequests(heard);
        heard.insert(heard.end(), area, area + n);
        for (size_t i = before; i < StatusRequests(heard); ++i) {
            const uint8_t answer = 0x12;
            send(fd, &answer, 1, MSG_NOSIGNAL);
        }
    }
    if (!atEnd.empty()) send(fd, atEnd.data(), atEnd.size(), MSG_NOSIGNAL);
    close(fd);
}

// Bytes a TCP printer sends after its last answer, as the link ends, come
// after the answers they might belong to: the answers cannot be trusted.
TEST(AfterTheTest, BytesAsATcpLinkEndsFailTheRead) {
    const struct {
        const char* label;
        std::string atEnd;
        int exitCode;
        const char* said;
    } rows[] = {
        {"a clean end", "", 0, "\"confirmed\":true"},
        {"two bytes at the end", "\x12\x12", 1,
         "the printer sent 2 bytes after its last status answer, as the link was ending"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        std::string address;
        const int listener = ListenOnLoopback(&address);
        ASSERT_GE(listener, 0);
        std::thread printer(ServeOneStatusRead, listener, row.atEnd);
        const ProgramRun run = Morvane({"status", "--timeout", "10", "--json", "--tcp", address});
        printer.join();
        close(listener);
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        EXPECT_NE(run.out.find(row.said), std::string::npos) << Describe(run);
        if (row.exitCode != 0) {
            EXPECT_NE(run.out.find("\"confirmed\":false"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
}  // namespace morvane::clitest
