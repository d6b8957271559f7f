// --history: the command's results kept where the window reads them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/Subprocess.h"
#include "history/CRunHistory.h"
#include "support/ScratchDirectory.h"

namespace morvane::clitest {
namespace {

// Runs the command with the user's state directory in the test's own.
class HistoryOptionTest : public ::testing::Test {
protected:
    // An unset variable and an empty one are both saved as an empty string, and the destructor
    // restores either as unset. The copy has to be taken before setenv below, which may invalidate
    // what getenv returned.
    HistoryOptionTest() : saved(std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "") {
        setenv("XDG_STATE_HOME", scratch.Path().c_str(), 1);
    }
    // The body runs before the members are destroyed, so the variable stops naming the scratch
    // directory before scratch goes.
    ~HistoryOptionTest() override {
        saved.empty() ? unsetenv("XDG_STATE_HOME") : setenv("XDG_STATE_HOME", saved.c_str(), 1);
    }
    // Puts the library option ahead of the command word, so a test gives only the command and its
    // options. The child process inherits the state directory set by the constructor.
    ProgramRun Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--library", MORVANE_CLI_LIBRARY});
        return RunProgram(MORVANE_CLI_PROGRAM, arguments);
    }
    std::string Database() const { return scratch.Path() + "/morvane/history.sqlite3"; }

    morvane::test::CScratchDirectory scratch;
    std::string saved;
};

TEST_F(HistoryOptionTest, EachResultIsKeptWithItsPicture) {
    const std::string page = scratch.Path() + "/page.png";
    const ProgramRun printed = Run({"print", "--virtual", "--history", "--png", page});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    // This run must end with status 1 and still be recorded: a failed test is a result like any
    // other.
    const ProgramRun covered = Run({"status", "--virtual", "--fault", "cover-open", "--history"});
    EXPECT_EQ(covered.exitCode, 1) << covered.err;
    history::CRunHistory history;
    std::string error;
    ASSERT_TRUE(history.Open(Database(), &error)) << error;
    const std::vector<history::RunRecord> runs = history.Newest({}, 0, 10);
    // The records come newest first, so runs[0] is the status run made second and runs[1] is the
    // print run.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].test, "status");
    EXPECT_EQ(runs[0].verdict, "fail");
    EXPECT_FALSE(runs[0].problem.empty());
    EXPECT_FALSE(runs[0].hasPicture);
    EXPECT_EQ(runs[1].printer, "virtual:80mm");
    EXPECT_EQ(runs[1].verdict, "pass");
    ASSERT_TRUE(runs[1].hasPicture);
    // Only the sizes are compared, not the bytes. The assertion on hasPicture ends the test before
    // Picture's result would be dereferenced without one.
    EXPECT_EQ(history.Picture(runs[1].id)->size(), size_t([&page] {
                  struct stat there {};
                  stat(page.c_str(), &there);
                  return there.st_size;
              }()));
}

// A page sent to standard output is no file to read back: the result is
// kept without a picture, whatever file bears that name.
TEST_F(HistoryOptionTest, APageOnStandardOutputIsKeptWithoutItsPicture) {
    // The decoy bears the words the command reports as the page's place. Were they taken for a
    // relative path, this file would be found and kept as the picture.
    std::FILE* decoy = std::fopen((scratch.Path() + "/standard output").c_str(), "w");
    ASSERT_NE(decoy, nullptr);
    std::fputs("not the page", decoy);
    std::fclose(decoy);
    // The scratch path is bash's $0 and the program with its arguments is $@. The cd makes the
    // decoy reachable by its bare name, and exec leaves the command's own exit status as the
    // result.
    const ProgramRun printed =
        RunProgram("/bin/bash", {"-c", "cd \"$0\" && exec \"$@\"", scratch.Path(), MORVANE_CLI_PROGRAM, "--library",
                                 MORVANE_CLI_LIBRARY, "print", "--virtual", "--history", "--png", "-"});
    ASSERT_EQ(printed.exitCode, 0) << printed.err;
    EXPECT_EQ(printed.out.rfind("\x89PNG", 0), 0u);
    EXPECT_NE(printed.err.find("page written to standard output"), std::string::npos) << printed.err;
    history::CRunHistory history;
    std::string error;
    ASSERT_TRUE(history.Open(Database(), &error)) << error;
    const std::vector<history::RunRecord> runs = history.Newest({}, 0, 10);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].verdict, "pass");
    EXPECT_FALSE(runs[0].hasPicture);
}

TEST_F(HistoryOptionTest, NothingIsKeptWithoutIt) {
    ASSERT_EQ(Run({"status", "--virtual"}).exitCode, 0);
    struct stat there {};
    // A nonzero stat means that the database file was not even created.
    EXPECT_NE(stat(Database().c_str(), &there), 0);
}

TEST_F(HistoryOptionTest, AHistoryThatCannotBeKeptIsAUsageErrorBeforeAnyTest) {
    // The state directory's place is taken by a file.
    const std::string taken = scratch.Path() + "/taken";
    std::FILE* file = std::fopen(taken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // Replaces the value the constructor set; the destructor still restores the one from before
    // the test.
    setenv("XDG_STATE_HOME", taken.c_str(), 1);
    const ProgramRun run = Run({"print", "--virtual", "--history", "--png", scratch.Path() + "/page.png"});
    EXPECT_EQ(run.exitCode, 2);
    // A directory cannot be made beneath a regular file whoever runs the test, so the failure does
    // not depend on permissions.
    EXPECT_NE(run.err.find("morvane: bad --history: cannot make " + taken + "/morvane"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace morvane::clitest
