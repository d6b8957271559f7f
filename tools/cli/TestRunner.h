// Runs print or drawer on every target, --jobs at a time, and reports each
// the moment it ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

#include "cli/CEngineLibrary.h"
#include "cli/CommandLine.h"

namespace morvane::cli {

struct TargetResult;

// What a host of the runner (the window) hears of a run as it goes. Each is
// called on the worker that tests the target, `position` being the
// target's place in the invocation's list; any may be empty.
struct RunObserver {
    // The library's progress report (0, 10 ... 100).
    std::function<void(size_t position, int32_t percent)> progress;
    // The bytes the port took from the test, in order.
    std::function<void(size_t position, const uint8_t* bytes, size_t count)> sent;
    // The target's result, once it ended (also for one that never began).
    std::function<void(size_t position, const TargetResult& result)> ended;
};

// The exit status: 0 when every target succeeded, 1 otherwise, 2 for a
// usage error found while setting the targets up, 128 + the signal (130,
// 143) when SIGINT or SIGTERM stopped the run.
int RunTests(const Invocation& invocation, const CEngineLibrary& library);
// The same with the results to `out` and the messages to `errors`; the
// progress line is drawn only on a terminal's standard error.
int RunTests(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors);
// The same, telling `observer` as it goes; a null `out` writes no results.
int RunTests(const Invocation& invocation, const CEngineLibrary& library, std::FILE* out, std::FILE* errors,
             const RunObserver* observer);

// print and drawer with the library the invocation names; status, which
// needs none.
int RunEngineTests(const Invocation& invocation);
int RunStatus(const Invocation& invocation);

// Lets the targets running end and starts no other; safe in a signal handler.
void StopRun();

// How many of `wanted` targets may run at once, a descriptor each, within
// a limit of `limit` open descriptors (0: unknown, so not capped).
size_t JobsWithin(size_t wanted, uint64_t limit);

// Whether a stream may carry colour and the progress line's control codes:
// --color always or never as it says; auto on a terminal unless NO_COLOR
// is set (`noColor` not empty) or TERM is dumb.
bool TerminalCodesWanted(ColorMode mode, bool terminal, std::string_view noColor, std::string_view term);

}  // namespace morvane::cli
