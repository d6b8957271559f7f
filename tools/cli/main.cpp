// morvane: the receipt printer hardware tests from the command line.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"
#include "cli/TestRunner.h"
#include "cli/VirtualCommands.h"

namespace {

constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace morvane::cli;
    // A printer that drops the link must give a result, not end the program.
    signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Invocation invocation;
    std::string error;
    if (!ParseCommandLine(arguments, &invocation, &error)) {
        std::fprintf(stderr, "morvane: %s (morvane %s--help shows the usage)\n", error.c_str(),
                     invocation.command == Command::kNone ? "" : (std::string(CommandName(invocation.command)) + " ").c_str());
        return kUsageError;
    }
    if (invocation.version) {
        std::printf("morvane %d.%d\n", MORVANE_VERSION_MAJOR, MORVANE_VERSION_MINOR);
        return 0;
    }
    if (invocation.help) {
        std::fputs(HelpText(invocation.command).c_str(), stdout);
        return 0;
    }
    switch (invocation.command) {
        case Command::kEmulate:
            return RunEmulate(invocation);
        case Command::kRender:
            return RunRender(invocation);
        case Command::kDecode:
            return RunDecode(invocation);
        default:
            break;
    }
    CEngineLibrary library;
    if (!library.Load(invocation.library, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    return RunTests(invocation, library);
}
