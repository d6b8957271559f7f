// Runs print or drawer on every target, --jobs at a time, and reports each
// the moment it ends.
#pragma once

#include <cstdio>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"

namespace morvane::cli {

// The exit status: 0 when every target succeeded, 1 otherwise, 2 for a
// usage error found while setting the targets up, 128 + the signal (130,
// 143) when SIGINT or SIGTERM stopped the run.
int RunTests(const Invocation& invocation, const CEngineLibrary& library);
// The same with the results to `out` and the messages to `errors`; the
// progress line is drawn only on a terminal's standard error.
int RunTests(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors);

// print and drawer with the library the invocation names; status, which
// needs none.
int RunEngineTests(const Invocation& invocation);
int RunStatus(const Invocation& invocation);

// Lets the targets running end and starts no other; safe in a signal handler.
void StopRun();

}  // namespace morvane::cli
