// The morvane command on printers that go wrong: every run ends, exit 1,
// with a summary line that names the result and, where the link knows it,
// the cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/faults/FaultRun.h"
#include "support/ScratchDirectory.h"

namespace morvane::clifaults {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The run's lines as a technician reads them: the headline's word and
// cause without the target's name between them, then the lines under it
// without their indent. The drawer sensor's line is left out: it tells
// what was read before the loss, not the loss.
std::vector<std::string> VerdictLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        if (line.rfind("  ", 0) == 0) {
            line.erase(0, 2);
            if (line.rfind("drawer sensor: ", 0) != 0) lines.push_back(line);
            continue;
        }
        const size_t word = line.find(' ');
        const size_t named = line.find(": ");
        if (word != std::string::npos && named != std::string::npos && word < named) line.erase(word, named - word);
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

const Lines kNoReply{
    "FAIL: no reply: check that the printer is on and online, the baud rate, and that the link carries replies back "
    "(raise --timeout for a slow printer)",
    "problem: the printer sent no reply in time: nothing came back within 0.3 s; check that the printer is on and "
    "online, the baud rate, and that the link carries replies back (raise --timeout for a slow printer)",
    "library: -64 MORVANE_RESULT_NO_REPLY: the printer sent no reply in time",
};
const Lines kMalformed{
    "FAIL: garbled reply: check the baud rate and that the printer speaks the receipt command set; a --trace file "
    "shows the reply",
    "problem: the printer sent a reply of an unexpected form; check the baud rate and that the printer speaks the "
    "receipt command set; a --trace file shows the reply",
    "library: -9991 MORVANE_RESULT_MALFORMED_REPLY: the printer sent a reply of an unexpected form",
};

// Printers whose replies are missing, random, of another form or cut short:
// each run ends, exit 1, with the failed headline, the problem and the
// library's result, and nothing else, on every link the fault can be
// played on.
TEST(CliFaults, MissingOrWrongRepliesFailWithTheirResult) {
    struct Row {
        std::string label;
        Transport transport;
        FaultPlan plan;
        const char* timeout;
        const Lines& lines;
    };
    std::vector<Row> rows;
    for (const Transport transport : {Transport::kTcp, Transport::kSerial, Transport::kDevice}) {
        rows.push_back({"silent", transport, Plan(Fault::kSilent), kWaitedOut, kNoReply});
    }
    for (const Transport transport : {Transport::kTcp, Transport::kSerial}) {
        for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
            rows.push_back({"garbage, seed " + std::to_string(seed), transport, Plan(Fault::kGarbage, 0, "", seed),
                            kNeverReached, kMalformed});
        }
        // The first settings query, the last settings query, the maker query.
        for (const size_t query : {1u, 4u, 5u}) {
            rows.push_back({"half of reply " + std::to_string(query) + ", then silence", transport,
                            Plan(Fault::kHalfReply, query), kNeverReached, kMalformed});
        }
    }
    // Replies to the settings query that are not of its form.
    const std::pair<const char*, std::string> settings[] = {
        {"no terminator", std::string("7'3\x1f"
                                      "6")},
        {"another setting", std::string("7'9\x1f"
                                        "6\0",
                                        5)},
        {"no value", std::string("7'3\x1f\0", 5)},
        {"letters for the value", std::string("7'3\x1fsix\0", 8)},
        {"a value past any integer", std::string("7'3\x1f"
                                                 "99999999999999999999999\0",
                                                 28)},
        {"two values", std::string("7'3\x1f"
                                   "6\x1f"
                                   "7\0",
                                   8)},
        {"another header", std::string("8'3\x1f"
                                       "6\0",
                                       6)},
        {"only the terminator", std::string("\0", 1)},
        {"no separator", std::string("7'36\0", 5)},
        {"a very long value", "7'3\x1f" + std::string(20000, '6') + std::string("\0", 1)},
    };
    for (const auto& [label, reply] : settings) {
        rows.push_back({std::string("a setting with ") + label, Transport::kTcp, Plan(Fault::kWrongSetting, 0, reply),
                        kNeverReached, kMalformed});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label + " over " + NameOf(row.transport));
        CFaultPrinter printer(KindOf(row.transport), row.plan);
        const clitest::ProgramRun run = PrintOn(row.transport, printer.Address(), row.timeout);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(VerdictLines(run.out), row.lines) << Describe(run);
        EXPECT_EQ(run.err, "");
        // It did ask: the first query reached the printer.
        EXPECT_FALSE(printer.Record().queryEnds.empty());
    }
}

