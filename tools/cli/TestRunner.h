// Runs print or drawer on every target at once and reports each.
#pragma once

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"

namespace morvane::cli {

// The exit status: 0 when every target succeeded, 1 otherwise, 2 for a
// usage error found while setting the targets up.
int RunTests(const Invocation& invocation, const CEngineLibrary& library);

}  // namespace morvane::cli
