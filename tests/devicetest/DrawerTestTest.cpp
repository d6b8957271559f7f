/*
 * Drives DrawerTest over a scripted port and checks the bytes sent, the result and the progress
 * reports. The port comes first because the engine is created on its table, and the expected port
 * traffic is queued before the call that causes it.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Memory.h"
#include "support/Engine.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

struct DrawerCase {
    int32_t drawer;
    const char* bytes;  // the one write, or null: nothing written
    int32_t result;
    std::vector<int32_t> reports;
};

TEST(DrawerTest, KicksTheNamedConnectorOnly) {
    // The low byte of 256 is 0, so an engine that narrowed the number before its range check would
    // kick drawer 0 here.
    const DrawerCase cases[] = {
        {0, "1B 70 00 64 64", 1, {0, 100}}, {1, "1B 70 01 64 64", 1, {0, 100}}, {2, nullptr, -9995, {}},
        {-1, nullptr, -9995, {}},           {256, nullptr, -9995, {}},
    };
    for (const DrawerCase& c : cases) {
        SCOPED_TRACE(c.drawer);
        CFakePort port;
        CEngine engine(port.Table());
        CProgressLog log;
        RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
        // Refused drawers queue no traffic and expect no reports, so the range check has to come
        // before the opening report of 0.
        if (c.bytes != nullptr) port.ExpectCheck().ExpectWrite(FromHex(c.bytes));
        EXPECT_EQ(DrawerTest(engine.Handle(), c.drawer), c.result);
        EXPECT_EQ(log.reports, c.reports);
        port.VerifyDone();
    }
}

TEST(DrawerTest, FailedSendStillReportsBoth) {
    CFakePort port;
    CEngine engine(port.Table());
    CProgressLog log;
    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
    port.ExpectCheck().ExpectWrite({}, MORVANE_PORT_FAILED_2, 0);
    EXPECT_EQ(DrawerTest(engine.Handle(), 1), -60);
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
    port.VerifyDone();
}

TEST(DrawerTest, NoMemoryAfterTheFirstReport) {
    CFakePort port;
    CEngine engine(port.Table());
    CProgressLog log;
    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
    const int64_t live = LiveBlockCount();
    {
        // The braces end the fault before the checks below run.
        CAllocationFault fault(1);
        EXPECT_EQ(DrawerTest(engine.Handle(), 0), -45);
    }
    EXPECT_EQ(log.reports, (std::vector<int32_t>{0}));
    EXPECT_TRUE(port.Calls().empty());
    EXPECT_EQ(LiveBlockCount(), live);
}

TEST(DrawerTest, RealBusyPauseIsHalfASecond) {
    // The one test that lets the engine sleep: the port is busy once.
    CFakePort port;
    CEngine engine(port.Table());
    // One check covers both writes: after the busy answer the same kick is sent without asking for
    // the port's state again.
    port.ExpectCheck().ExpectWrite({}, MORVANE_PORT_BUSY, 0).ExpectWrite(FromHex("1B 70 00 64 64"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DrawerTest(engine.Handle(), 0), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(500)) << "the pause before the second write";
    port.VerifyDone();
}

}  // namespace
}  // namespace morvane::test
