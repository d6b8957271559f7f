// The commands that need only the virtual printer: emulate, render, decode.
#pragma once

#include "cli/CommandLine.h"

namespace morvane::cli {

// Each returns the exit status.
int RunEmulate(const Invocation& invocation);
int RunRender(const Invocation& invocation);
int RunDecode(const Invocation& invocation);

}  // namespace morvane::cli
