// Callbacks changing on other threads while pages report, many engines on
// many threads at once, and a callback that changes its own registration.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/Engine.h"
#include "support/ExpectedPage.h"
#include "support/FakePort.h"
#include "support/Seams.h"

namespace morvane::test {
namespace {

const LocalDateTime kMoment{2024, 3, 9, 7, 5, 3};
const std::vector<int32_t> kAllReports = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};

constexpr int kPairs = 4;
constexpr int kDataPerPair = 8;

// The user data of pair `pair`; each pair has several, so that its user data
// changes while its function stays the same.
struct PairData {
    // The index of the row this object sits in, set by SetUp; PairCallback compares it with its
    // own template argument.
    int pair;
    // Atomic because several engines can hold the same user data at once and report to it from
    // different printing threads.
    std::atomic<uint64_t> reports{0};
};

// Global, so the objects outlive every engine that may still hold a pointer to them, whichever
// callback was registered last.
std::array<std::array<PairData, kDataPerPair>, kPairs> pairData;
std::atomic<uint64_t> mismatches{0};
std::atomic<uint64_t> reportsSeen{0};

// Each instantiation is a separate function that knows its pair at compile time. If the engine
// ever combined the function of one registration with the user data of another, say
// PairCallback<1> with data of pair 2, the numbers would differ and the report would count as a
// mismatch.
template <int Pair>
void MORVANE_CALL PairCallback(int32_t percent, void* userData) {
    auto* data = static_cast<PairData*>(userData);
    if (data == nullptr || data->pair != Pair || percent < 0 || percent > 100) {
        mismatches.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Relaxed order is enough: these are plain tallies, and the test reads its totals only after
    // joining the threads, which makes every increment visible.
    data->reports.fetch_add(1, std::memory_order_relaxed);
    reportsSeen.fetch_add(1, std::memory_order_relaxed);
}

// Indexed by pair like pairData, so entry i must be PairCallback<i> and the list must grow
// together with kPairs.
constexpr ProgressCallback kPairCallbacks[kPairs] = {&PairCallback<0>, &PairCallback<1>, &PairCallback<2>,
                                                     &PairCallback<3>};

FakeProfile Profile(uint32_t code, uint32_t mode) {
    FakeProfile profile;
    profile.paperWidthCode = code;
    profile.widthMode = mode;
    return profile;
}

const FakeProfile kProfiles[] = {Profile(2, 0), Profile(2, 1), Profile(6, 0), Profile(6, 1), Profile(7, 0)};

class ThreadTest : public ::testing::Test {
protected:
    // The counters and pair data are globals shared by the tests of this fixture, so each test
    // starts by putting them back.
    void SetUp() override {
        for (int pair = 0; pair < kPairs; ++pair) {
            for (PairData& data : pairData[pair]) {
                data.pair = pair;
                data.reports = 0;
            }
        }
        mismatches = 0;
        reportsSeen = 0;
    }
    // A fixture member, so it is in place before a test starts its threads and goes away only
    // after the test body has joined them.
    CFixedTime time{kMoment};
};

// Four printing threads and three changers go through fixed phases: engines made, changers
// running, pages printed, changers stopped, engines destroyed. Each phase waits on an atomic
// counter or flag set by the one before, so registrations overlap the printing but never touch a
// handle before it exists or after its engine is gone.
TEST_F(ThreadTest, ReportsNeverSeeAnotherPairsUserData) {
    constexpr int kPrinters = 4;
    constexpr int kChangers = 3;
    constexpr int kPages = 100;
    // Each printing thread makes its engine on its own port; the changers
    // reach the engines through their handles.
    std::vector<MorvaneHandle> handles(kPrinters, nullptr);
    std::atomic<int> printersReady{0};
    std::atomic<int> changersRunning{0};
    std::atomic<int> printersDone{0};
    std::atomic<bool> changersStopped{false};
    std::atomic<int> failedPages{0};
    std::vector<std::thread> printers;
    for (int p = 0; p < kPrinters; ++p) {
        printers.emplace_back([&, p] {
            CFakePort port;
            port.Play(kProfiles[p % std::size(kProfiles)]);
            CEngine engine(port.Table());
            // Each thread writes only its own element, and before it counts itself ready. The
            // changers start after all four are counted, so they read the vector without a lock;
            // it must not be resized meanwhile.
            handles[p] = engine.Handle();
            printersReady.fetch_add(1);
            // Pages start once every changer is at work.
            while (changersRunning.load() < kChangers) std::this_thread::yield();
            for (int page = 0; page < kPages; ++page) {
                if (DeviceTestPrint(engine.Handle()) != 1) failedPages.fetch_add(1);
            }
            printersDone.fetch_add(1);
            // The engine lives until no changer uses it any more.
            while (!changersStopped.load()) std::this_thread::yield();
        });
    }
    while (printersReady.load() < kPrinters) std::this_thread::yield();

    std::vector<std::thread> changers;
    for (int c = 0; c < kChangers; ++c) {
        changers.emplace_back([&, c] {
            // Seeds 1, 2 and 3 give each changer its own repeatable sequence of choices; how the
            // threads interleave still varies from run to run.
            std::minstd_rand random(static_cast<unsigned>(c + 1));
            changersRunning.fetch_add(1);
            while (printersDone.load() < kPrinters) {
                const MorvaneHandle handle = handles[random() % kPrinters];
                const int pair = static_cast<int>(random() % kPairs);
                // About one change in five removes the callback, so pages also meet the switch
                // between having a callback and having none.
                if (random() % 5 == 0) {
                    EXPECT_EQ(UnregisterCallback(handle), 1);
                } else {
                    // The same pair picks the function and the row of user data, so every
                    // registration is consistent in itself; only the place within the row is drawn
                    // separately.
                    EXPECT_EQ(RegisterCallback(handle, kPairCallbacks[pair], &pairData[pair][random() % kDataPerPair]),
                              1);
                }
            }
        });
    }
    // The changers must be joined first. They leave once all printers are done, but the printers
    // then hold their engines until changersStopped is set, so joining the printers before the
    // store would wait forever.
    for (std::thread& changer : changers) changer.join();
    changersStopped.store(true);
    for (std::thread& printer : printers) printer.join();

    EXPECT_EQ(failedPages.load(), 0);
    EXPECT_EQ(mismatches.load(), 0u) << "a report saw a callback with another callback's user data";
    // Without any report the mismatch check above would pass while proving nothing.
    EXPECT_GT(reportsSeen.load(), 0u);
}

TEST_F(ThreadTest, ManyEnginesPrintWholePagesAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kPages = 6;
    std::vector<std::vector<Bytes>> expected;
    // Worked out before the threads start and only read afterwards, so they share it without a
    // lock.
    for (const FakeProfile& profile : kProfiles) expected.push_back(ExpectedPageWrites(profile, kMoment));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Eight threads share five profiles: threads 5, 6 and 7 print the same pages as 0, 1
            // and 2, so equal layouts run side by side as well as different ones.
            const size_t which = static_cast<size_t>(t) % std::size(kProfiles);
            for (int page = 0; page < kPages; ++page) {
                // A new port and engine for each page makes creation and destruction overlap with
                // printing on the other threads too.
                CFakePort port;
                port.Play(kProfiles[which]);
                CEngine engine(port.Table());
                CProgressLog log;
                RegisterCallback(engine.Handle(), &CProgressLog::Record, &log);
                // The order of the conditions matters: the log stays registered and the port stays
                // in use during DrawerTest, so reports and writes have to be compared with the
                // page's before the drawer adds its own.
                const bool good = DeviceTestPrint(engine.Handle()) == 1 && log.reports == kAllReports &&
                                  port.Writes() == expected[which] && DrawerTest(engine.Handle(), t % 2) == 1;
                if (!good) wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << "a page differed from its printer's";
}

// The reports of one engine, each with the thread it came on.
struct ThreadedLog {
    std::thread::id owner;
    std::vector<int32_t> reports;
    size_t foreign = 0;  // reports that came on another thread
};

// The log has no lock: each one belongs to a single engine's thread and is read by the test after
// the join.
void MORVANE_CALL RecordOnThread(int32_t percent, void* userData) {
    auto* log = static_cast<ThreadedLog*>(userData);
    if (std::this_thread::get_id() != log->owner) ++log->foreign;
    log->reports.push_back(percent);
}

// The library starts no thread: every engine reports on the thread that
// called it, in its own order, while the others print beside it.
TEST_F(ThreadTest, EnginesReportOnTheirCallersThreadInOrder) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    const std::vector<int32_t> kDrawerReports = {0, 100};
    std::atomic<int> ready{0};
    std::vector<ThreadedLog> pages(kThreads);
    std::vector<ThreadedLog> drawers(kThreads);
    std::vector<ThreadedLog> silent(kThreads);
    std::vector<std::array<int32_t, 3>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CFakePort port;
            port.Play(kProfiles[static_cast<size_t>(t) % std::size(kProfiles)]);
            CEngine engine(port.Table());
            // Taken inside the new thread, since that is the thread that will call the engine, and
            // before the first registration, so no report is compared with an unset owner.
            for (ThreadedLog* log : {&pages[t], &drawers[t], &silent[t]}) log->owner = std::this_thread::get_id();
            // Every engine starts once all are made, so their pages overlap.
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            // Page, drawer and silent page, in that order. A failure in any round writes 0 and no
            // later round sets it back.
            results[t] = {1, 1, 1};
            for (int round = 0; round < kRounds; ++round) {
                RegisterCallback(engine.Handle(), &RecordOnThread, &pages[t]);
                if (DeviceTestPrint(engine.Handle()) != 1) results[t][0] = 0;
                // The function stays the same and only the user data changes, so a stale pointer
                // would put the drawer's reports into the page log.
                RegisterCallback(engine.Handle(), &RecordOnThread, &drawers[t]);
                if (DrawerTest(engine.Handle(), round % 2) != 1) results[t][1] = 0;
                // Once unregistered, nothing reaches the last log.
                RegisterCallback(engine.Handle(), &RecordOnThread, &silent[t]);
                UnregisterCallback(engine.Handle());
                if (DeviceTestPrint(engine.Handle()) != 1) results[t][2] = 0;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Each log must hold all rounds in sequence: 4 x 11 = 44 page reports and 4 x 2 = 8 drawer
    // reports, so a lost, extra or misplaced report fails the comparison.
    std::vector<int32_t> pageReports;
    std::vector<int32_t> drawerReports;
    for (int round = 0; round < kRounds; ++round) {
        pageReports.insert(pageReports.end(), kAllReports.begin(), kAllReports.end());
        drawerReports.insert(drawerReports.end(), kDrawerReports.begin(), kDrawerReports.end());
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("engine " + std::to_string(t));
        EXPECT_EQ(results[t], (std::array<int32_t, 3>{1, 1, 1}));
        EXPECT_EQ(pages[t].reports, pageReports);
        EXPECT_EQ(drawers[t].reports, drawerReports);
        EXPECT_TRUE(silent[t].reports.empty());
        EXPECT_EQ(pages[t].foreign + drawers[t].foreign, 0u)
            << "a report came on a thread the engine was not called on";
    }
}

// Registers the second pair from inside the first pair's callback at 30 and
// removes it from inside its own callback at 60.
struct SelfChange {
    MorvaneHandle handle = nullptr;
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    int32_t registerResult = 0;
    int32_t unregisterResult = 0;
};
// Global because SecondCallback gets secondToken as its user data and has no other way to the
// handle and the logs.
SelfChange selfChange;
// Only its address counts: it differs from the first callback's user data, so a mixed-up pair
// shows.
int secondToken = 0;

void MORVANE_CALL SecondCallback(int32_t percent, void* userData) {
    EXPECT_EQ(userData, &secondToken);
    selfChange.second.push_back(percent);
    if (percent == 60) selfChange.unregisterResult = UnregisterCallback(selfChange.handle);
}

void MORVANE_CALL FirstCallback(int32_t percent, void* userData) {
    EXPECT_EQ(userData, &selfChange);
    selfChange.first.push_back(percent);
    if (percent == 30) selfChange.registerResult = RegisterCallback(selfChange.handle, &SecondCallback, &secondToken);
}

// A change made inside a callback takes effect from the next report. The report of 30 still goes
// to the first callback and 40 to the second; after the removal at 60 nobody hears 70 to 100, yet
// the page runs on and returns 1. The engine must therefore allow registration calls while it is
// reporting.
TEST_F(ThreadTest, CallbackChangesItsOwnRegistration) {
    CFakePort port;
    port.Play(kProfiles[2]);
    CEngine engine(port.Table());
    // Clears what an earlier run in the same process left, and must come before the handle is
    // stored, which it would wipe.
    selfChange = SelfChange{};
    selfChange.handle = engine.Handle();
    ASSERT_EQ(RegisterCallback(engine.Handle(), &FirstCallback, &selfChange), 1);
    ASSERT_EQ(DeviceTestPrint(engine.Handle()), 1);
    EXPECT_EQ(selfChange.registerResult, 1);
    EXPECT_EQ(selfChange.unregisterResult, 1);
    EXPECT_EQ(selfChange.first, (std::vector<int32_t>{0, 10, 20, 30}));
    EXPECT_EQ(selfChange.second, (std::vector<int32_t>{40, 50, 60}));
}

}  // namespace
}  // namespace morvane::test
