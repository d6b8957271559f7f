/*
 * Exercises the exported functions over a scripted port, then the library's application object and
 * its message maps. The engine tests each build their own port and engine, so they share no state.
 * The application object is one for the whole process: the test that stops the library starts it
 * again, because other tests expect it to be initialised.
 */
#include <gtest/gtest.h>

#include "exports/CMorvaneApp.h"
#include "morvane/morvane.h"
#include "platform/Memory.h"
#include "support/Engine.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

// Drawer 0 and drawer 1 differ in the third byte alone.
const Bytes kKick0 = FromHex("1B 70 00 64 64");
const Bytes kKick1 = FromHex("1B 70 01 64 64");

TEST(Exports, InitializeNeedsATable) { EXPECT_EQ(Initialize(nullptr), nullptr); }

TEST(Exports, EnginesOnOneTableAreIndependent) {
    CFakePort port;
    CEngine first(port.Table());
    CEngine second(port.Table());
    ASSERT_NE(first.Handle(), nullptr);
    ASSERT_NE(second.Handle(), nullptr);
    EXPECT_NE(first.Handle(), second.Handle());
    CProgressLog log;
    EXPECT_EQ(RegisterCallback(first.Handle(), &CProgressLog::Record, &log), 1);
    port.ExpectCheck().ExpectWrite(kKick1).ExpectCheck().ExpectWrite(kKick0);
    EXPECT_EQ(DrawerTest(second.Handle(), 1), 1);
    // Checked between the two kicks, while only the engine without a callback has run. After the
    // second kick the log would be filled either way.
    EXPECT_TRUE(log.reports.empty()) << "the second engine has no callback";
    EXPECT_EQ(DrawerTest(first.Handle(), 0), 1);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
    port.VerifyDone();
}

TEST(Exports, FinalizeNullsTheHandleAndIgnoresNull) {
    CFakePort port;
    Finalize(nullptr);
    MorvaneHandle handle = nullptr;
    // Covers a valid pointer to a null handle, which is a different case from the null pointer
    // above.
    Finalize(&handle);
    handle = Initialize(port.Table());
    ASSERT_NE(handle, nullptr);
    Finalize(&handle);
    EXPECT_EQ(handle, nullptr);
    Finalize(&handle);
    EXPECT_TRUE(port.Calls().empty()) << "creating and destroying an engine touches no port entry";
}

TEST(Exports, InitializeWithoutMemoryGivesNull) {
    CFakePort port;
    // Taken before the attempt, so the comparison at the end shows any block that a failed
    // creation left behind.
    const int64_t live = LiveBlockCount();
    {
        CAllocationFault fault(1);
        EXPECT_EQ(Initialize(port.Table()), nullptr);
    }
    EXPECT_EQ(LiveBlockCount(), live);
}

TEST(Exports, NullArgumentsGiveMinus9998) {
    CFakePort port;
    CEngine engine(port.Table());
    CProgressLog log;
    int token = 0;
    EXPECT_EQ(RegisterCallback(nullptr, &CProgressLog::Record, &log), -9998);
    EXPECT_EQ(RegisterCallback(engine.Handle(), nullptr, &log), -9998);
    EXPECT_EQ(UnregisterCallback(nullptr), -9998);
    EXPECT_EQ(DeviceTestPrint(nullptr), -9998);
    EXPECT_EQ(DrawerTest(nullptr, 0), -9998);

    // Null user data is refused and leaves the earlier registration in place.
    ASSERT_EQ(RegisterCallback(engine.Handle(), &CProgressLog::Record, &log), 1);
    // The lambda fails the test if it is ever called, so the kick below proves that the refused
    // registration did not displace the earlier one.
    EXPECT_EQ(RegisterCallback(
                  engine.Handle(), [](int32_t, void*) { FAIL(); }, nullptr),
              -9998);
    static_cast<void>(token);
    port.ExpectCheck().ExpectWrite(kKick0);
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
}

TEST(Exports, LaterRegistrationReplacesAndUnregisterRemoves) {
    CFakePort port;
    CEngine engine(port.Table());
    CProgressLog a;
    CProgressLog b;
    EXPECT_EQ(UnregisterCallback(engine.Handle()), 1) << "nothing registered is no error";
    EXPECT_EQ(RegisterCallback(engine.Handle(), &CProgressLog::Record, &a), 1);
    EXPECT_EQ(RegisterCallback(engine.Handle(), &CProgressLog::Record, &b), 1);
    port.ExpectCheck().ExpectWrite(kKick0).ExpectCheck().ExpectWrite(kKick0);
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    EXPECT_EQ(UnregisterCallback(engine.Handle()), 1);
    // The kick still succeeds with no callback registered; the single pair of reports in b belongs
    // to the kick before.
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    EXPECT_TRUE(a.reports.empty());
    EXPECT_EQ(b.reports, (std::vector<int32_t>{0, 100}));
    port.VerifyDone();
}

// The library's start-up initialises its application object when it is
// loaded; the six functions keep working without it, and it comes back.
TEST(Exports, EnginesDoNotNeedTheApplicationObject) {
    ASSERT_EQ(CWinApp::Current(), &TheApp());
    EXPECT_TRUE(TheApp().Initialised()) << "the start-up ran when the library was loaded";
    // Changes state shared by the whole process, not just by this test.
    CWinApp::StopLibrary();
    EXPECT_FALSE(TheApp().Initialised());
    {
        // The inner scope makes the engine's whole life, from creation to release, fall while the
        // application object is down.
        CFakePort port;
        CEngine engine(port.Table());
        CProgressLog log;
        ASSERT_EQ(RegisterCallback(engine.Handle(), &CProgressLog::Record, &log), 1);
        port.ExpectCheck().ExpectWrite(kKick1);
        EXPECT_EQ(DrawerTest(engine.Handle(), 1), 1);
        EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
        port.VerifyDone();
    }
    CWinApp::StartLibrary();
    EXPECT_TRUE(TheApp().Initialised());
}

// A message is looked up in the object's own map first, then in its base's.
void OwnHandler() {}
// The handlers do nothing; their addresses alone tell which map answered a lookup.
void BaseHandler() {}
// Message 9 is in both maps and 7 only in the base, so the tests can tell overriding from
// inheriting. The entry with 0 and a null handler ends the list, which carries no length of its
// own.
constexpr MessageEntry kBaseEntries[] = {{7, &BaseHandler}, {9, &BaseHandler}, {0, nullptr}};
constexpr MessageEntry kOwnEntries[] = {{9, &OwnHandler}, {0, nullptr}};
// The null first member marks the root, where a search has to stop.
const MessageMap kBaseMap = {nullptr, kBaseEntries};
const MessageMap kOwnMap = {&kBaseMap, kOwnEntries};

class CMappedApp : public CWinApp {
public:
    // Returning the derived map is enough to put it ahead of the base, since that map links to the
    // base map itself.
    const MessageMap* GetMessageMap() const override { return &kOwnMap; }
};

TEST(Exports, MessageMapsAreSearchedUpToTheirRoot) {
    const CMappedApp app;
    EXPECT_EQ(CWinApp::Current(), &TheApp()) << "a second object does not replace the library's";
    // 9 is found in the own map and hides the base's entry. 7 is missing there and is found one
    // step up. 8 is in neither, so the search passes the root and gives null.
    EXPECT_EQ(app.FindHandler(9), &OwnHandler);
    EXPECT_EQ(app.FindHandler(7), &BaseHandler);
    EXPECT_EQ(app.FindHandler(8), nullptr);
}

}  // namespace
}  // namespace morvane::test
