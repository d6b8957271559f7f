// A stop the user asked for with SIGINT or SIGTERM. The runner and every
// port read it: a port call made after it fails at once, and a port's wait
// (for a reply, for a busy printer, for a connection, for the wire) watches
// its descriptor and ends the moment it comes, so that a test stops at its
// current port call instead of running on.
#pragma once

#include <chrono>
#include <csignal>

namespace morvane::tool {

#ifndef _WIN32
// Catches SIGINT and SIGTERM from now on. A first signal only asks for the
// stop; a second one ends the program as it would have without this. (On
// Windows the command's console handler asks for the stop itself.)
void CatchStopSignals();
#endif

// Asks for the stop as `signal` would, for a host that stops its tests
// itself (or a test of that); the handlers CatchStopSignals installs do the
// same.
void RequestStop(int signal = SIGINT);
// The signal that asked for the stop; 0 while none has.
int StopSignal();
bool StopRequested();
// For a host that runs tests again after a stop (and for the tests).
void ClearStopRequest();

#ifndef _WIN32
// Readable once a stop was asked for, for poll(2) beside a port's own
// descriptor; -1 before CatchStopSignals or the first RequestStop.
int StopDescriptor();
#endif

// "SIGINT", "SIGTERM", "a signal" for another.
const char* SignalName(int signal);

// How a port call made after the stop tells it, for its own last error:
// "stopped by SIGINT".
const char* StopWords();

#ifndef _WIN32
// poll(2) of `fd` for `events` and of the stop's descriptor, for at most
// `timeoutMilliseconds` (-1: no bound). Returns the events of `fd` that came
// (0 for the end of the time or for a stop: StopSignal() tells which); -1
// for a failure of poll other than EINTR. The links' io::Wait and
// io::Connect wait through it.
int PollUnlessStopped(int fd, short events, int timeoutMilliseconds);
#endif

// Sleeps until `deadline`, to the nanosecond (to the millisecond on
// Windows), or until the stop; false for the stop.
bool SleepUnlessStopped(std::chrono::steady_clock::time_point deadline);

}  // namespace morvane::tool
