// The checks the runner makes on one target around the library's test: the
// drawer sensor before a kick; after the test the printer's confirmation,
// its status and the sensor, and the end of the link. They go through the
// test's own port, so the trace and the byte counts show them.
#pragma once

#include "cli/CRecordingPort.h"
#include "cli/CTarget.h"
#include "cli/CommandLine.h"
#include "cli/TargetResult.h"

namespace morvane::cli {

// Before the library's test (the drawer's level before the kick).
void CheckBeforeTest(CRecordingPort& port, CTarget& target, const Invocation& invocation, TargetResult* result);

// After the library's test, or in its place for `status`.
void CheckAfterTest(CRecordingPort& port, CTarget& target, const Invocation& invocation, TargetResult* result);

}  // namespace morvane::cli
