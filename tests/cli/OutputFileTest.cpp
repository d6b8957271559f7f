// The files the command writes for print and drawer (--png, --trace): checked
// before any test runs, never written through a planted link, and a write
// that fails is reported with the path and the cause and fails the run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/Subprocess.h"
#include "support/TempDirectory.h"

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

// The command with its files limited to `kilobytes` each: the full disk a
// test can make without privileges.
ProgramRun MorvaneOnAFullDisk(int kilobytes, const std::vector<std::string>& arguments) {
    return RunProgram("/bin/bash", Join({"-c", "ulimit -f " + std::to_string(kilobytes) + " && exec \"$@\"", "bash",
                                         kMorvane, "--library", kLibrary},
                                        arguments));
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

class OutputFiles : public ::testing::Test {
protected:
    const test::CTempDirectory scratch{"files"};
    const std::string dir = scratch.Path();
};

// A name the run could not write is a usage error before any test: no
// result, nothing sent to a printer, nothing left behind.
TEST_F(OutputFiles, AreCheckedBeforeTheTest) {
    fs::create_directory(dir + "/page-2.png");
    fs::create_directory(dir + "/readonly");
    fs::permissions(dir + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
    struct Row {
        std::vector<std::string> arguments;
        std::string words;
    };
    std::vector<Row> rows = {
        {{"print", "--png", dir}, "bad --png: " + dir + " is a directory"},
        {{"print", "--png", dir + "/"}, "is a directory"},
        {{"print", "--png="}, "--png needs a file name"},
        {{"print", "--png", ""}, "--png needs a file name"},
        {{"print", "--png", "/proc/page.png"}, "bad --png: cannot create files in /proc"},
        {{"print", "--png", dir + "/no/such/dir/page.png"}, "cannot create files in " + dir + "/no/such/dir"},
        {{"print", "--png", "/dev/full"}, "bad --png: /dev/full is not a regular file"},
        {{"print", "--virtual", "--virtual", "--png", dir + "/page.png"}, "bad --png: " + dir + "/page-2.png is a directory"},
        {{"print", "--trace", dir}, "bad --trace: " + dir + " is a directory"},
        {{"drawer", "0", "--trace="}, "--trace needs a file name"},
        {{"drawer", "0", "--trace", "/dev/full"}, "bad --trace: /dev/full is not a regular file"},
        {{"print", "--trace", "/proc/print.trace"}, "bad --trace: cannot create files in /proc"},
    };
    // Root may write in a read-only directory; anyone else may not.
    if (geteuid() != 0) rows.push_back({{"print", "--trace", dir + "/readonly/t.log"}, "cannot create files in"});
    // "--png=" once fell back to the default name in the working directory,
    // so the runs start in an empty one of their own.
    const test::CTempDirectory workingDirectory("cwd");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const ProgramRun run = RunProgram(
            "/bin/sh", Join({"-c", "cd \"$0\" && exec \"$@\"", workingDirectory.Path(), kMorvane, "--library", kLibrary},
                            row.arguments));
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
        EXPECT_NE(run.err.find(row.words), std::string::npos) << Describe(run);
    }
    EXPECT_TRUE(fs::is_empty(workingDirectory.Path()));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left.size(), 2u) << "something was made beside page-2.png and readonly";
}

// A link planted where the page or the trace goes is replaced, not written
// through, whether it points at a file or at nothing.
TEST_F(OutputFiles, AreNeverWrittenThroughALink) {
    const std::string victim = dir + "/victim";
    {
        std::ofstream(victim) << "keep me\n";
    }
    for (const char* option : {"--png", "--trace"}) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(option) + (dangling ? " dangling" : " to a file"));
            const std::string planted = dir + "/planted";
            const std::string through = dir + "/made-through-link";
            fs::create_symlink(dangling ? through : victim, planted);
            std::vector<std::string> arguments{"print", "--png", dir + "/page.png", "--trace", dir + "/print.trace"};
            arguments[std::string(option) == "--png" ? 2 : 4] = planted;
            const ProgramRun run = Morvane(arguments);
            EXPECT_EQ(run.exitCode, 0) << Describe(run);
            EXPECT_FALSE(fs::is_symlink(planted));
            EXPECT_EQ(Contents(planted).substr(0, 4), std::string(option) == "--png" ? "\x89PNG" : "# mo");
            EXPECT_EQ(Contents(victim), "keep me\n");
            EXPECT_FALSE(fs::exists(through));
            fs::remove(planted);
        }
    }
}

// A full disk: the result line and the exit status say the run failed, with
// the path and the cause, whether the page or the trace could not be kept.
TEST_F(OutputFiles, AFailedWriteFailsTheRunWithThePathAndTheCause) {
    // The page of an earlier run stays whole: a cut one never takes its place.
    const std::string png = dir + "/page.png";
    {
        std::ofstream(png) << "the earlier page\n";
    }
    const ProgramRun page = MorvaneOnAFullDisk(2, {"print", "--png", png});
    EXPECT_EQ(Contents(png), "the earlier page\n");
    EXPECT_EQ(page.exitCode, 1) << Describe(page);
    EXPECT_NE(page.out.find("virtual:80mm: failed: the test ran to its end (1 MORVANE_RESULT_SUCCESS) but the page "
                            "was not written: "),
              std::string::npos)
        << Describe(page);
    EXPECT_NE(page.out.find(png), std::string::npos) << Describe(page);
    EXPECT_EQ(page.out.find("succeeded"), std::string::npos) << Describe(page);
    EXPECT_EQ(page.out.find("page written to"), std::string::npos) << Describe(page);

    const ProgramRun json = MorvaneOnAFullDisk(2, {"print", "--png", png, "--json"});
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    EXPECT_NE(json.out.find("\"success\":false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"pngError\":\"writing " + png), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"png\":"), std::string::npos) << json.out;

    // A page of about 9 KB fits where its trace of about 17 KB does not.
    const std::string trace = dir + "/print.trace";
    const ProgramRun traced = MorvaneOnAFullDisk(12, {"print", "--png", png, "--trace", trace});
    EXPECT_EQ(traced.exitCode, 1) << Describe(traced);
    EXPECT_NE(traced.out.find("virtual:80mm: page written to " + png), std::string::npos) << Describe(traced);
    EXPECT_NE(traced.out.find("virtual:80mm: problem: the trace is incomplete: writing " + trace + ": File too large"),
              std::string::npos)
        << Describe(traced);
    EXPECT_NE(traced.out.find("virtual:80mm: verdict: fail"), std::string::npos) << Describe(traced);
    // Nothing but the files named is left, no temporary one.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().filename() != "readonly" ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace morvane::clitest
