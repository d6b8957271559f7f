// The printer's condition as its status replies and its page show it: the
// faults it plays, the paper running out mid-stream, the first cut failing,
// and the drawer's sensor after a kick, on a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "virtualprinter/Helpers.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/StreamPrinter.h"

namespace morvane::vp {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// 10 04 1 to 4, then GS r 1 and GS r 2: one byte each.
const Bytes kAskAll{0x10, 0x04, 0x01, 0x10, 0x04, 0x02, 0x10, 0x04, 0x03,
                    0x10, 0x04, 0x04, 0x1D, 0x72, 0x01, 0x1D, 0x72, 0x02};
const Bytes kIdle{0x12, 0x12, 0x12, 0x12, 0x00, 0x00};
const Bytes kKick{0x1B, 0x70, 0x00, 0x19, 0xFA};
const Bytes kCut{0x1D, 0x56, 0x00};

FaultPlan Faults(const char* fault) {
    FaultPlan plan;
    std::string error;
    if (fault[0] != '\0') {
        EXPECT_TRUE(ParseFault(fault, &plan, &error)) << error;
    }
    return plan;
}

std::shared_ptr<PrinterProfile> Profile(const std::vector<std::string>& settings) {
    std::shared_ptr<PrinterProfile> profile = MakeProfile("80mm", nullptr);
    std::string error;
    for (const std::string& setting : settings) EXPECT_TRUE(ApplyProfileSetting(*profile, setting, &error)) << error;
    return profile;
}

struct Step {
    int laterMillis;  // the clock moves on this much before the bytes come
    Bytes send;
    Bytes replies;
};

struct StateCase {
    const char* label;
    const char* fault;
    std::vector<std::string> settings;
    std::vector<Step> steps;
};

const StateCase kStateCases[] = {
    {"all well", "", {}, {{0, kAskAll, kIdle}}},
    {"paper near end", "near-end", {}, {{0, kAskAll, {0x12, 0x12, 0x12, 0x1E, 0x03, 0x00}}}},
    {"cover open", "cover-open", {}, {{0, kAskAll, {0x1A, 0x16, 0x12, 0x12, 0x00, 0x00}}}},
    {"offline", "offline", {}, {{0, kAskAll, {0x1A, 0x12, 0x12, 0x12, 0x00, 0x00}}}},
    // Bytes 0 to 17 are the first questions; the text runs to byte 28 and
    // the next question reaches past byte 30.
    {"the paper runs out after 30 bytes",
     "paper-end=30",
     {},
     {{0, kAskAll, kIdle},
      {0, test::Concat({test::Text("0123456789\n"), kAskAll}), {0x1A, 0x32, 0x12, 0x72, 0x0C, 0x00}}}},
    {"the first cut fails",
     "cutter",
     {},
     {{0, kAskAll, kIdle}, {0, test::Concat({kCut, kAskAll}), {0x1A, 0x52, 0x1A, 0x12, 0x00, 0x00}}}},
    {"the drawer opens on a kick and shuts 2 s later",
     "",
     {},
     {{0, test::Concat({kKick, kAskAll}), {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}},
      {1999, kAskAll, {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}},
      {1, kAskAll, kIdle}}},
    {"drawer.close sets when it shuts",
     "",
     {"drawer.close=0.2"},
     {{0, test::Concat({kKick, kAskAll}), {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}}, {200, kAskAll, kIdle}}},
    {"a drawer that stays open",
     "",
     {"drawer.close=never"},
     {{3600000, test::Concat({kKick, kAskAll}), {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}},
      {3600000, kAskAll, {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}}}},
    {"no drawer sensor", "", {"drawer=none"}, {{0, test::Concat({kKick, kAskAll}), kIdle}}},
    // Another kick of an open drawer does not hold it open longer.
    {"a kick of an open drawer",
     "",
     {"drawer.close=1"},
     {{0, kKick, {}},
      {600, test::Concat({kKick, kAskAll}), {0x16, 0x12, 0x12, 0x12, 0x00, 0x01}},
      {400, kAskAll, kIdle}}},
    {"an offline printer kicks nothing",
     "offline",
     {},
     {{0, test::Concat({kKick, kAskAll}), {0x1A, 0x12, 0x12, 0x12, 0x00, 0x00}}}},
    {"the paper ran out before the kick",
     "paper-end=5",
     {},
     {{0, test::Concat({test::Text("PAPER\n"), kKick, {0x10, 0x04, 0x01}}), {0x1A}}}},
    // GS r takes n as a digit too; other n get no reply.
    {"GS r by digit, and an n it does not know",
     "near-end",
     {},
     {{0, {0x1D, 0x72, 0x31, 0x1D, 0x72, 0x32, 0x1D, 0x72, 0x03, 0x1D, 0x72, 0x00}, {0x03, 0x00}}}},
};

TEST(PrinterState, StatusRepliesFollowWhatHappened) {
    for (const StateCase& testCase : kStateCases) {
        SCOPED_TRACE(testCase.label);
        Clock::time_point now{};
        CStreamPrinter printer(Profile(testCase.settings),
                               {.replies = true, .faults = Faults(testCase.fault), .clock = [&now] { return now; }});
        for (size_t i = 0; i < testCase.steps.size(); ++i) {
            const Step& step = testCase.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            now += std::chrono::milliseconds(step.laterMillis);
            printer.Feed(step.send);
            EXPECT_EQ(printer.TakeReplies(), step.replies);
        }
    }
}

// A kick is seen only when the mechanism carried it out: an offline printer
// reads it and moves nothing, whether it was offline from the start or
// went offline on the way.
TEST(PrinterState, OnlyKicksTheMechanismTookAreSeen) {
    struct KickCase {
        const char* fault;
        std::vector<std::string> settings;
        Bytes stream;
        size_t seen;
    };
    const Bytes secondKick{0x1B, 0x70, 0x01, 0x32, 0x32};
    const KickCase cases[] = {
        {"", {}, test::Concat({kKick, secondKick}), 2},
        // The pulse goes out with no sensor to tell, and to an open drawer.
        {"", {"drawer=none"}, kKick, 1},
        {"", {"drawer.close=never"}, test::Concat({kKick, kKick}), 2},
        {"near-end", {}, kKick, 1},
        {"offline", {}, kKick, 0},
        {"cover-open", {}, kKick, 0},
        // "PAPER\n" is bytes 0 to 5: the paper ends inside the kick itself,
        // or before it.
        {"paper-end=7", {}, test::Concat({test::Text("PAPER\n"), kKick}), 0},
        {"paper-end=3", {}, test::Concat({test::Text("PAPER\n"), kKick}), 0},
        {"paper-end=11", {}, test::Concat({test::Text("PAPER\n"), kKick, kKick}), 1},
        {"cutter", {}, test::Concat({kKick, kCut, kKick}), 1},
    };
    for (const KickCase& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.fault) + (testCase.settings.empty() ? "" : " " + testCase.settings[0]));
        CStreamPrinter printer(Profile(testCase.settings), {.replies = true, .faults = Faults(testCase.fault)});
        printer.Feed(testCase.stream);
        printer.Finish();
        ASSERT_EQ(printer.DrawerKicks().size(), testCase.seen);
        ASSERT_EQ(printer.State().DrawerKicks().size(), testCase.seen);
        if (testCase.seen == 0) continue;
        EXPECT_EQ(printer.DrawerKicks()[0].connector, 0);
        EXPECT_EQ(printer.DrawerKicks()[0].onMillis, 50u);
        EXPECT_EQ(printer.DrawerKicks()[0].offMillis, 500u);
    }
}

