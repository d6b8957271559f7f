// Running the morvane command against a fault printer, and what a clean
// failure looks like.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Subprocess.h"
#include "clifaults/CFaultPrinter.h"

namespace morvane::clifaults {

inline const std::string kMorvane = MORVANE_CLI_PROGRAM;
inline const std::string kLibrary = MORVANE_CLI_LIBRARY;

enum class Transport { kTcp, kSerial, kDevice };

inline LinkKind KindOf(Transport transport) { return transport == Transport::kTcp ? LinkKind::kTcp : LinkKind::kPty; }

inline const char* NameOf(Transport transport) {
    return transport == Transport::kTcp ? "tcp" : transport == Transport::kSerial ? "serial" : "device";
}

inline std::vector<std::string> TargetArguments(Transport transport, const std::string& address) {
    switch (transport) {
        case Transport::kTcp: return {"--tcp", address};
        case Transport::kSerial: return {"--serial", address, "--baud", "115200"};
        case Transport::kDevice: return {"--device", address};
    }
    return {};
}

// `morvane print --timeout <timeout>` on the printer; a run that outlives
// the guard is killed and shows as exit -1.
inline clitest::ProgramRun PrintOn(Transport transport, const std::string& address, const char* timeout = "0.3") {
    std::vector<std::string> arguments{"--library", kLibrary, "print", "--timeout", timeout};
    for (const std::string& argument : TargetArguments(transport, address)) arguments.push_back(argument);
    clitest::ProgramRun run = clitest::RunProgram(kMorvane, arguments, 30);
    EXPECT_FALSE(clitest::SanitizerReported(run)) << run.err;
    return run;
}

inline std::string Describe(const clitest::ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

}  // namespace morvane::clifaults
