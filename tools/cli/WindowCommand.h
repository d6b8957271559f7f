// morvane ui, the technician's window; its server lives in tools/ui, a
// layer above the command, and a build without it says so.
#pragma once

#include "cli/CommandLine.h"

namespace morvane::cli {

// Returns the exit status.
int RunUi(const Invocation& invocation);

}  // namespace morvane::cli