// Replies that arrive a byte at a time, as on a 9,600-baud line, come to
// the library whole: the page passes on a real line and on the virtual
// printer that hands over one byte per read.
TEST(CliFaults, RepliesAByteAtATimePass) {
    for (const Transport transport : {Transport::kSerial, Transport::kDevice, Transport::kTcp}) {
        SCOPED_TRACE(NameOf(transport));
        CFaultPrinter printer(KindOf(transport), Plan(Fault::kTrickle));
        const clitest::ProgramRun run = PrintOn(transport, printer.Address(), "2");
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "MORVANE_RESULT_SUCCESS")) << Describe(run);
    }
    const test::CScratchDirectory dir("split");
    const std::string png = dir / "page.png";
    for (const std::vector<std::string>& faults :
         {std::vector<std::string>{"--fault", "split"}, {"--fault", "split", "--fault", "baud=9600"}}) {
        std::vector<std::string> arguments{"--library", kLibrary, "print", "--virtual", "--quiet", "--png", png};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        const clitest::ProgramRun run = clitest::RunProgram(kMorvane, arguments, 30);
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "MORVANE_RESULT_SUCCESS")) << Describe(run);
    }
}

// A printer whose link cannot take a byte: the writes say EAGAIN for good,
// the library's busy retries give up and the run says why.
TEST(CliFaults, ALinkThatNeverDrainsEnds) {
    for (const Transport transport : {Transport::kSerial, Transport::kDevice}) {
        SCOPED_TRACE(NameOf(transport));
        CFaultPrinter printer(LinkKind::kPty, Plan(Fault::kStalled));
        const clitest::ProgramRun run = PrintOn(transport, printer.Address(), kWaitedOut);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "MORVANE_RESULT_PORT_ERROR")) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "the printer took no data")) << Describe(run);
    }
}

// The lines of a page that went out whole but whose first status request
// got its answer with `more` after it.
Lines MoreThanAnAnswer(const std::string& more) {
    const std::string check =
        "check the baud rate and that only this program talks to the printer; a --trace file shows the bytes";
    return {"FAIL: more bytes than asked for: " + check,
            "problem: the printer sent " + more +
                " more after its answer to status request 1 than a status answer holds; " + check,
            "library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test"};
}

// Random bytes on a serial line ahead of or inside every reply. Ahead of a
// reply they are its lead-in, which the library's readers pass over up to
// the reply's header or marker: the test print succeeds. A real-time status
// answer is one byte with no lead-in, so the command's confirmation takes
// the first noise byte for the answer and finds the rest of the noise and
// the answer after it: the verdict fails. A reply cut by noise is
// malformed. Each seed makes the same noise in every run.
TEST(CliFaults, NoiseOnTheLine) {
    struct Row {
        Fault fault;
        uint32_t seed;
        Lines lines;
    };
    const Row rows[] = {
        {.fault = Fault::kNoiseBefore, .seed = 1, .lines = MoreThanAnAnswer("14 bytes")},
        {.fault = Fault::kNoiseBefore, .seed = 2, .lines = MoreThanAnAnswer("4 bytes")},
        {.fault = Fault::kNoiseBefore, .seed = 3, .lines = MoreThanAnAnswer("1 byte")},
        {.fault = Fault::kNoiseWithin, .seed = 1, .lines = kMalformed},
        {.fault = Fault::kNoiseWithin, .seed = 2, .lines = kMalformed},
        {.fault = Fault::kNoiseWithin, .seed = 3, .lines = kMalformed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fault == Fault::kNoiseBefore ? "before" : "within") + " seed " +
                     std::to_string(row.seed));
        CFaultPrinter printer(LinkKind::kPty, Plan(row.fault, 0, "", row.seed));
        const clitest::ProgramRun run = PrintOn(Transport::kSerial, printer.Address());
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(VerdictLines(run.out), row.lines) << Describe(run);
    }
}

// A TCP printer that answers every status request and then resets the
// connection has not confirmed the test: the run fails, unconfirmed, with
// the reset named.
TEST(CliFaults, AResetAfterTheLastAnswerFails) {
    for (const std::vector<std::string>& test :
         {std::vector<std::string>{"print"}, {"drawer", "0", "--drawer-wait", "0"}}) {
        SCOPED_TRACE(test[0]);
        std::vector<std::string> arguments{"--library", kLibrary, "--json", "--timeout", kNeverReached};
        arguments.insert(arguments.begin() + 2, test.begin(), test.end());
        size_t length = 0;
        {
            CFaultPrinter healthy(LinkKind::kTcp, Plan(Fault::kNone));
            std::vector<std::string> run = arguments;
            run.insert(run.end(), {"--tcp", healthy.Address()});
            ASSERT_EQ(clitest::RunProgram(kMorvane, run, kRunGuardSeconds).exitCode, 0);
            length = healthy.Record().received.size();
        }
        CFaultPrinter printer(LinkKind::kTcp, Plan(Fault::kAnswerThenReset, length));
        arguments.insert(arguments.end(), {"--tcp", printer.Address()});
        const clitest::ProgramRun run = clitest::RunProgram(kMorvane, arguments, kRunGuardSeconds);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_EQ(printer.Record().received.size(), length) << "the printer did not get every request";
        EXPECT_TRUE(Contains(run.out, "\"statusBytes\":[18,18,18,18]")) << "not every request was answered\n"
                                                                        << Describe(run);
        EXPECT_TRUE(Contains(run.out, "\"verdict\":\"fail\"")) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "\"confirmed\":false")) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "the link failed at its end: the printer reset the connection")) << Describe(run);
    }
}

