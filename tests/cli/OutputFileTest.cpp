// The files the command writes for print and drawer (--png, --trace): checked
// before any test runs, never written through a planted link, and a write
// that fails is reported with the path and the cause and fails the run.
#include <gtest/gtest.h>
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
#include "support/ScratchDirectory.h"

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

// The command started in `directory`, so relative names are short whatever
// the temporary place's path, which messages would cut.
ProgramRun MorvaneIn(const std::string& directory, const std::vector<std::string>& arguments) {
    return RunProgram("/bin/sh",
                      Join({"-c", "cd \"$0\" && exec \"$@\"", directory, kMorvane, "--library", kLibrary}, arguments));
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
    const test::CScratchDirectory scratch{"files"};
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
        {{"print", "--virtual", "--png", dir}, "bad --png: " + dir + " is a directory"},
        {{"print", "--virtual", "--png", dir + "/"}, "is a directory"},
        {{"print", "--virtual", "--png="}, "--png needs a file name"},
        {{"print", "--virtual", "--png", ""}, "--png needs a file name"},
        {{"print", "--virtual", "--png", "/proc/page.png"}, "bad --png: cannot create files in /proc"},
        {{"print", "--virtual", "--png", dir + "/no/such/dir/page.png"},
         "cannot create files in " + dir + "/no/such/dir"},
        {{"print", "--virtual", "--png", "/dev/full"}, "bad --png: /dev/full is not a regular file"},
        {{"print", "--virtual", "--virtual", "--png", dir + "/page.png"},
         "bad --png: " + dir + "/page-2.png is a directory"},
        {{"print", "--virtual", "--trace", dir}, "bad --trace: " + dir + " is a directory"},
        {{"drawer", "0", "--virtual", "--trace="}, "--trace needs a file name"},
        {{"drawer", "0", "--virtual", "--trace", "/dev/full"}, "bad --trace: /dev/full is not a regular file"},
        {{"print", "--virtual", "--trace", "/proc/print.trace"}, "bad --trace: cannot create files in /proc"},
    };
    // Root may write in a read-only directory; anyone else may not.
    if (geteuid() != 0)
        rows.push_back({{"print", "--virtual", "--trace", dir + "/readonly/t.log"}, "cannot create files in"});
    // "--png=" once fell back to the default name in the working directory,
    // so the runs start in an empty one of their own.
    const test::CScratchDirectory workingDirectory("cwd");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const ProgramRun run = MorvaneIn(workingDirectory.Path(), row.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
        EXPECT_NE(run.err.find(row.words), std::string::npos) << Describe(run);
    }
    EXPECT_TRUE(fs::is_empty(workingDirectory.Path()));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left.size(), 2u) << "something was made beside page-2.png and readonly";
}

