/*
 * Checks the contract of the exported functions: how handles are created and released, how null
 * arguments are refused, and which callback receives progress. DrawerTest serves as the short
 * operation that makes a registration visible through its two reports. Port traffic is scripted
 * before the calls, in the order in which they will be made.
 */
#include <gtest/gtest.h>

#include "engine/CMorvaneApp.h"
#include "morvane/morvane.h"
#include "platform/Memory.h"
#include "support/Engine.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

// The third byte is the drawer number, which is all that differs between the two kicks.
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
    // Both engines write through one port, so one script covers them: drawer 1 from the second
    // engine comes first, then drawer 0 from the first.
    port.ExpectCheck().ExpectWrite(kKick1).ExpectCheck().ExpectWrite(kKick0);
    EXPECT_EQ(DrawerTest(second.Handle(), 1), 1);
    EXPECT_TRUE(log.reports.empty()) << "the second engine has no callback";
    EXPECT_EQ(DrawerTest(first.Handle(), 0), 1);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
    port.VerifyDone();
}

TEST(Exports, FinalizeNullsTheHandleAndIgnoresNull) {
    CFakePort port;
    Finalize(nullptr);
    MorvaneHandle handle = nullptr;
    Finalize(&handle);
    handle = Initialize(port.Table());
    ASSERT_NE(handle, nullptr);
    Finalize(&handle);
    EXPECT_EQ(handle, nullptr);
    // The handle was set to null by the previous call, which is what makes a repeated Finalize
    // harmless instead of a second release.
    Finalize(&handle);
    EXPECT_TRUE(port.Calls().empty()) << "creating and destroying an engine touches no port entry";
}

TEST(Exports, InitializeWithoutMemoryGivesNull) {
    CFakePort port;
    const int64_t live = LiveBlockCount();
    {
        CAllocationFault fault(1);
        EXPECT_EQ(Initialize(port.Table()), nullptr);
    }
    // A refused creation must give back whatever it had obtained before the allocation failed.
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
    // Had this registration been accepted, the DrawerTest below would run the lambda and fail the
    // test. The reports arriving in log show that the first callback is still the one in use.
    EXPECT_EQ(RegisterCallback(engine.Handle(), [](int32_t, void*) { FAIL(); }, nullptr), -9998);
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
    // Queues the traffic of two drawer kicks, one before and one after the callback is removed.
    port.ExpectCheck().ExpectWrite(kKick0).ExpectCheck().ExpectWrite(kKick0);
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    EXPECT_EQ(UnregisterCallback(engine.Handle()), 1);
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    EXPECT_TRUE(a.reports.empty());
    // Two kicks ran but only one pair of reports arrived, so removal silences the reports without
    // affecting the kick itself.
    EXPECT_EQ(b.reports, (std::vector<int32_t>{0, 100}));
    port.VerifyDone();
}

TEST(Exports, ApplicationObjectIsUpAndHandlesNothing) {
    EXPECT_TRUE(TheApp().Initialised());
    EXPECT_EQ(TheApp().AppName(), nullptr);
    EXPECT_EQ(CWinApp::Current(), &TheApp());
    EXPECT_EQ(TheApp().FindHandler(1), nullptr);
}

}  // namespace
}  // namespace morvane::test
