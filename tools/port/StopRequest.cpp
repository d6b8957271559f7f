#include "port/StopRequest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <mutex>

namespace morvane::tool {
namespace {

// A signal handler may only touch lock-free atomics and call
// async-signal-safe functions: it stores the signal, writes one byte to the
// pipe and puts the default action back.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> stopSignal{0};

#ifdef _WIN32
// Windows asks for the stop from the console's own thread, not from a
// signal handler: an event it sets ends the sleeps; the links' waits watch
// the flag between their slices.
HANDLE wakeEvent = nullptr;
std::once_flag eventMade;

void MakeEvent() { wakeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }

void Wake() {
    std::call_once(eventMade, MakeEvent);
    if (wakeEvent != nullptr) SetEvent(wakeEvent);
}
#else
std::atomic<int> wakeWrite{-1};
std::atomic<int> wakeRead{-1};  // made by whichever thread asks first
std::once_flag pipeMade;
std::once_flag handlersInstalled;

// Every waiting poll sees the pipe turn readable, and it stays so until
// ClearStopRequest reads the byte.
void Wake() {
    const int fd = wakeWrite.load();
    const char byte = 1;
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A full pipe is readable already; nothing else can go wrong here.
    }
}
#endif

// The first stop wins.
void Stop(int signal) {
    int none = 0;
    if (!stopSignal.compare_exchange_strong(none, signal)) return;
    Wake();
}

#ifndef _WIN32

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    Stop(signal);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGINT, &fallback, nullptr);
    sigaction(SIGTERM, &fallback, nullptr);
    errno = savedErrno;
}

void MakePipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    wakeRead.store(fds[0]);
    wakeWrite.store(fds[1]);
}

#endif

}  // namespace

#ifndef _WIN32
void CatchStopSignals() {
    std::call_once(pipeMade, MakePipe);
    std::call_once(handlersInstalled, [] {
        struct sigaction action{};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

#endif

void RequestStop(int signal) {
#ifndef _WIN32
    // Not in a handler's own call: a host's request may make the pipe.
    if (wakeWrite.load() < 0) std::call_once(pipeMade, MakePipe);
#endif
    Stop(signal);
}

int StopSignal() { return stopSignal.load(std::memory_order_acquire); }

bool StopRequested() { return StopSignal() != 0; }

void ClearStopRequest() {
#ifdef _WIN32
    std::call_once(eventMade, MakeEvent);
    if (wakeEvent != nullptr) ResetEvent(wakeEvent);
#else
    char drained[16];
    const int fd = wakeRead.load();
    while (fd >= 0 && read(fd, drained, sizeof drained) > 0) {
    }
#endif
    stopSignal.store(0);
}

#ifndef _WIN32
int StopDescriptor() { return wakeRead.load(); }
#endif

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}

const char* StopWords() {
    switch (StopSignal()) {
        case SIGINT: return "stopped by SIGINT";
        case SIGTERM: return "stopped by SIGTERM";
        default: return "stopped";
    }
}

#ifdef _WIN32
bool SleepUnlessStopped(std::chrono::steady_clock::time_point deadline) {
    std::call_once(eventMade, MakeEvent);
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (StopSignal() != 0) return false;
        // Rounded up, so that the sleep never ends before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        if (wakeEvent == nullptr) {
            Sleep(static_cast<DWORD>(left));
        } else {
            WaitForSingleObject(wakeEvent, static_cast<DWORD>(left));
        }
    }
    return StopSignal() == 0;
}
#else
int PollUnlessStopped(int fd, short events, int timeoutMilliseconds) {
    pollfd waiters[2] = {{fd, events, 0}, {StopDescriptor(), POLLIN, 0}};
    for (;;) {
        if (StopSignal() != 0) return 0;
        const int ready = poll(waiters, waiters[1].fd >= 0 ? 2 : 1, timeoutMilliseconds);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        return waiters[0].revents;
    }
}

bool SleepUnlessStopped(std::chrono::steady_clock::time_point deadline) {
    pollfd waiter{StopDescriptor(), POLLIN, 0};
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (StopSignal() != 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
        const timespec timeout{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        ppoll(&waiter, 1, &timeout, nullptr);
    }
    return StopSignal() == 0;
}

#endif

}  // namespace morvane::tool
