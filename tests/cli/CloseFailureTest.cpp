// Files whose close fails, as on a network file system or a disk that fails
// its last write: a preloaded close() reports EIO for the file the row names
// once it has bytes in it. The command must not exit 0 over a file it could
// not finish, says which file and why, and leaves no part of a file written
// under a temporary name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/Subprocess.h"
#include "support/ScratchDirectory.h"

namespace morvane::clitest {
namespace {

namespace fs = std::filesystem;

TEST(CloseFailure, AFileThatDoesNotCloseFailsTheRun) {
#ifdef MORVANE_SANITIZED
    GTEST_SKIP() << "a sanitized command takes no preloaded library";
#endif
    const test::CScratchDirectory directory;
    const std::string at = directory.Path() + "/";
    const struct {
        std::vector<std::string> arguments;
        const char* file;
        const char* said;  // on standard output or standard error
        bool kept;         // the file stays with what it holds so far, said to be incomplete
    } rows[] = {
        {{"drawer", "0", "--virtual", "--trace", at + "trace.txt"},
         "trace.txt",
         "morvane: the trace is incomplete: writing "
         "%strace.txt: Input/output error",
         true},
        {{"print", "--virtual", "--png", at + "page.png"},
         "page.png",
         "problem: writing %spage.png: Input/output error",
         false},
        {{"status", "--virtual", "--output", at + "status.txt"},
         "status.txt",
         "morvane: writing %sstatus.txt: Input/output error",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<std::string> arguments = {"LD_PRELOAD=" MORVANE_FAIL_CLOSE_LIBRARY,
                                              std::string("MORVANE_TEST_FAIL_CLOSE=") + row.file, MORVANE_CLI_PROGRAM,
                                              "--library", MORVANE_CLI_LIBRARY};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        const ProgramRun run = RunProgram("/usr/bin/env", arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        std::string said = row.said;
        said.replace(said.find("%s"), 2, at);
        EXPECT_NE((run.out + run.err).find(said), std::string::npos) << run.out << run.err;
        EXPECT_EQ(fs::exists(at + row.file), row.kept);
        for (const fs::directory_entry& entry : fs::directory_iterator(directory.Path())) {
            EXPECT_EQ(entry.path().filename().string(), row.file) << "a temporary was left";
        }
        fs::remove(at + row.file);
    }
}

}  // namespace
}  // namespace morvane::clitest
