// status --format and --output through the command: the metrics of a run,
// and a results file that a reader (the node exporter's textfile collector)
// only ever finds whole, the last run's or this one's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Subprocess.h"
#include "cli/TestLinks.h"

namespace morvane::clitest {
namespace {

namespace fs = std::filesystem;

const std::string kMorvane = MORVANE_CLI_PROGRAM;
const std::string kLibrary = MORVANE_CLI_LIBRARY;

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

ProgramRun Morvane(const std::vector<std::string>& arguments) {
    return RunProgram(kMorvane, Join({"--library", kLibrary}, arguments));
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

// A loopback port nothing listens on: taken, then given back.
std::string RefusedAddress() {
    std::string address;
    close(ListenOnLoopback(&address));
    return address;
}

class StatusOutput : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/morvane-status-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

// The metrics of a run: the virtual printer with its cover open and a port
// that refuses, each with its labels; results go nowhere else.
TEST_F(StatusOutput, PrometheusFormatGivesEveryTargetsState) {
    const std::string refused = RefusedAddress();
    const ProgramRun run =
        Morvane({"status", "--virtual", "--fault", "cover-open", "--tcp", refused, "--format", "prometheus"});
    EXPECT_EQ(run.exitCode, 1) << Describe(run);
    const std::string printer = "{target=\"virtual:80mm\",transport=\"virtual\"}";
    const std::string gone = "{target=\"tcp:" + refused + "\",transport=\"tcp\"}";
    for (const std::string& line :
         {"morvane_printer_up" + printer + " 1\n", "morvane_printer_cover_open" + printer + " 1\n",
          "morvane_printer_online" + printer + " 0\n", "morvane_printer_up" + gone + " 0\n",
          std::string("morvane_status_failure{target=\"virtual:80mm\",transport=\"virtual\",cause=\"cover-open\"} 1\n"),
          "morvane_status_failure{target=\"tcp:" + refused + "\",transport=\"tcp\",cause=\"refused\"} 1\n",
          std::string("# TYPE morvane_printer_cover_open gauge\n")}) {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << Describe(run);
    }
    // Nothing is known of the refused printer's cover.
    EXPECT_EQ(run.out.find("morvane_printer_cover_open" + gone), std::string::npos) << Describe(run);
    EXPECT_EQ(run.out.find("verdict"), std::string::npos) << Describe(run);
    EXPECT_EQ(run.err.find("virtual:80mm"), std::string::npos) << Describe(run);
}

TEST_F(StatusOutput, UsageErrorsTestNothing) {
    fs::create_directory(dir + "/taken");
    Write(dir + "/fleet.txt", "virtual\n");
    const struct {
        std::vector<std::string> arguments;
        std::string words;
    } rows[] = {
        {{"status", "--json", "--format", "prometheus"},
         "--json and --format prometheus ask for two formats; give one"},
        {{"status", "--format", "text", "--json"}, "--json and --format text ask for two formats; give one"},
        {{"status", "--format", "xml"}, "bad --format xml: give text, json or prometheus"},
        {{"status", "--virtual", "--output", dir + "/taken"}, "bad --output: " + dir + "/taken is a directory"},
        {{"status", "--virtual", "--output", "/proc/morvane.prom"}, "bad --output: cannot create files in /proc"},
        {{"status", "--output="}, "--output needs a file name"},
        {{"print", "--format", "prometheus"}, "--format"},
        // The fleet it reads, or the trace it writes, would be lost.
        {{"status", "--targets", dir + "/fleet.txt", "--output", dir + "/fleet.txt"}, "--output"},
        {{"status", "--virtual", "--trace", dir + "/run.prom", "--output", dir + "/run.prom"}, "--output"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.words);
        const ProgramRun run = Morvane(row.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_NE(run.err.find(row.words), std::string::npos) << Describe(run);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"fleet.txt", "taken"}));
    EXPECT_EQ(Contents(dir + "/fleet.txt"), "virtual\n");
}

// In every format the file is put in place by a rename: a link to the old
// file keeps the old results, standard output stays empty, and nothing
// but the file is left.
TEST_F(StatusOutput, OutputReplacesTheFileWhole) {
    const struct {
        const char* format;
        std::string first;
    } rows[] = {
        {"text", "PASS virtual:80mm (simulated): "},
        {"json", "{\"index\":1,\"target\":\"virtual:80mm\""},
        {"prometheus", "# HELP morvane_printer_up "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.format);
        const std::string file = dir + "/morvane.prom";
        Write(file, "the last run's\n");
        fs::create_hard_link(file, dir + "/last");
        const ProgramRun run = Morvane({"status", "--virtual", "--format", row.format, "--output", file});
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Contents(file).rfind(row.first, 0), 0u) << Contents(file);
        EXPECT_EQ(Contents(dir + "/last"), "the last run's\n");
        EXPECT_EQ(Files(), (std::vector<std::string>{"last", "morvane.prom"}));
        fs::remove(dir + "/last");
    }
}

// A file that cannot be written whole fails the run with its path and
// cause, and the last run's file stays as it was.
TEST_F(StatusOutput, AFullDiskKeepsTheLastFile) {
    const std::string file = dir + "/morvane.prom";
    for (const char* format : {"prometheus", "json"}) {
        SCOPED_TRACE(format);
        Write(file, "the last run's\n");
        // Files of at most 1 KiB: every target's metrics take more.
        std::vector<std::string> arguments = {"-c",        "ulimit -f 1 && exec \"$@\"",
                                              "bash",      kMorvane,
                                              "--library", kLibrary,
                                              "status",    "--format",
                                              format,      "--output",
                                              file};
        for (int i = 0; i < 8; ++i) arguments.push_back("--virtual");
        const ProgramRun run = RunProgram("/bin/bash", arguments);
        EXPECT_EQ(run.exitCode, 1) << Describe(run);
        EXPECT_NE(run.err.find("writing " + file + ": File too large"), std::string::npos) << Describe(run);
        EXPECT_EQ(Contents(file), "the last run's\n");
        EXPECT_EQ(Files(), std::vector<std::string>{"morvane.prom"});
    }
}

// A run a signal stops has not read every printer: it leaves the last
// metrics in place, whose timestamps then age, rather than calling the
// printers it never reached down.
TEST_F(StatusOutput, AStoppedRunWritesNoMetrics) {
    const std::string file = dir + "/morvane.prom";
    Write(file, "the last run's\n");
    std::string address;
    const int silent = ListenOnLoopback(&address);
    const std::string trace = dir + "/status.trace";
    CBackgroundProgram run(kMorvane, {"--library", kLibrary, "status", "--tcp", address, "--timeout", "60", "--trace",
                                      trace, "--format", "prometheus", "--output", file});
    // The status request is on its way once the trace shows it sent.
    bool asked = false;
    for (int round = 0; round < 3000 && !asked; ++round) {
        asked = Contents(trace).find(" > ") != std::string::npos;
        if (!asked) usleep(20000);
    }
    ASSERT_TRUE(asked) << Contents(trace);
    EXPECT_EQ(run.Stop(SIGTERM), 143);
    EXPECT_EQ(Contents(file), "the last run's\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"morvane.prom", "status.trace"}));
    close(silent);
}

}  // namespace
}  // namespace morvane::clitest
