// morvane: the receipt printer hardware tests from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/HelpText.h"
#include "cli/Platform.h"
#include "cli/StandardOutput.h"
#include "common/Printable.h"

namespace {

constexpr int kUsageError = 2;

// The command's version, then the library's: a command and a library from
// different builds are the first thing to rule out.
int PrintVersion(const std::string& libraryPath) {
    std::printf("morvane %s\n", MORVANE_CLI_VERSION);
    morvane::cli::CEngineLibrary library;
    std::string error;
    if (!library.Load(libraryPath, &error)) {
        // Standard output may be buffered; flushing it first keeps the command's version ahead of
        // the error when both go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "morvane: %s\n", morvane::tool::Printable(error).c_str());
        return 1;
    }
    std::string file;
    const std::string version = library.Version(&file);
    std::printf("libmorvane %s (%s)\n", morvane::tool::Printable(version).c_str(),
                morvane::tool::Printable(file).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::cli;
    platform::KeepRunningOnBrokenLinks();
    platform::ShareAllocatorArenas();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Invocation invocation;
    std::string error;
    if (!ParseCommandLine(arguments, &invocation, &error)) {
        // Without a command the hint reads "morvane --help"; with one, its name and a space go in
        // between. The temporary string behind c_str() lives until fprintf returns.
        std::fprintf(
            stderr, "morvane: %s (morvane %s--help shows the usage)\n", morvane::tool::Printable(error).c_str(),
            invocation.command == Command::kNone ? "" : (std::string(CommandName(invocation.command)) + " ").c_str());
        return kUsageError;
    }
    // Looked at before help, so the version wins when both are set. The status goes through
    // FinishOutput, as it does for help and for commands; only a usage error, which writes nothing
    // to standard output, returns directly.
    if (invocation.version) return FinishOutput(PrintVersion(invocation.test.library));
    if (invocation.help) {
        std::fputs(HelpText(invocation.command).c_str(), stdout);
        return FinishOutput(0);
    }
    return FinishOutput(RunCommand(invocation));
}
