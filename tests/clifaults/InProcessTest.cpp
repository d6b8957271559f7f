// The command's runner in this process, on printers that go wrong: after
// each run every thread it started has ended and every descriptor it opened
// is closed.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/TestRunner.h"
#include "clifaults/FaultRun.h"

namespace morvane::clifaults {
namespace {

// The count takes in the descriptor that opendir itself holds when the directory is /proc/self/fd.
// It is there in the reading before a run and in the one after, so it cancels out. Names that
// start with a dot are skipped, and a directory that cannot be opened counts as 0.
size_t EntriesOf(const char* directory) {
    DIR* listing = opendir(directory);
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(listing);
    return count;
}

// Parses and loads before running, and gives -1 if either step fails, so a broken setup cannot
// pass for the 0 or 1 that the test expects from RunTests. The library is a local that outlives
// the run and is destroyed on return, before the caller counts again.
int RunInProcess(const std::vector<std::string>& arguments) {
    cli::Invocation invocation;
    std::string error;
    std::vector<std::string> all{"--library", kLibrary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    if (!cli::ParseCommandLine(all, &invocation, &error)) {
        ADD_FAILURE() << error;
        return -1;
    }
    cli::CEngineLibrary library;
    if (!library.Load(invocation.library, &error)) {
        ADD_FAILURE() << error;
        return -1;
    }
    return cli::RunTests(invocation, library);
}

TEST(CliFaultsInProcess, NoThreadOrDescriptorOutlivesAFailedRun) {
    // Whatever the first run sets up for good (the loader, stdio) is not counted.
    ASSERT_EQ(RunInProcess({"print", "--quiet", "--png", testing::TempDir() + "/clifaults-warmup.png"}), 0);
    struct Row {
        const char* label;
        Transport transport;
        FaultPlan plan;
        const char* timeout;
    };
    const Row rows[] = {
        {"silent tcp printer", Transport::kTcp, Plan(Fault::kSilent), kWaitedOut},
        {"silent serial printer", Transport::kSerial, Plan(Fault::kSilent), kWaitedOut},
        {"garbage over tcp", Transport::kTcp, Plan(Fault::kGarbage), kNeverReached},
        {"half a reply on a device", Transport::kDevice, Plan(Fault::kHalfReply, 2), kNeverReached},
        {"tcp dropped mid-query", Transport::kTcp, Plan(Fault::kCloseAt, 10), kNeverReached},
        {"serial dropped mid-query", Transport::kSerial, Plan(Fault::kCloseAt, 10), kNeverReached},
        {"serial never drains", Transport::kSerial, Plan(Fault::kStalled), kWaitedOut},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Both counts are taken before the printer exists, so its own threads and descriptors must
        // be gone afterwards too.
        const size_t threads = EntriesOf("/proc/self/task");
        const size_t descriptors = EntriesOf("/proc/self/fd");
        {
            // The inner block destroys the printer before the second count; without it whatever
            // the printer still held would show up as a leak of the run.
            CFaultPrinter printer(KindOf(row.transport), row.plan);
            std::vector<std::string> arguments{"print", "--quiet", "--timeout", row.timeout};
            for (const std::string& argument : TargetArguments(row.transport, printer.Address())) {
                arguments.push_back(argument);
            }
            EXPECT_EQ(RunInProcess(arguments), 1);
        }
        EXPECT_EQ(EntriesOf("/proc/self/task"), threads);
        EXPECT_EQ(EntriesOf("/proc/self/fd"), descriptors);
    }
}

}  // namespace
}  // namespace morvane::clifaults
