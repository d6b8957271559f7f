// The printer's confirmation after the test: each status request answered
// by the one byte it allows. Bytes no request asked for, waiting before the
// requests or sent with an answer, never make a failing printer pass, over
// TCP and a serial line alike; bytes waiting before the first request are
// discarded, and the trace says so.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CRecordingPort.h"
#include "cli/CTarget.h"
#include "cli/CTraceLog.h"
#include "cli/MiniJson.h"
#include "cli/PrinterCheck.h"
#include "cli/Subprocess.h"
#include "morvane/morvane.h"

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

struct LinkRow {
    const char* label;
    LinkKind kind;
    const char* option;
};

constexpr LinkRow kLinks[] = {{"tcp", LinkKind::kTcp, "--tcp"}, {"serial", LinkKind::kPty, "--serial"}};

ProgramRun Morvane(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--library", kLibrary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ProgramRun run = RunProgram(kMorvane, all);
    EXPECT_FALSE(SanitizerReported(run)) << run.err;
    return run;
}

std::vector<std::string> Causes(const std::string& out) {
    JsonValue object;
    std::vector<std::string> codes;
    if (!ParseJson(out.substr(0, out.find('\n')), &object) || object.Find("causes") == nullptr) return {"(no JSON)"};
    for (const JsonValue& code : object.Find("causes")->items) codes.push_back(code.text);
    return codes;
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// One to four stray bytes that look like a healthy printer's status, waiting
// on the link before the status requests (sent while the page still came),
// ahead of a printer with paper out, an open cover, or one that stopped
// reading the page: whether the strays were discarded before the requests
// or met after the first answer, the run fails, never passes.
TEST(PrinterCheck, StrayBytesBeforeTheRequestsNeverPass) {
    struct Condition {
        const char* label;
        std::array<uint8_t, 4> status;
        size_t stopReadingAt;
    };
    const Condition conditions[] = {
        {"paper end", {0x1A, 0x32, 0x12, 0x72}, 0},
        {"offline, cover open", {0x1A, 0x16, 0x12, 0x12}, 0},
        {"read 400 bytes of the page and stopped", {0x12, 0x12, 0x12, 0x12}, 400},
    };
    for (const LinkRow& link : kLinks) {
        for (const Condition& condition : conditions) {
            for (size_t strays = 1; strays <= 4; ++strays) {
                SCOPED_TRACE(std::string(link.label) + ", " + condition.label + ", " + std::to_string(strays) +
                             " stray");
                PrinterAnswers answers;
                answers.status = condition.status;
                answers.stray.assign(strays, 0x12);
                answers.strayAt = condition.stopReadingAt != 0 ? condition.stopReadingAt : 1000;
                CLinkPrinter printer(link.kind, answers, LinkBehaviour{.stopReadingAt = condition.stopReadingAt});
                // A printer that stopped reading is waited out; the others
                // answer at once.
                const char* timeout = condition.stopReadingAt != 0 ? "0.5" : "20";
                const ProgramRun run = Morvane(
                    {"print", link.option, printer.Address(), "--baud", "115200", "--timeout", timeout, "--json"});
                EXPECT_EQ(run.exitCode, 1) << Describe(run);
                EXPECT_NE(run.out.find("\"verdict\":\"fail\""), std::string::npos) << Describe(run);
                EXPECT_NE(run.out.find("\"headline\":{\"word\":\"FAIL\""), std::string::npos) << Describe(run);
            }
        }
    }
}

// More bytes with an answer than a status answer holds, before or after
// the answer to any of the four requests of a healthy printer: the answers
// cannot be trusted, and the run fails saying so.
TEST(PrinterCheck, ExtraBytesWithAnAnswerFail) {
    struct Row {
        const char* label;
        size_t request;  // 1 to 4
        bool before;
        size_t count;
        const char* sentence;
    };
    const Row rows[] = {
        {"a byte ahead of answer 1", 1, true, 1, "the printer sent 1 byte more after its answer to status request 1"},
        {"two bytes after answer 1", 1, false, 2, "the printer sent 2 bytes more after its answer to status request 1"},
        {"a byte after answer 2", 2, false, 1, "the printer sent 1 byte more after its answer to status request 2"},
        {"three bytes ahead of answer 3", 3, true, 3,
         "the printer sent 3 bytes more after its answer to status request 3"},
        {"a byte after answer 4", 4, false, 1, "the printer sent 1 byte more after its answer to status request 4"},
    };
    for (const LinkRow& link : kLinks) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(link.label) + ", " + row.label);
            PrinterAnswers answers;
            (row.before ? answers.beforeStatus : answers.afterStatus)[row.request - 1].assign(row.count, 0x12);
            CLinkPrinter printer(link.kind, answers, LinkBehaviour{});
            const ProgramRun run =
                Morvane({"status", link.option, printer.Address(), "--baud", "115200", "--timeout", "20", "--json"});
            EXPECT_EQ(run.exitCode, 1) << Describe(run);
            EXPECT_EQ(Causes(run.out), std::vector<std::string>{"extra-bytes"}) << Describe(run);
            EXPECT_NE(run.out.find(row.sentence), std::string::npos) << Describe(run);
            EXPECT_NE(run.out.find("\"confirmed\":false"), std::string::npos) << Describe(run);
        }
    }
}

