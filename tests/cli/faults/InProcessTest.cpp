// The command's runner in this process, on printers that go wrong: after
// each run every thread it started has ended and every descriptor it opened
// is closed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/TestLinks.h"
#include "cli/TestRunner.h"
#include "cli/faults/FaultRun.h"
#include "support/ScratchDirectory.h"

namespace morvane::clifaults {
namespace {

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

// The threads of this process that have not begun to exit. A thread just
// joined can stay listed for a moment while the kernel reaps it, longer on
// a loaded machine, but it is marked exiting before its join returns.
size_t LiveThreads() {
    constexpr unsigned long kExiting = 0x4;  // PF_EXITING in the flags of /proc/<pid>/stat
    DIR* listing = opendir("/proc/self/task");
    if (listing == nullptr) return 0;
    size_t count = 0;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream file(std::string("/proc/self/task/") + entry->d_name + "/stat");
        std::string stat;
        std::getline(file, stat);
        // After the command's name in brackets: state, ppid, pgrp, session,
        // tty, tpgid, flags.
        const size_t named = stat.rfind(')');
        if (named == std::string::npos) continue;  // gone while listed
        std::istringstream fields(stat.substr(named + 1));
        std::string skipped;
        for (int i = 0; i < 6; ++i) fields >> skipped;
        unsigned long flags = 0;
        if (fields >> flags && (flags & kExiting) == 0) ++count;
    }
    closedir(listing);
    return count;
}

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
    if (!library.Load(invocation.test.library, &error)) {
        ADD_FAILURE() << error;
        return -1;
    }
    return cli::RunTests(invocation, library);
}

TEST(CliFaultsInProcess, NoThreadOrDescriptorOutlivesAFailedRun) {
    // Whatever the first run sets up for good (the loader, stdio) is not counted.
    const test::CScratchDirectory dir("inprocess");
    ASSERT_EQ(RunInProcess({"print", "--virtual", "--quiet", "--png", dir / "warmup.png"}), 0);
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
        const size_t threads = LiveThreads();
        const size_t descriptors = EntriesOf("/proc/self/fd");
        {
            CFaultPrinter printer(KindOf(row.transport), row.plan);
            std::vector<std::string> arguments{"print", "--quiet", "--timeout", row.timeout};
            for (const std::string& argument : TargetArguments(row.transport, printer.Address())) {
                arguments.push_back(argument);
            }
            EXPECT_EQ(RunInProcess(arguments), 1);
        }
        EXPECT_EQ(LiveThreads(), threads);
        EXPECT_EQ(EntriesOf("/proc/self/fd"), descriptors);
    }
}

// Standard error on a terminal for the scope, so that the runner draws its
// progress display; what it draws is read and dropped so it never blocks.
class CTerminalStderr {
public:
    CTerminalStderr() {
        std::string name;
        int slave = -1;
        master = clitest::OpenRawPty(&name, &slave);
        saved = dup(STDERR_FILENO);
        dup2(slave, STDERR_FILENO);
        close(slave);
        drain = std::thread([this] {
            char sink[4096];
            for (;;) {
                pollfd waiter{master, POLLIN, 0};
                if (poll(&waiter, 1, 20000) <= 0 || read(master, sink, sizeof sink) <= 0) return;
            }
        });
    }
    ~CTerminalStderr() {
        dup2(saved, STDERR_FILENO);
        close(saved);
        // With the last slave closed the master reads end of file or EIO.
        drain.join();
        close(master);
    }
    CTerminalStderr(const CTerminalStderr&) = delete;
    CTerminalStderr& operator=(const CTerminalStderr&) = delete;

private:
    int master = -1;
    int saved = -1;
    std::thread drain;
};

// Many targets at once, each on its own thread, sharing the trace log and
// the progress display: virtual printers, TCP printers and ptys opened as
// serial ports and as devices. ThreadSanitizer runs this in CI.
TEST(CliFaultsInProcess, ManyTargetsAtOnceEachGetTheirWholePage) {
    const test::CScratchDirectory dir("inprocess");
    std::vector<std::unique_ptr<CFaultPrinter>> printers;
    std::vector<std::string> arguments{"print", "--timeout",     kNeverReached, "--trace", dir / "many.trace",
                                       "--png", dir / "many.png"};
    const Transport links[] = {Transport::kTcp,    Transport::kTcp,    Transport::kTcp,   Transport::kSerial,
                               Transport::kSerial, Transport::kDevice, Transport::kDevice};
    for (const Transport transport : links) {
        printers.push_back(std::make_unique<CFaultPrinter>(KindOf(transport), Plan(Fault::kNone)));
        for (const std::string& argument : TargetArguments(transport, printers.back()->Address())) {
            arguments.push_back(argument);
        }
    }
    for (const char* profile : {"--virtual", "--virtual=58mm", "--virtual=80mm-wide"}) arguments.push_back(profile);
    {
        CTerminalStderr terminal;
        ASSERT_EQ(RunInProcess(arguments), 0);
    }

    std::ifstream file(dir / "many.trace");
    std::stringstream trace;
    trace << file.rdbuf();
    for (size_t i = 0; i < printers.size(); ++i) {
        SCOPED_TRACE(printers[i]->Address());
        const LinkRecord record = printers[i]->Record();
        // The four settings queries, maker, serial twice: every query, and
        // the page after it; then the four status requests that confirm it.
        ASSERT_EQ(record.queryEnds.size(), 11u);
        EXPECT_GT(record.received.size(), record.queryEnds[6] + 1000);
        EXPECT_NE(trace.str().find(printers[i]->Address() + " > "), std::string::npos) << "no sent bytes in the trace";
    }
}

}  // namespace
}  // namespace morvane::clifaults
