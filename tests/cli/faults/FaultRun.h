// Running the morvane command against a fault printer, and what a clean
// failure looks like.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Subprocess.h"
#include "cli/Transports.h"
#include "cli/faults/CFaultPrinter.h"
#include "support/Loopback.h"

namespace morvane::clifaults {

inline const std::string kMorvane = MORVANE_CLI_PROGRAM;
inline const std::string kLibrary = MORVANE_CLI_LIBRARY;

using clitest::Transport;

// Reply timeouts. A run meant to wait one out (a silent printer, a link that
// never drains) gets a short one: waiting longer would change nothing. A run
// whose printer answers before it goes wrong gets one that no loaded machine
// reaches, so that the fault alone decides how the run ends.
inline constexpr char kWaitedOut[] = "0.3";
inline constexpr char kNeverReached[] = "30";
// Long enough for a run that waits out no timeout, on a loaded machine.
inline constexpr int kRunGuardSeconds = 90;

// `morvane print --timeout <timeout>` on the printer; a run that outlives
// the guard is killed and shows as exit -1.
inline clitest::ProgramRun PrintOn(Transport transport, const std::string& address,
                                   const char* timeout = kNeverReached) {
    std::vector<std::string> arguments{"--library", kLibrary, "print", "--timeout", timeout};
    for (const std::string& argument : TargetArguments(transport, address)) arguments.push_back(argument);
    clitest::ProgramRun run = clitest::RunProgram(kMorvane, arguments, kRunGuardSeconds);
    EXPECT_FALSE(clitest::SanitizerReported(run)) << run.err;
    return run;
}

// Where `emulate` listens in these tests, and the port of its first line,
// "listening on 127.0.0.2:PORT as ..."; 0 when the line is not that.
inline const std::string kEmulatorListen = test::LoopbackAddress(0);
inline uint16_t ListeningPort(const std::string& banner) {
    const std::string prefix = "listening on " + std::string(test::kLoopbackHost) + ":";
    if (banner.rfind(prefix, 0) != 0) return 0;
    return static_cast<uint16_t>(std::atoi(banner.c_str() + prefix.size()));
}

// The output opens with the headline word `word` ("PASS", "FAIL"), as a
// result's first line does.
inline bool OpensWith(const std::string& out, const std::string& word) { return out.rfind(word + " ", 0) == 0; }

inline std::string Describe(const clitest::ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

}  // namespace morvane::clifaults
