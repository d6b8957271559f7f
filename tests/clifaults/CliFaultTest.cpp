// The morvane command on printers that go wrong: every run ends, exit 1,
// with a summary line that names the result and, where the link knows it,
// the cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clifaults/FaultRun.h"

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
        ExpectFailure(PrintOn(transport, printer.Address()), kNoReply, kNothingCame);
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

}  // namespace
}  // namespace morvane::clifaults