// A port whose bytes are scripted: what waits before the first request,
// then one status answer each request.
class CScriptedStatusPort : public tool::CPortBackend {
public:
    CScriptedStatusPort(std::vector<uint8_t> waiting, std::vector<uint8_t> answers)
        : waiting(std::move(waiting)), answers(std::move(answers)) {}

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override {
        written.insert(written.end(), bytes, bytes + count);
        *accepted = count;
        if (count == 3 && bytes[0] == 0x10 && bytes[1] == 0x04) pending = true;
        return MORVANE_PORT_OK;
    }
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override {
        *received = 0;
        if (!pending || next == answers.size() || capacity == 0) return MORVANE_PORT_NO_DATA;
        pending = false;
        area[0] = answers[next++];
        *received = 1;
        return MORVANE_PORT_OK;
    }
    uint32_t ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) override {
        *received = static_cast<uint32_t>(std::min<size_t>(capacity, waiting.size()));
        std::copy(waiting.begin(), waiting.begin() + *received, area);
        waiting.erase(waiting.begin(), waiting.begin() + *received);
        return *received != 0 ? MORVANE_PORT_OK : MORVANE_PORT_NO_DATA;
    }
    uint32_t Check() override { return MORVANE_PORT_OK; }
    std::u16string PrinterName() override { return u"scripted"; }

    std::vector<uint8_t> written;

private:
    std::vector<uint8_t> waiting;
    std::vector<uint8_t> answers;
    size_t next = 0;
    bool pending = false;
};

// A target over the scripted port, whose link brings `atEnd` as it ends.
class CScriptedTarget : public cli::CTarget {
public:
    CScriptedTarget(tool::CPortBackend& port, std::vector<uint8_t> atEnd = {})
        : CTarget("scripted"), port(port), atEnd(std::move(atEnd)) {}
    bool Open(std::string*) override { return true; }
    tool::CPortBackend& Port() override { return port; }
    tool::LinkEnd EndLink(std::chrono::milliseconds) override { return tool::LinkEnd::kDelivered; }
    std::span<const uint8_t> HeardAtEnd() const override { return atEnd; }
    uint64_t HeardAtEndCount() const override { return atEnd.size(); }

private:
    tool::CPortBackend& port;
    std::vector<uint8_t> atEnd;
};

std::string Contents(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Bytes that were there before the first request are no answer: they are
// read, counted and traced, and the trace says they were discarded; the
// four answers that follow decide the verdict.
TEST(PrinterCheck, BytesWaitingBeforeTheFirstRequestAreDiscarded) {
    const std::string tracePath = testing::TempDir() + "/printer-check-discard.trace";
    std::remove(tracePath.c_str());
    cli::CTraceLog trace;
    std::string error;
    ASSERT_TRUE(trace.Open(tracePath, &error)) << error;
    CScriptedStatusPort inner({0x12, 0x12, 0x12}, {0x12, 0x12, 0x12, 0x1E});
    CScriptedTarget target(inner);
    cli::CRecordingPort port(inner, "scripted", &trace, "");
    cli::Invocation invocation;
    invocation.command = cli::Command::kStatus;
    cli::TargetResult result;
    result.opened = true;
    result.test = cli::Command::kStatus;
    cli::CheckAfterTest(port, target, invocation, &result);
    ASSERT_TRUE(trace.Close(&error)) << error;

    EXPECT_EQ(result.confirmed, true);
    ASSERT_TRUE(result.printerStatus.has_value());
    EXPECT_EQ(result.printerStatus->bytes, (std::array<uint8_t, 4>{0x12, 0x12, 0x12, 0x1E}));
    EXPECT_TRUE(result.problems.empty());
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].cause->code, "paper-near-end");
    EXPECT_EQ(port.BytesReceived(), 7u);
    EXPECT_EQ(inner.written,
              (std::vector<uint8_t>{0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04}));
    const std::string text = Contents(tracePath);
    EXPECT_NE(text.find(" scripted <      0  12 12 12 "), std::string::npos) << text;
    EXPECT_NE(text.find(" scripted ! 3 bytes no request asked for were waiting before status request 1: discarded\n"),
              std::string::npos)
        << text;
    std::remove(tracePath.c_str());
}

// Bytes that come while the link ends (a TCP printer's before its close)
// follow the last answer: counted, traced, and the answers not trusted.
TEST(PrinterCheck, BytesAsTheLinkEndsFail) {
    const std::string tracePath = testing::TempDir() + "/printer-check-end.trace";
    std::remove(tracePath.c_str());
    cli::CTraceLog trace;
    std::string error;
    ASSERT_TRUE(trace.Open(tracePath, &error)) << error;
    CScriptedStatusPort inner({}, {0x12, 0x12, 0x12, 0x12});
    CScriptedTarget target(inner, {0x12, 0x12});
    cli::CRecordingPort port(inner, "scripted", &trace, "");
    cli::Invocation invocation;
    invocation.command = cli::Command::kPrint;
    cli::TargetResult result;
    result.opened = true;
    result.test = cli::Command::kPrint;
    result.code = MORVANE_RESULT_SUCCESS;
    cli::CheckAfterTest(port, target, invocation, &result);
    ASSERT_TRUE(trace.Close(&error)) << error;

    EXPECT_EQ(result.confirmed, false);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].cause->code, "extra-bytes");
    EXPECT_EQ(result.problems[0].Sentence(),
              "the printer sent 2 bytes after its last status answer, as the link was ending");
    EXPECT_EQ(port.BytesReceived(), 6u);
    const std::string text = Contents(tracePath);
    EXPECT_NE(text.find(" scripted ! 2 bytes came while the link was being ended\n"), std::string::npos) << text;
    std::remove(tracePath.c_str());
}

}  // namespace
}  // namespace morvane::clitest
