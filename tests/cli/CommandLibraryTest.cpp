// Which library the command loads, and what it says when it cannot.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CTarget.h"
#include "cli/CommandRun.h"
#include "cli/InProcess.h"
#include "cli/MachineSurvey.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "morvane/morvane.h"
#include "support/ScratchDirectory.h"

#include "port/CScriptedUsb.h"
#include "port/PortBackend.h"
#include "port/StopRequest.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::clitest {
namespace {

TEST(MorvaneCommand, LibraryProblemsAreNamed) {
    // The path is given outright, so the load itself fails, and the message must name the option
    // that chose it.
    const ProgramRun missing = RunProgram(kMorvane, {"--library", "/no/such/libmorvane.so.1", "drawer", "0"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("--library"), std::string::npos) << missing.err;

    // The maths library can be loaded but has no Initialize, so this run gets past loading and
    // fails at the symbol lookup instead.
    const ProgramRun foreign = RunProgram(kMorvane, {"--library", "libm.so.6", "drawer", "0"});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_NE(foreign.err.find("lacks Initialize"), std::string::npos) << foreign.err;
}

TEST(MorvaneCommand, VersionNamesTheCommandAndTheLoadedLibrary) {
    const ProgramRun run = RunProgram(kMorvane, {"--library", kLibrary, "--version"});
    ASSERT_EQ(run.exitCode, 0) << Describe(run);
    std::istringstream lines(run.out);
    std::string command, library, libraryVersion, file;
    std::getline(lines, command);
    // The second line reads "libmorvane VERSION (PATH)"; each >> takes one word, so the brackets
    // stay part of file.
    lines >> library >> libraryVersion >> file;
    // An assertion that ends the test, because substr(8) below cuts off exactly the eight
    // characters of "morvane ".
    ASSERT_EQ(command.rfind("morvane ", 0), 0u) << run.out;
    EXPECT_EQ(library, "libmorvane") << run.out;
    // One build: the library's real name carries the command's version.
    EXPECT_EQ(libraryVersion, command.substr(8)) << run.out;
    // Given a null buffer, realpath allocates the result, which is freed below. It also resolves
    // links, as the printed path does.
    char* real = realpath(kLibrary.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(file, "(" + std::string(real) + ")") << run.out;
    free(real);

    // The command's own version needs no library: that line still reaches standard output before
    // the run fails.
    const ProgramRun missing = RunProgram(kMorvane, {"--library", "/no/such/libmorvane.so.1", "--version"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, command + "\n");
    EXPECT_NE(missing.err.find("--library"), std::string::npos) << missing.err;
}

// A morvane copied into a folder beside the library finds it there, before
// any other: the help's "next to this program".
TEST(MorvaneCommand, TheLibraryBesideTheProgramComesFirst) {
    namespace fs = std::filesystem;
    const test::CScratchDirectory beside("beside");
    const fs::path folder = beside.Path();
    // The link is resolved first so that the copy keeps the real file's name, which the printed
    // path is compared with below.
    const fs::path realLibrary = fs::canonical(kLibrary);
    fs::copy_file(kMorvane, folder / "morvane");
    fs::copy_file(realLibrary, folder / realLibrary.filename());
    // The link's target is a bare file name, so it leads to the copy in this folder and not back
    // to the original.
    fs::create_symlink(realLibrary.filename(), folder / "libmorvane.so.1");
    // Without --library the command has to search for itself.
    const ProgramRun run = RunProgram((folder / "morvane").string(), {"--version"});
    EXPECT_EQ(run.exitCode, 0) << Describe(run);
    // The folder is made canonical too, since the scratch directory may itself be reached through
    // a link.
    EXPECT_NE(run.out.find("(" + (fs::canonical(folder) / realLibrary.filename()).string() + ")\n"), std::string::npos)
        << Describe(run);
    // Printing a version proves little about use, so a drawer run goes through the copied library
    // as well.
    const ProgramRun drawer = RunProgram((folder / "morvane").string(), {"drawer", "1", "--virtual", "--quiet"});
    EXPECT_EQ(drawer.exitCode, 0) << Describe(drawer);
}

}  // namespace
}  // namespace morvane::clitest
