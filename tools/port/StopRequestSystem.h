// What wakes the waits when the stop comes, one file a system: a pipe and
// the signal handlers in StopRequestPosix.cpp, an event in
// StopRequestWindows.cpp. Which signal asked, and that the first one wins,
// is written once, in StopRequest.cpp.
#pragma once

namespace morvane::tool::stoprequest {

// Records the stop for `signal` unless one came before, and wakes every
// wait. Safe in a signal handler.
void Stop(int signal);

// Makes what Wake sets, if it is not made yet; called outside a signal
// handler, before a stop is asked for.
void PrepareWake();
// Ends every wait, and keeps them ending until ClearWake. Safe in a signal
// handler once PrepareWake ran.
void Wake();
void ClearWake();

}  // namespace morvane::tool::stoprequest
