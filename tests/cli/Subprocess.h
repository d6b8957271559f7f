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

// A sanitizer's report on the run's standard error. Such a run failed
// whatever its exit status says: an error report exits 1 like a failed test.
bool SanitizerReported(const ProgramRun& run);

// A program left running while the test talks to it.
class CBackgroundProgram {
public:
    CBackgroundProgram(const std::string& program, const std::vector<std::string>& arguments);
    ~CBackgroundProgram();  // kills it if still running
    CBackgroundProgram(const CBackgroundProgram&) = delete;
    CBackgroundProgram& operator=(const CBackgroundProgram&) = delete;

    // The next line of its standard output; empty after `guardSeconds`.
    std::string ReadLine(int guardSeconds = 30);
    // Sends `signal` and waits for the end: the exit code, -1 for a kill.
    int Stop(int signal, int guardSeconds = 30);
    // Sends `signal` without waiting.
    void Signal(int signal);

private:
    int child = -1;
    int outFd = -1;
    std::string pending;
};

}  // namespace morvane::clitest
