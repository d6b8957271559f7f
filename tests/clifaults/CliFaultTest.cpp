// The morvane command on printers that go wrong: every run ends, exit 1,
// with a summary line that names the result and, where the link knows it,
// the cause.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "clifaults/FaultRun.h"
#include "support/TempDirectory.h"

namespace morvane::clifaults {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed run: exit 1, one summary line for the target, its result named.
void ExpectFailure(const clitest::ProgramRun& run, const std::vector<std::string>& resultNames,
                   const std::vector<std::string>& causes) {
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    EXPECT_FALSE(Contains(run.out, "MORVANE_RESULT_SUCCESS")) << Describe(run);
    bool named = false;
    for (const std::string& name : resultNames) named = named || Contains(run.out, name);
    EXPECT_TRUE(named) << Describe(run);
    if (causes.empty()) return;
    bool said = false;
    for (const std::string& cause : causes) said = said || Contains(run.out + run.err, cause);
    EXPECT_TRUE(said) << "no cause in the message\n" << Describe(run);
}

const std::vector<std::string> kNoReply{"MORVANE_RESULT_NO_REPLY"};
const std::vector<std::string> kNothingCame{"nothing came back within 0.3 s"};
const std::vector<std::string> kMalformed{"MORVANE_RESULT_MALFORMED_REPLY"};
const std::vector<std::string> kSeeTrace{"a --trace file shows the reply"};

TEST(CliFaults, SilentPrintersEndWithNoReply) {
    for (const Transport transport : {Transport::kTcp, Transport::kSerial, Transport::kDevice}) {
        SCOPED_TRACE(NameOf(transport));
        CFaultPrinter printer(KindOf(transport), Plan(Fault::kSilent));
        ExpectFailure(PrintOn(transport, printer.Address(), kWaitedOut), kNoReply, kNothingCame);
        // It did ask: the first query reached the printer.
        EXPECT_FALSE(printer.Record().queryEnds.empty());
    }
}

TEST(CliFaults, GarbageRepliesFail) {
    for (const Transport transport : {Transport::kTcp, Transport::kSerial}) {
        for (const uint32_t seed : {1u, 2u, 3u, 4u}) {
            SCOPED_TRACE(std::string(NameOf(transport)) + " seed " + std::to_string(seed));
            CFaultPrinter printer(KindOf(transport), Plan(Fault::kGarbage, 0, "", seed));
            ExpectFailure(PrintOn(transport, printer.Address()), kMalformed, kSeeTrace);
        }
    }
}

// Replies to the settings query that are not of its form.
TEST(CliFaults, WrongFormSettingRepliesFail) {
    struct Row {
        const char* label;
        std::string reply;
    };
    const Row rows[] = {
        {"no terminator", std::string("7'3\x1f" "6")},
        {"another setting", std::string("7'9\x1f" "6\0", 5)},
        {"no value", std::string("7'3\x1f\0", 5)},
        {"letters for the value", std::string("7'3\x1fsix\0", 8)},
        {"a value past any integer", std::string("7'3\x1f" "99999999999999999999999\0", 28)},
        {"two values", std::string("7'3\x1f" "6\x1f" "7\0", 8)},
        {"another header", std::string("8'3\x1f" "6\0", 6)},
        {"only the terminator", std::string("\0", 1)},
        {"no separator", std::string("7'36\0", 5)},
        {"a very long value", "7'3\x1f" + std::string(20000, '6') + std::string("\0", 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CFaultPrinter printer(LinkKind::kTcp, Plan(Fault::kWrongSetting, 0, row.reply));
        ExpectFailure(PrintOn(Transport::kTcp, printer.Address()), kMalformed, kSeeTrace);
    }
}

TEST(CliFaults, HalfAReplyThenSilenceFails) {
    for (const Transport transport : {Transport::kTcp, Transport::kSerial}) {
        // The first settings query, the last settings query, the maker query.
        for (const size_t query : {1u, 4u, 5u}) {
            SCOPED_TRACE(std::string(NameOf(transport)) + " query " + std::to_string(query));
            CFaultPrinter printer(KindOf(transport), Plan(Fault::kHalfReply, query));
            ExpectFailure(PrintOn(transport, printer.Address()), kMalformed, kSeeTrace);
        }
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
    const test::CTempDirectory dir("split");
    const std::string png = dir / "page.png";
    for (const std::vector<std::string>& faults :
         {std::vector<std::string>{"--fault", "split"}, {"--fault", "split", "--fault", "baud=9600"}}) {
        std::vector<std::string> arguments{"--library", kLibrary, "print", "--quiet", "--png", png};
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

// Random bytes on a serial line ahead of or inside every reply. Ahead of a
// reply they are its lead-in, which the library's readers pass over up to
// the reply's header or marker: the test print succeeds. A real-time status
// reply is one byte with no lead-in, so the command's confirmation reads the
// noise as the status and fails the verdict. A reply cut by noise is
// malformed.
TEST(CliFaults, NoiseOnTheLine) {
    for (const Fault fault : {Fault::kNoiseBefore, Fault::kNoiseWithin}) {
        for (const uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(fault == Fault::kNoiseBefore ? "before" : "within") + " seed " + std::to_string(seed));
            CFaultPrinter printer(LinkKind::kPty, Plan(fault, 0, "", seed));
            const clitest::ProgramRun run = PrintOn(Transport::kSerial, printer.Address());
            if (fault == Fault::kNoiseWithin) {
                ExpectFailure(run, kMalformed, kSeeTrace);
                continue;
            }
            EXPECT_EQ(run.exitCode, 1) << Describe(run);
            EXPECT_TRUE(Contains(run.out, " 1 MORVANE_RESULT_SUCCESS")) << Describe(run);
            EXPECT_TRUE(Contains(run.out, "which is not a status byte")) << Describe(run);
            EXPECT_TRUE(Contains(run.out, "verdict: fail")) << Describe(run);
        }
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
    if (!test.drawer) return PrintOn(test.transport, address, timeout);
    std::vector<std::string> arguments{"--library", kLibrary, "drawer", "0", "--timeout", timeout, "--drawer-wait", "0"};
    for (const std::string& argument : TargetArguments(test.transport, address)) arguments.push_back(argument);
    return clitest::RunProgram(kMorvane, arguments, 30);
}

TEST_P(LinkLost, AnywhereNeverEndsInSuccess) {
    const LossCase& test = GetParam();
    const std::vector<std::string> losses{"closed the connection", "reset the connection", "hung up",
                                          "input/output error", "nothing came back", "stopped answering",
                                          "took no data", "did not answer"};
    // The page names the link, so each link has its own length.
    LinkRecord healthy;
    {
        CFaultPrinter printer(KindOf(test.transport), Plan(Fault::kNone));
        const clitest::ProgramRun run = RunOn(test, printer.Address(), kNeverReached);
        ASSERT_EQ(run.exitCode, 0) << Describe(run);
        ASSERT_TRUE(Contains(run.out, "verdict: pass")) << Describe(run);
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
    const Fault fault = test.loss == Loss::kClose ? Fault::kCloseAt : test.loss == Loss::kReset ? Fault::kResetAt
                                                                                               : Fault::kStallAt;
    for (const size_t at : positions) {
        SCOPED_TRACE("at byte " + std::to_string(at) + " of " + std::to_string(length));
        CFaultPrinter printer(KindOf(test.transport), Plan(fault, at));
        const clitest::ProgramRun run = RunOn(test, printer.Address(), kWaitedOut);
        ASSERT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_TRUE(Contains(run.out, "verdict: fail")) << Describe(run);
        bool said = false;
        for (const std::string& loss : losses) said = said || Contains(run.out, loss);
        EXPECT_TRUE(said) << Describe(run);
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