// The printer drops, resets or stops reading the link once it has N bytes,
// for N over the whole test and its confirmation. Whatever N, the run fails
// with the link's words or the printer's silence: the library's success on
// a link that then went quiet is no success.
enum class Loss { kClose, kReset, kStall };

struct LossCase {
    Transport transport;
    Loss loss;
    bool drawer;
};

std::string LossName(const testing::TestParamInfo<LossCase>& info) {
    const char* losses[] = {"Close", "Reset", "Stall"};
    return std::string(NameOf(info.param.transport)) + losses[static_cast<int>(info.param.loss)] +
           (info.param.drawer ? "Drawer" : "Page");
}

void PrintTo(const LossCase& test, std::ostream* out) {
    *out << NameOf(test.transport) << " loss " << static_cast<int>(test.loss) << (test.drawer ? " drawer" : " page");
}

class LinkLost : public testing::TestWithParam<LossCase> {};

// A lost link is waited out, so those runs take the short timeout; the
// healthy run takes one no loaded machine reaches.
clitest::ProgramRun RunOn(const LossCase& test, const std::string& address, const char* timeout) {
    // The page would name the link, and a pty's number, so its length,
    // changes from run to run: with a name of its own every run of a case
    // sends the same stream, byte for byte.
    std::vector<std::string> arguments{"--library", kLibrary};
    if (test.drawer) {
        arguments.insert(arguments.end(), {"drawer", "0", "--drawer-wait", "0"});
    } else {
        arguments.insert(arguments.end(), {"print", "--name", "Link Lost"});
    }
    arguments.insert(arguments.end(), {"--timeout", timeout});
    for (const std::string& argument : TargetArguments(test.transport, address)) arguments.push_back(argument);
    clitest::ProgramRun run = clitest::RunProgram(kMorvane, arguments, kRunGuardSeconds);
    EXPECT_FALSE(clitest::SanitizerReported(run)) << run.err;
    return run;
}

// What the host says of each loss. Where there are two, the kernel's
// timing picks: a pty whose printer side closed fails a write with an
// input/output error but a wait with a hang-up, and a TCP close that finds
// bytes unread, or gets more after it, goes out as a reset.
std::vector<std::string> LossWords(const LossCase& test) {
    if (test.loss == Loss::kStall) return {"nothing came back within 0.3 s"};
    if (test.transport != Transport::kTcp) {
        return {"the link hung up (unplugged or switched off?)",
                "input/output error on the link (unplugged or switched off?)"};
    }
    if (test.loss == Loss::kReset) return {"the printer reset the connection"};
    return {"the printer closed the connection", "the printer reset the connection"};
}

// Every run a loss once the printer has `at` bytes may give, each as its
// lines. Up to the end of the first query whose reply the test still needs
// (`lastQuery`: the page's last, the drawer's sensor before the kick) the
// loss is met before the library's last write, and a page's library meets
// it itself. Past it the library succeeds when its writes fit in the
// link's buffers before the loss shows, and the confirmation then fails;
// a page's writes may or may not fit, the drawer kick always does.
std::vector<Lines> LossRuns(const LossCase& test, size_t at, size_t lastQuery) {
    const std::string success = "library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test";
    const std::string stopped =
        test.drawer ? "problem: the printer stopped answering after the drawer kick; it may not have received it ("
                    : "problem: the printer stopped answering after the page; it may not have received all of it (";
    const std::string linkCheck = "check the cable or network and that the printer stays on";
    const std::string silentCheck =
        "check that the printer is on and online, its cable and the baud rate (raise --timeout for a slow printer)";
    std::vector<Lines> runs;
    for (const std::string& words : LossWords(test)) {
        if (test.loss == Loss::kStall) {
            if (at >= lastQuery) {
                runs.push_back({"FAIL: no reply: " + silentCheck, stopped + words + "); " + silentCheck, success});
            } else if (test.drawer) {
                // The sensor's request before the kick goes unanswered: the
                // kick still goes into the buffers, and is not confirmed.
                runs.push_back({"FAIL: no reply: " + silentCheck,
                                "problem: the printer did not answer its status request before the drawer kick, so the "
                                "kick cannot be confirmed (no reply to status request 1 within 0.3 s); " +
                                    silentCheck,
                                success});
            } else {
                runs.push_back(kNoReply);
            }
            continue;
        }
        if (at <= lastQuery || !test.drawer) {
            runs.push_back({"FAIL: link failed: " + linkCheck,
                            "problem: the link to the printer failed: " + words + "; " + linkCheck,
                            "library: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed"});
        }
        if (at > lastQuery) {
            runs.push_back({"FAIL: link lost: " + linkCheck, stopped + words + "); " + linkCheck, success});
        }
    }
    return runs;
}

