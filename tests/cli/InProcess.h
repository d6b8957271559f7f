// The command's runner in this process, with what it wrote to standard
// output and standard error, for targets that only exist inside the test
// (the scripted USB printer).
#pragma once

#include <string>
#include <vector>

#include "cli/Subprocess.h"

namespace morvane::clitest {

// Runs `arguments` (after "morvane --library LIBRARY") as the command would:
// a test, list or doctor.
ProgramRun RunInProcess(const std::string& library, const std::vector<std::string>& arguments);

}  // namespace morvane::clitest