// A name longer than the system takes is refused before the test; one as
// long as it takes is written, though its temporary name would be longer.
// The names are given in their directory, so the message, which cuts a
// long name, is the same whatever the length of TEST_TMPDIR.
TEST_F(OutputFiles, ANameIsCheckedForItsLength) {
    const std::string longest = std::string(251, 'p') + ".png";
    const std::string tooLong = std::string(252, 't') + ".png";
    for (const char* option : {"--png", "--trace"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = MorvaneIn(dir, {"print", "--virtual", option, tooLong});
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
        EXPECT_EQ(run.err, "morvane: bad " + std::string(option) + ": the name ./" + std::string(62, 't') +
                               "\u2026 is longer than this system takes\n")
            << Describe(run);
    }
    const ProgramRun run =
        MorvaneIn(dir, {"print", "--virtual", "--png", longest, "--trace", std::string(249, 'r') + ".trace"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    EXPECT_EQ(Contents(dir + "/" + longest).substr(0, 4), "\x89PNG");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    EXPECT_EQ(left.size(), 2u) << "a temporary file was left";
}

// Two names of one file, however each reaches it, and the fleet file the
// run read: a usage error before any test, with nothing written or lost.
TEST_F(OutputFiles, TwoNamesOfOneFileAreAUsageError) {
    fs::create_directory(dir + "/sub");
    fs::create_directory_symlink("sub", dir + "/alias");
    const std::string fleet = dir + "/fleet.txt";
    { std::ofstream(fleet) << "virtual\n"; }
    fs::create_symlink("fleet.txt", dir + "/fleet-link.txt");
    struct Row {
        std::vector<std::string> arguments;
        std::string words;
    };
    // Relative to the directory the runs start in.
    const Row rows[] = {
        {{"print", "--virtual", "--png", "same", "--trace", "same"},
         "morvane: --trace same and --png same are the same file: give each a name of its own"},
        {{"print", "--virtual", "--png", "sub/p.png", "--trace", "alias/p.png"},
         "morvane: --trace alias/p.png and --png sub/p.png are the same file"},
        {{"print", "--virtual", "--virtual=58mm", "--png", "p.png", "--trace", "sub/../p-2.png"},
         "morvane: --trace sub/../p-2.png and --png p-2.png are the same file"},
        {{"print", "--targets", "fleet.txt", "--trace", "fleet.txt"},
         "morvane: --trace fleet.txt is the same file as --targets fleet.txt: give it a name of its own"},
        {{"print", "--targets", "fleet-link.txt", "--png", "fleet.txt"},
         "morvane: --png fleet.txt is the same file as --targets fleet-link.txt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.back());
        const ProgramRun run = MorvaneIn(dir, row.arguments);
        EXPECT_EQ(run.exitCode, 2) << Describe(run);
        EXPECT_EQ(run.out, "") << Describe(run);
        EXPECT_EQ(run.err.rfind(row.words, 0), 0u) << Describe(run);
    }
    EXPECT_EQ(Contents(fleet), "virtual\n");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"alias", "fleet-link.txt", "fleet.txt", "sub"}));
    EXPECT_TRUE(fs::is_empty(dir + "/sub"));
}

// The command with its standard output sent to `where` by the shell.
ProgramRun MorvaneWithOutputTo(const std::string& where, const std::vector<std::string>& arguments) {
    return RunProgram("/bin/bash",
                      Join({"-c", "exec \"$@\" > " + where, "bash", kMorvane, "--library", kLibrary}, arguments));
}

// The page written whole: the signature, then the closing chunk at its end.
bool IsWholePng(const std::string& bytes) {
    static const std::string kEnd("IEND\xae\x42\x60\x82", 8);
    return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0 && bytes.size() > kEnd.size() &&
           bytes.compare(bytes.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// --png - sends the page, and only the page, to standard output; the
// command's lines go to standard error. A terminal, a second page or a
// standard output that cannot take it are told in words.
TEST_F(OutputFiles, ADashSendsThePageToStandardOutput) {
    const ProgramRun print = Morvane({"print", "--virtual", "--png", "-"});
    EXPECT_EQ(print.exitCode, 0) << print.err;
    EXPECT_TRUE(IsWholePng(print.out)) << print.out.size() << " bytes";
    EXPECT_EQ(print.err.rfind("PASS virtual:80mm (simulated): the printer took the page and reports no problem\n", 0),
              0u)
        << print.err;
    EXPECT_NE(print.err.find("\n  page written to standard output\n"), std::string::npos) << print.err;

    const ProgramRun json = Morvane({"print", "--virtual", "--png", "-", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_TRUE(IsWholePng(json.out));
    EXPECT_NE(json.err.find("\"png\":\"standard output\""), std::string::npos) << json.err;

    const std::string capture = dir + "/capture.bin";
    { std::ofstream(capture) << "Hello\n\x1dV"; }
    const ProgramRun render = Morvane({"render", capture, "--png", "-"});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_TRUE(IsWholePng(render.out));
    EXPECT_EQ(render.err, "page written to standard output\n");

    // Nothing named "-" is made.
    EXPECT_FALSE(fs::exists("-"));
    EXPECT_FALSE(fs::exists(dir + "/-"));

    std::string terminal;
    int slave = -1;
    const int master = OpenRawPty(&terminal, &slave);
    ASSERT_GE(master, 0);
    struct Row {
        std::string where;
        std::vector<std::string> arguments;
        int exitCode;
        std::string words;
    };
    const Row rows[] = {
        {terminal,
         {"print", "--virtual", "--png", "-"},
         2,
         "morvane: --png - writes the picture to standard output, which is a terminal: send it to a file or a program"},
        {terminal,
         {"render", capture, "--png", "-"},
         2,
         "morvane: --png - writes the picture to standard output, which is a terminal"},
        {"/dev/null",
         {"print", "--png", "-", "--virtual", "--virtual=58mm"},
         2,
         "morvane: --png - takes the page of one virtual printer, and 2 targets are virtual: give --png a file name"},
        // The page is the target's own output: its failure is the target's,
        // on the stream its result takes.
        {"/dev/full",
         {"print", "--virtual", "--png", "-"},
         1,
         "FAIL virtual:80mm (simulated): page not written: check that there is room where --png writes, and that you "
         "may write there\n  problem: writing standard output: No space left on device"},
        {"/dev/full",
         {"render", capture, "--png", "-"},
         1,
         "morvane: writing standard output: No space left on device"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where + " " + row.arguments[0]);
        const ProgramRun run = MorvaneWithOutputTo(row.where, row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << Describe(run);
        EXPECT_EQ(run.err.rfind(row.words, 0), 0u) << Describe(run);
    }
    close(master);
    close(slave);
}

// A link planted where the page or the trace goes is replaced, not written
// through, whether it points at a file or at nothing.
TEST_F(OutputFiles, AreNeverWrittenThroughALink) {
    const std::string victim = dir + "/victim";
    { std::ofstream(victim) << "keep me\n"; }
    for (const char* option : {"--png", "--trace"}) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(option) + (dangling ? " dangling" : " to a file"));
            const std::string planted = dir + "/planted";
            const std::string through = dir + "/made-through-link";
            fs::create_symlink(dangling ? through : victim, planted);
            std::vector<std::string> arguments{"print",           "--virtual", "--png",
                                               dir + "/page.png", "--trace",   dir + "/print.trace"};
            arguments[std::string(option) == "--png" ? 3 : 5] = planted;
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
    { std::ofstream(png) << "the earlier page\n"; }
    const ProgramRun page = MorvaneOnAFullDisk(2, {"print", "--virtual", "--png", png});
    EXPECT_EQ(Contents(png), "the earlier page\n");
    EXPECT_EQ(page.exitCode, 1) << Describe(page);
    EXPECT_EQ(page.out.rfind("FAIL virtual:80mm (simulated): page not written: check that there is room where --png "
                             "writes, and that you may write there\n"
                             "  problem: writing " +
                                 png,
                             0),
              0u)
        << Describe(page);
    EXPECT_NE(page.out.find("  library: 1 MORVANE_RESULT_SUCCESS"), std::string::npos) << Describe(page);
    // Every result goes to standard output; the error stream is the run's.
    EXPECT_EQ(page.err, "") << Describe(page);
    EXPECT_EQ(page.out.find("succeeded"), std::string::npos) << Describe(page);
    EXPECT_EQ(page.out.find("page written to"), std::string::npos) << Describe(page);

    const ProgramRun json = MorvaneOnAFullDisk(2, {"print", "--virtual", "--png", png, "--json"});
    EXPECT_EQ(json.exitCode, 1) << Describe(json);
    EXPECT_NE(json.out.find("\"success\":false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"pngError\":\"writing " + png), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("\"png\":"), std::string::npos) << json.out;

    // A page of about 9 KB fits where its trace of about 17 KB does not.
    const std::string trace = dir + "/print.trace";
    const ProgramRun traced = MorvaneOnAFullDisk(12, {"print", "--virtual", "--png", png, "--trace", trace});
    EXPECT_EQ(traced.exitCode, 1) << Describe(traced);
    EXPECT_EQ(traced.out.rfind("FAIL virtual:80mm (simulated): trace incomplete: check that the folder of --trace has "
                               "room\n"
                               "  problem: the trace is incomplete: writing " +
                                   trace + ": File too large",
                               0),
              0u)
        << Describe(traced);
    EXPECT_NE(traced.out.find("\n  page written to " + png + "\n"), std::string::npos) << Describe(traced);
    // Nothing but the files named is left, no temporary one.
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().filename() != "readonly" ? 1 : 0;
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace morvane::clitest
