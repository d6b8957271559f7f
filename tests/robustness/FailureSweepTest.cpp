// Failure sweeps over every printer layout: each port entry failing at each
// of its calls with each class of status, PortReady turning zero before each
// call, and each allocation failing. Every run must end with the exact code,
// make no port call after the failing one, report exactly what the good page
// reported before that point, and leave no block behind.
#include <gtest/gtest.h>

#include "platform/Memory.h"
#include "support/Engine.h"
#include "support/ExpectedPage.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

const LocalDateTime kMoment{2024, 3, 9, 7, 5, 3};
const std::vector<int32_t> kAllReports = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

struct LayoutCase {
    const char* name;
    uint32_t paperWidthCode;
    uint32_t widthMode;
    uint32_t fontAType;
    uint32_t fontBType;
};

// The five layouts: 58 and 80 mm in standard and reduced width, and the
// wide paper (whose width mode changes nothing).
const LayoutCase kLayouts[] = {
    {"58mm", 2, 0, 0x30, 0x31},         {"58mm-reduced", 2, 1, 0x31, 0x30}, {"80mm", 6, 0, 0x31, 0x31},
    {"80mm-reduced", 6, 1, 0x30, 0x30}, {"wide", 7, 0, 0x30, 0x31},
};

FakeProfile ProfileOf(const LayoutCase& layout) {
    FakeProfile profile;
    profile.paperWidthCode = layout.paperWidthCode;
    profile.widthMode = layout.widthMode;
    profile.fontAType = layout.fontAType;
    profile.fontBType = layout.fontBType;
    return profile;
}

// The engine's code for each failure status, written out here on its own.
struct StatusCase {
    uint32_t status;
    int32_t result;
};

const StatusCase kStatuses[] = {
    {MORVANE_PORT_UNUSABLE, -9999}, {MORVANE_PORT_FAILED_1, -60},  {MORVANE_PORT_FAILED_2, -60},
    {MORVANE_PORT_NO_DATA, -64},    {MORVANE_PORT_NO_MEMORY, -45}, {MORVANE_PORT_ERROR_5, -50},
    {MORVANE_PORT_ERROR_6, -50},    {MORVANE_PORT_BUSY, -50},      {MORVANE_PORT_ERROR_8, -50},
    {MORVANE_PORT_ERROR_9, -50},    {MORVANE_PORT_ERROR_A, -50},   {0x8000000Bu, -9999},
};

const PortEntry kEntries[] = {PortEntry::Check, PortEntry::Write, PortEntry::Read, PortEntry::Name};

// The two statuses one call may give without ending the page: a busy write
// is retried after a pause, and a read without data is read again.
bool Recovers(PortEntry entry, uint32_t status) {
    return (entry == PortEntry::Write && status == MORVANE_PORT_BUSY) ||
           (entry == PortEntry::Read && status == MORVANE_PORT_NO_DATA);
}

struct PageRun {
    int32_t result = 0;
    std::vector<PortCall> calls;
    std::vector<Bytes> writes;
    std::vector<int32_t> reports;
    std::vector<size_t> callsBefore;  // port calls made before each report
    std::vector<uint32_t> pauses;
    int64_t engineBlocks = 0;  // blocks held once the page ended, beyond the engine and its last reply
    int64_t leftBlocks = 0;
};

struct ReportSink {
    const CFakePort* port;
    PageRun* run;
    static void MORVANE_CALL Record(int32_t percent, void* userData) {
        auto* sink = static_cast<ReportSink*>(userData);
        sink->run->reports.push_back(percent);
        sink->run->callsBefore.push_back(sink->port->Calls().size());
    }
};

// One page on a played printer; `setUp` injects the fault and `allocation`,
// when not 0, is the allocation to fail.
template <typename SetUp>
PageRun RunPage(const FakeProfile& profile, SetUp&& setUp, uint64_t allocation = 0) {
    PageRun run;
    const int64_t live = LiveBlockCount();
    {
        CFixedTime time(kMoment);
        CPauseRecorder pauses;
        CFakePort port;
        port.Play(profile);
        CEngine engine(port.Table());
        ReportSink sink{&port, &run};
        RegisterCallback(engine.Handle(), &ReportSink::Record, &sink);
        setUp(port);
        {
            CAllocationFault fault(allocation);
            run.result = DeviceTestPrint(engine.Handle());
        }
        run.engineBlocks = LiveBlockCount() - live - 1 - (engine.Object().replyBuffer != nullptr ? 1 : 0);
        run.calls = port.Calls();
        run.writes = port.Writes();
        run.pauses = pauses.pauses;
    }
    run.leftBlocks = LiveBlockCount() - live;
    return run;
}

// The reports of the good page made before its call at `index` (0-based).
std::vector<int32_t> ReportsBeforeCall(const PageRun& good, size_t index) {
    std::vector<int32_t> reports;
    for (size_t i = 0; i < good.reports.size(); ++i) {
        if (good.callsBefore[i] <= index) reports.push_back(good.reports[i]);
    }
    return reports;
}

// The position of the k-th call (1-based) of `entry` in the good page.
size_t IndexOfCall(const PageRun& good, PortEntry entry, uint64_t k) {
    uint64_t seen = 0;
    for (size_t i = 0; i < good.calls.size(); ++i) {
        if (good.calls[i].entry == entry && ++seen == k) return i;
    }
    return good.calls.size();
}