// A short page with a cut in the middle, on a printer playing each fault:
// what was drawn, what was cut, and the note that says what happened where.
TEST(PrinterState, ThePageNotesEachFaultWhereItHappened) {
    const Bytes before = test::Text("BEFORE\n");
    const Bytes page = test::Concat({before, kCut, test::Text("AFTER\n")});
    const auto lengthOf = [](const Bytes& stream) {
        CStreamPrinter printer(MakeProfile("80mm", nullptr), {.page = true});
        printer.Feed(stream);
        printer.Finish();
        return printer.Page()->PrintPosition();
    };
    const int whole = lengthOf(page);
    const int toTheCut = lengthOf(before);
    ASSERT_GT(toTheCut, 0);
    ASSERT_GT(whole, toTheCut);

    struct PageCase {
        const char* fault;
        const char* note;
        int length;
        uint64_t cuts;
    };
    // "BEFORE" and its line feed are bytes 0 to 6; the cut is 7 to 9.
    const PageCase cases[] = {
        {"near-end", "paper near end from the start", whole, 1},
        {"offline", "offline from the start: nothing printed", 0, 0},
        {"cover-open", "cover open from the start: nothing printed", 0, 0},
        {"paper-end=3", "paper end after byte 3: printing stopped at offset 0", 0, 0},
        {"paper-end=8", "paper end after byte 8: printing stopped at offset 7", toTheCut, 0},
        {"cutter", "autocutter error at the cut at offset 7: not cut, printing stopped", toTheCut, 0},
    };
    for (const PageCase& testCase : cases) {
        SCOPED_TRACE(testCase.fault);
        CStreamPrinter printer(MakeProfile("80mm", nullptr), {.page = true, .faults = Faults(testCase.fault)});
        printer.Feed(page);
        printer.Finish();
        const CPageRenderer& renderer = *printer.Page();
        const std::vector<std::string>& notes = renderer.Notes();
        EXPECT_NE(std::find(notes.begin(), notes.end(), testCase.note), notes.end())
            << (notes.empty() ? "no notes" : "first note: " + notes.front());
        EXPECT_EQ(renderer.Cuts(), testCase.cuts);
        EXPECT_EQ(renderer.PrintPosition(), testCase.length);

        // Answering without drawing, as the emulator does while a host is
        // connected, the printer counts the same cuts and keeps the same
        // condition the page notes.
        CStreamPrinter live(MakeProfile("80mm", nullptr), {.replies = true, .faults = Faults(testCase.fault)});
        live.Feed(page);
        live.Finish();
        EXPECT_EQ(live.Cuts(), testCase.cuts);
        const bool fromTheStart = std::string(testCase.note).find("from the start") != std::string::npos;
        EXPECT_EQ(live.Conditions(),
                  fromTheStart ? std::vector<std::string>{} : std::vector<std::string>{testCase.note});
    }
    // While it lays out a page the printer takes no cut.
    const Bytes laidOut = test::Concat({{0x1B, 0x4C}, test::Text("IN A PAGE"), kCut, {0x0C}});
    CStreamPrinter drawn(MakeProfile("80mm", nullptr), {.page = true});
    CStreamPrinter live(MakeProfile("80mm", nullptr), {.replies = true});
    drawn.Feed(laidOut);
    live.Feed(laidOut);
    EXPECT_EQ(drawn.Page()->Cuts(), 0u);
    EXPECT_EQ(live.Cuts(), 0u);
}

