// The morvane command over a fleet: every target reported once whatever the
// limits, a worker that cannot start costing only its target, and a fleet
// split into shards by GNU parallel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/MiniJson.h"
#include "cli/Platform.h"
#include "cli/Subprocess.h"
#include "cli/TestRunner.h"
#include "cli/WorkerPool.h"
#include "support/ScratchDirectory.h"
#include "support/fleet/CFleetPrinter.h"

namespace morvane::clitest {
namespace {

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

// A targets file naming every printer of the fleet, a comment first, so that
// printer i stands on line i + 2.
std::string WriteFleetFile(const test::CScratchDirectory& dir, const std::vector<std::string>& addresses) {
    const std::string path = dir / "fleet.txt";
    std::ofstream file(path);
    file << "# the fleet\n";
    for (const std::string& address : addresses) file << "tcp:" << address << "\n";
    return path;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Checks that each printer of the fleet has exactly one successful JSON line;
// with `byLine`, its index is its line in the targets file.
void ExpectEachReportedOnce(const std::string& out, const std::vector<std::string>& addresses, bool byLine) {
    std::map<std::string, size_t> lineOf;
    for (size_t i = 0; i < addresses.size(); ++i) lineOf["tcp:" + addresses[i]] = i + 2;
    std::map<std::string, int> reports;
    size_t failures = 0;
    for (const std::string& line : Lines(out)) {
        JsonValue object;
        ASSERT_TRUE(ParseJson(line, &object)) << line;
        const JsonValue* target = object.Find("target");
        const JsonValue* index = object.Find("index");
        const JsonValue* success = object.Find("success");
        ASSERT_TRUE(target != nullptr && index != nullptr && success != nullptr) << line;
        ASSERT_EQ(lineOf.count(target->text), 1u) << "not a printer of the fleet: " << line;
        ++reports[target->text];
        if (byLine) {
            EXPECT_EQ(index->number, static_cast<double>(lineOf[target->text])) << line;
        }
        if (!success->boolean && ++failures <= 5) ADD_FAILURE() << line;
    }
    EXPECT_EQ(reports.size(), addresses.size());
    for (const auto& [target, count] : reports) EXPECT_EQ(count, 1) << target;
}

// Thousands of printers, 64 at a time, in 80 descriptors (the jobs and 16)
// and, but for sanitizer builds that reserve terabytes for their shadow, a
// gigabyte of address space: every one tested, each reported once. The
// printers answer at once; the long reply timeout only keeps a loaded
// machine from failing a healthy one. Each closed connection waits out its
// TIME-WAIT on a port of the range every loopback user draws from, so the
// fleet is no larger than what it proves needs.
TEST(MorvaneFleet, ThousandsOfPrintersUnderTightLimitsEachReportedOnce) {
    constexpr size_t kPrinters = 2000;
    test::CFleetPrinter fleet(kPrinters);
    const test::CScratchDirectory dir("fleet");
    const std::string file = WriteFleetFile(dir, fleet.Addresses());
    const std::string limits = MORVANE_SANITIZED ? "ulimit -n 80" : "ulimit -n 80 && ulimit -v 1048576";
    const ProgramRun run =
        RunProgram("/bin/sh",
                   {"-c", limits + " && exec \"$0\" \"$@\"", kMorvane, "--library", kLibrary, "print", "--targets",
                    file, "--json", "--jobs", "64", "--quiet", "--timeout", "30"},
                   200);
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    ExpectEachReportedOnce(run.out, fleet.Addresses(), true);
}

// Under a low soft limit on open files the run raises it towards the hard
// one; where the hard one is low too, it tests as many printers at once as
// the limit leaves room for and says so once. Every printer is tested: none
// fails for a descriptor this machine ran short of, and a target that did
// would carry the run's own cause, never the printer's.
TEST(MorvaneFleet, ALowDescriptorLimitCapsTheJobsNotThePrinters) {
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    constexpr size_t kPrinters = 300;
    test::CFleetPrinter fleet(kPrinters);
    const test::CScratchDirectory dir("fleet");
    const std::string file = WriteFleetFile(dir, fleet.Addresses());
    struct Row {
        const char* label;
        const char* limits;  // soft:hard
        std::string said;
    };
    const Row rows[] = {
        {"a soft limit below a high hard one", "--nofile=40:4096", ""},
        {"both low", "--nofile=40:40",
         "morvane: testing 24 targets at a time, not 200: this process may open 40 files (ulimit -n raises it)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const ProgramRun run = RunProgram("/usr/bin/prlimit",
                                          {row.limits, kMorvane, "--library", kLibrary, "status", "--targets", file,
                                           "--json", "--jobs", "200", "--timeout", "30"},
                                          200);
        EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
        // The summary of the run follows the message on the error stream.
        EXPECT_EQ(run.err.substr(0, run.err.find("300 printers: ")), row.said);
        size_t lines = 0;
        for (const std::string& line : Lines(run.out)) {
            ++lines;
            JsonValue object;
            ASSERT_TRUE(ParseJson(line, &object)) << line;
            const JsonValue* causes = object.Find("causes");
            ASSERT_NE(causes, nullptr) << line;
            const bool passed = object.Find("verdict")->text == "pass";
            const bool runsOwn = causes->items.size() == 1 && causes->items[0].text == "local-resource";
            EXPECT_TRUE(passed || runsOwn) << line;
        }
        EXPECT_EQ(lines, kPrinters);
    }
}

// The runner in this process, with thread starts that fail as a row says.
// Each worker started waits at a gate until the pool is done starting:
// let go at once, the first workers could take every target before a
// later start is tried or before the pool takes the target of a start
// that failed, and the row would test nothing.
struct StartGate {
    int failAt = 0;   // this start fails (1: the first), -1: every start
    int workers = 0;  // the pool's size
    int starts = 0;
    int started = 0;
    bool open = false;
    std::string output;  // what the run wrote to its standard output
    std::mutex mutex;
    std::condition_variable opened;

    void Open() {
        open = true;
        opened.notify_all();
    }
};
StartGate gate;

struct HeldWorker {
    void* (*body)(void*);
    void* argument;
};

void* WaitAtTheGate(void* argument) {
    const HeldWorker held = *static_cast<HeldWorker*>(argument);
    delete static_cast<HeldWorker*>(argument);
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        // Bounded: a pool that stops starting too soon fails its row on the
        // count of starts instead of hanging on workers that never run.
        gate.opened.wait_for(lock, std::chrono::seconds(30), [] { return gate.open; });
    }
    return held.body(held.argument);
}

int FailingStart(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    ++gate.starts;
    if (gate.failAt < 0 || gate.starts == gate.failAt) return EAGAIN;
    auto* held = new HeldWorker{body, argument};
    const int status = pthread_create(thread, attributes, &WaitAtTheGate, held);
    if (status != 0) {
        delete held;
        return status;
    }
    // With all its workers running the pool starts no more.
    if (++gate.started == gate.workers) gate.Open();
    return 0;
}

// The run's standard output. A start that fails beside a running worker
// is the pool's last; once the target it cost is reported, the pool has
// taken that target and the workers may go.
ssize_t KeepOutput(void*, const char* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.output.append(bytes, size);
    if (gate.started > 0 && gate.output.find("no worker thread could be started") != std::string::npos) gate.Open();
    return static_cast<ssize_t>(size);
}

TEST(MorvaneFleet, ATargetWhoseWorkerCannotStartFailsAlone) {
    struct Row {
        const char* label;
        int failAt;
        size_t targets;
        size_t failed;
        int starts;  // the workers are reused, never one a target
    };
    const Row rows[] = {
        {"the first start fails", 1, 40, 1, 5},
        {"a later start fails", 3, 40, 1, 3},
        {"no start succeeds", -1, 6, 6, 6},
    };
    constexpr int kJobs = 4;
    cli::CEngineLibrary library;
    std::string error;
    ASSERT_TRUE(library.Load(kLibrary, &error)) << error;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::string> arguments{"drawer", "0",      "--drawer-wait",      "0",
                                           "--json", "--jobs", std::to_string(kJobs)};
        for (size_t i = 0; i < row.targets; ++i) arguments.push_back("--virtual");
        cli::Invocation invocation;
        ASSERT_TRUE(cli::ParseCommandLine(arguments, &invocation, &error)) << error;
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            gate.failAt = row.failAt;
            gate.workers = kJobs;
            gate.starts = 0;
            gate.started = 0;
            gate.open = false;
            gate.output.clear();
        }
        std::FILE* out = fopencookie(
            nullptr, "w",
            cookie_io_functions_t{.read = nullptr, .write = &KeepOutput, .seek = nullptr, .close = nullptr});
        std::FILE* errors = std::tmpfile();
        ASSERT_TRUE(out != nullptr && errors != nullptr);
        const cli::ThreadStarter old = cli::SetThreadStarter(&FailingStart);
        const int status = cli::RunTests(invocation, library, out, errors);
        cli::SetThreadStarter(old);
        std::fclose(out);
        std::fclose(errors);
        EXPECT_EQ(status, 1);
        std::lock_guard<std::mutex> lock(gate.mutex);
        EXPECT_EQ(gate.starts, row.starts);
        const std::vector<std::string> lines = Lines(gate.output);
        EXPECT_EQ(lines.size(), row.targets);
        size_t failed = 0;
        std::map<double, int> indexes;
        for (const std::string& line : lines) {
            JsonValue object;
            ASSERT_TRUE(ParseJson(line, &object)) << line;
            ++indexes[object.Find("index")->number];
            if (object.Find("success")->boolean) continue;
            ++failed;
            ASSERT_NE(object.Find("error"), nullptr) << line;
            EXPECT_NE(object.Find("error")->text.find("no worker thread could be started"), std::string::npos) << line;
        }
        EXPECT_EQ(failed, row.failed);
        EXPECT_EQ(indexes.size(), row.targets) << "each target reported once";
    }
}

