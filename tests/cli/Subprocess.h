// Runs a program to its end, with what it printed.
#pragma once

#include <string>
#include <vector>

namespace morvane::clitest {

struct ProgramRun {
    int exitCode = -1;  // -1: killed by a signal
    std::string out;
    std::string err;
};

// Standard input is /dev/null; a run that outlives `guardSeconds` is killed
// (so a hang fails the test instead of holding the suite).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, int guardSeconds = 60);

}  // namespace morvane::clitest