std::string Listed(const std::vector<Lines>& runs) {
    std::string text;
    for (const Lines& run : runs) {
        text += "  one of:\n";
        for (const std::string& line : run) text += "    " + line + "\n";
    }
    return text;
}

TEST_P(LinkLost, AnywhereNeverEndsInSuccess) {
    const LossCase& test = GetParam();
    // A page and a drawer test each send their own stream, the same in
    // every run of the case.
    LinkRecord healthy;
    {
        CFaultPrinter printer(KindOf(test.transport), Plan(Fault::kNone));
        const clitest::ProgramRun run = RunOn(test, printer.Address(), kNeverReached);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        // The printer's drawer has no sensor that moves: a warning, no failure.
        ASSERT_TRUE(OpensWith(run.out, test.drawer ? "WARN" : "PASS")) << Describe(run);
        healthy = printer.Record();
    }
    const size_t length = healthy.received.size();
    ASSERT_FALSE(healthy.queryEnds.empty());
    // The confirmation's status requests are the last queries.
    const size_t lastLibraryQuery = healthy.queryEnds.size() > 4 ? healthy.queryEnds[healthy.queryEnds.size() - 5] : 0;
    std::vector<size_t> positions{1, 2, 3, length - 2, length - 1};
    if (lastLibraryQuery > 1) positions.insert(positions.end(), {lastLibraryQuery - 1, lastLibraryQuery});
    // Every byte of the confirmation and the drawer test; the page's queries
    // sit near its start and get a finer sampling than the rest of it.
    for (size_t at = length > 14 ? length - 14 : 1; at < length; ++at) positions.push_back(at);
    const size_t coarse = test.loss == Loss::kClose ? 97 : 191;
    const size_t fine = test.loss == Loss::kClose ? 7 : 23;
    for (size_t at = coarse; at + 14 < length; at += coarse) positions.push_back(at);
    for (size_t at = fine; at < lastLibraryQuery; at += fine) positions.push_back(at);
    const Fault fault = test.loss == Loss::kClose   ? Fault::kCloseAt
                        : test.loss == Loss::kReset ? Fault::kResetAt
                                                    : Fault::kStallAt;
    for (const size_t at : positions) {
        SCOPED_TRACE("at byte " + std::to_string(at) + " of " + std::to_string(length));
        CFaultPrinter printer(KindOf(test.transport), Plan(fault, at));
        const clitest::ProgramRun run = RunOn(test, printer.Address(), kWaitedOut);
        ASSERT_EQ(run.exitCode, 1) << Describe(run);
        const std::vector<Lines> expected = LossRuns(test, at, lastLibraryQuery);
        EXPECT_NE(std::find(expected.begin(), expected.end(), VerdictLines(run.out)), expected.end())
            << Describe(run) << "expected\n"
            << Listed(expected);
        // The printer never read past the loss; before the library's last
        // reply the host waited for it, so everything up to the loss came.
        const size_t received = printer.Record().received.size();
        EXPECT_LE(received, at);
        if (at < lastLibraryQuery && test.loss != Loss::kStall) {
            EXPECT_EQ(received, at);
        }
    }
}

std::vector<LossCase> AllLosses() {
    std::vector<LossCase> cases;
    for (const Transport transport : {Transport::kTcp, Transport::kSerial}) {
        for (const Loss loss : {Loss::kClose, Loss::kReset, Loss::kStall}) {
            // A pty has no reset of its own: a close is all it can do.
            if (transport != Transport::kTcp && loss == Loss::kReset) continue;
            for (const bool drawer : {false, true}) cases.push_back({transport, loss, drawer});
        }
    }
    cases.push_back({Transport::kDevice, Loss::kClose, false});
    cases.push_back({Transport::kDevice, Loss::kStall, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CliFaults, LinkLost, testing::ValuesIn(AllLosses()), LossName);

}  // namespace
}  // namespace morvane::clifaults