PageRun GoodPage(const FakeProfile& profile) {
    PageRun good = RunPage(profile, [](CFakePort&) {});
    EXPECT_EQ(good.result, 1);
    EXPECT_EQ(good.reports, kAllReports);
    EXPECT_EQ(good.leftBlocks, 0);
    return good;
}

TEST(FailureSweep, EveryCallOfEveryEntryWithEveryStatus) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const FakeProfile profile = ProfileOf(layout);
        const PageRun good = GoodPage(profile);
        ASSERT_EQ(good.writes, ExpectedPageWrites(profile, kMoment));
        for (PortEntry entry : kEntries) {
            uint64_t calls = 0;
            for (const PortCall& call : good.calls) calls += call.entry == entry ? 1 : 0;
            ASSERT_GT(calls, 0u) << EntryName(entry);
            for (const StatusCase& status : kStatuses) {
                for (uint64_t k = 1; k <= calls; ++k) {
                    SCOPED_TRACE(::testing::Message()
                                 << EntryName(entry) << " call " << k << " status " << std::hex << status.status);
                    const PageRun run =
                        RunPage(profile, [&](CFakePort& port) { port.FailCall(entry, k, status.status); });
                    ASSERT_EQ(run.leftBlocks, 0);
                    if (Recovers(entry, status.status)) {
                        ASSERT_EQ(run.result, 1);
                        ASSERT_EQ(run.reports, kAllReports);
                        ASSERT_EQ(run.writes, good.writes);
                        ASSERT_EQ(run.pauses.size(), entry == PortEntry::Write ? 1u : 0u);
                        continue;
                    }
                    const size_t failing = IndexOfCall(good, entry, k);
                    ASSERT_EQ(run.result, status.result);
                    ASSERT_EQ(run.calls.size(), failing + 1) << "no port call after the failing one";
                    ASSERT_EQ(run.calls.back().entry, entry);
                    ASSERT_EQ(run.reports, ReportsBeforeCall(good, failing));
                    ASSERT_TRUE(run.pauses.empty());
                }
            }
        }
    }
}

TEST(FailureSweep, PortReadyTurningZeroBeforeEveryCall) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const FakeProfile profile = ProfileOf(layout);
        const PageRun good = GoodPage(profile);
        for (uint64_t n = 2; n <= good.calls.size(); ++n) {
            SCOPED_TRACE(n);
            const PageRun run = RunPage(profile, [&](CFakePort& port) { port.PortReadyOffBeforeCall(n); });
            ASSERT_EQ(run.result, -9999);
            ASSERT_EQ(run.calls.size(), n - 1) << "no call once PortReady is zero";
            ASSERT_EQ(run.reports, ReportsBeforeCall(good, n - 1));
            ASSERT_EQ(run.leftBlocks, 0);
        }
    }
}

TEST(FailureSweep, EveryAllocation) {
    for (const LayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const FakeProfile profile = ProfileOf(layout);
        const PageRun good = GoodPage(profile);
        uint64_t allocations = 0;
        {
            CFixedTime time(kMoment);
            CFakePort port;
            port.Play(profile);
            CEngine engine(port.Table());
            FailAllocation(0);
            ASSERT_EQ(DeviceTestPrint(engine.Handle()), 1);
            allocations = AllocationCount();
        }
        ASSERT_GT(allocations, 40u);
        for (uint64_t k = 1; k <= allocations; ++k) {
            SCOPED_TRACE(k);
            const PageRun run = RunPage(
                profile, [](CFakePort&) {}, k);
            ASSERT_EQ(run.result, -45);
            EXPECT_EQ(run.engineBlocks, 0) << "only the engine and its last reply stay allocated";
            ASSERT_EQ(run.leftBlocks, 0);
            ASSERT_LE(run.calls.size(), good.calls.size());
            ASSERT_LT(run.writes.size(), good.writes.size());
            // The page so far is the good one's, and so are its reports.
            for (size_t i = 0; i < run.writes.size(); ++i) ASSERT_EQ(run.writes[i], good.writes[i]);
            ASSERT_EQ(run.reports, ReportsBeforeCall(good, run.calls.size()));
        }
    }
}

TEST(FailureSweep, DrawerKickWithEveryStatus) {
    CPauseRecorder pauses;
    for (int32_t drawer : {0, 1}) {
        for (PortEntry entry : {PortEntry::Check, PortEntry::Write}) {
            for (const StatusCase& status : kStatuses) {
                SCOPED_TRACE(::testing::Message()
                             << "drawer " << drawer << " " << EntryName(entry) << " " << std::hex << status.status);
                const int64_t live = LiveBlockCount();
                std::vector<PortCall> calls;
                CProgressLog log;
                int32_t result = 0;
                {
                    CFakePort port;
                    port.Play(FakeProfile{});
                    port.FailCall(entry, 1, status.status);
                    CEngine engine(port.Table());
                    RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
                    result = DrawerTest(engine.Handle(), drawer);
                    calls = port.Calls();
                }
                EXPECT_EQ(LiveBlockCount(), live);
                EXPECT_EQ(log.reports, (std::vector<int32_t>{0, 100}));
                if (Recovers(entry, status.status)) {
                    EXPECT_EQ(result, 1);
                    EXPECT_EQ(calls.size(), 3u) << "check, the busy write, its retry";
                } else {
                    EXPECT_EQ(result, status.result);
                    EXPECT_EQ(calls.size(), entry == PortEntry::Check ? 1u : 2u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvane::test