// Room made for a run's descriptors holds none of them: the next one opened
// takes the lowest free number as before, whatever count was asked for,
// past the limit too.
TEST(MorvaneFleet, RoomForTheWorkersDescriptorsKeepsNoneOpen) {
    const int before = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(before, 0);
    close(before);
    for (const size_t count : {size_t{0}, size_t{1}, size_t{1016}, static_cast<size_t>(-1)}) {
        SCOPED_TRACE(count);
        cli::platform::ReserveDescriptors(count);
        const int after = open("/dev/null", O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(after, before);
        if (after >= 0) close(after);
    }
}

// A fleet split into four shards that GNU parallel runs at once, each a
// morvane reading its part of the file on standard input.
TEST(MorvaneFleet, ShardsOverGnuParallelReportEachTargetOnce) {
    if (access("/usr/bin/parallel", X_OK) != 0) {
        // CI installs it: there a missing runner is a failure, not a skip.
        if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") {
            FAIL() << "GNU parallel is not installed: apt-get install parallel (scripts/setup.sh installs it)";
        }
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    }
    constexpr size_t kPrinters = 400;
    test::CFleetPrinter fleet(kPrinters);
    const test::CScratchDirectory dir("shards");
    const std::string file = WriteFleetFile(dir, fleet.Addresses());
    const std::string jobLog = dir / "jobs.log";
    const ProgramRun run = RunProgram(
        "/bin/sh",
        // The file's 401 lines (a comment, then the printers) in four parts.
        {"-c",
         "exec parallel --will-cite --pipe -N 101 -j 4 --joblog \"$0\" \"$1\" --library \"$2\" print --targets - "
         "--json --jobs 16 --timeout 30 < \"$3\"",
         jobLog, kMorvane, kLibrary, file},
        200);
    EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 2000);
    ExpectEachReportedOnce(run.out, fleet.Addresses(), false);
    std::ifstream log(jobLog);
    std::string header;
    std::getline(log, header);
    size_t shards = 0;
    for (std::string line; std::getline(log, line);) ++shards;
    EXPECT_EQ(shards, 4u);
}

}  // namespace
}  // namespace morvane::clitest