// Every fault reads back as the user gave it, in the table's order, and the
// emulator's set leaves out those only the in-process link plays.
TEST(PrinterState, FaultsReadBackAsTheyWereGiven) {
    for (const FaultKind& kind : FaultKinds()) {
        SCOPED_TRACE(std::string(kind.name));
        const std::string text = std::string(kind.name) + (kind.maximum != 0 ? "=" + std::to_string(kind.minimum) : "");
        EXPECT_EQ(FaultWords(Faults(text.c_str())), std::vector<std::string>{text});
    }
    FaultPlan plan = Faults("near-end");
    std::string error;
    ASSERT_TRUE(ParseFault("busy=3", &plan, &error)) << error;
    ASSERT_TRUE(ParseFault("paper-end=600", &plan, &error)) << error;
    EXPECT_EQ(FaultWords(plan), (std::vector<std::string>{"busy=3", "paper-end=600", "near-end"}));
    EXPECT_EQ(FaultWords(plan, FaultSet::kPrinterOnly), (std::vector<std::string>{"paper-end=600", "near-end"}));
    EXPECT_EQ(FaultWords(FaultPlan{}), std::vector<std::string>{});
}

// The in-process port on the real clock: the drawer opened by a kick shuts
// again once drawer.close has passed, and not before.
TEST(PrinterState, TheDrawerShutsAfterDrawerClose) {
    CVirtualPort port(Profile({"drawer.close=0.2"}), FaultPlan{});
    const auto level = [&port](const Bytes& before) {
        Bytes ask = test::Concat({before, {0x10, 0x04, 0x01}});
        uint32_t accepted = 0;
        EXPECT_EQ(port.Write(ask.data(), uint32_t(ask.size()), &accepted), MORVANE_PORT_OK);
        uint8_t reply = 0;
        uint32_t got = 0;
        EXPECT_EQ(port.Read(&reply, 1, &got), MORVANE_PORT_OK);
        EXPECT_EQ(got, 1u);
        return reply;
    };
    const Clock::time_point kicked = Clock::now();
    EXPECT_EQ(level(kKick), 0x16);
    uint8_t reply = 0x16;
    for (int poll = 0; poll < 250 && reply == 0x16; ++poll) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply = level({});
    }
    EXPECT_EQ(reply, 0x12);
    EXPECT_GE(Clock::now() - kicked, std::chrono::milliseconds(200));
}

}  // namespace
}  // namespace morvane::vp
