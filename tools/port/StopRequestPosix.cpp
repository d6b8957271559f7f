// The stop on POSIX: SIGINT and SIGTERM caught, and a pipe that turns
// readable, so that every poll beside a port's descriptor ends with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "port/StopRequest.h"
#include "port/StopRequestSystem.h"

namespace morvane::tool {
namespace {

std::atomic<int> wakeWrite{-1};
std::atomic<int> wakeRead{-1};  // made by whichever thread asks first
std::once_flag pipeMade;
std::once_flag handlersInstalled;

void OnStopSignal(int signal) {
    const int savedErrno = errno;
    stoprequest::Stop(signal);
    struct sigaction fallback {};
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

}  // namespace

namespace stoprequest {

void PrepareWake() {
    if (wakeWrite.load() < 0) std::call_once(pipeMade, MakePipe);
}

// Every waiting poll sees the pipe turn readable, and it stays so until
// ClearWake reads the byte.
void Wake() {
    const int fd = wakeWrite.load();
    const char byte = 1;
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A full pipe is readable already; nothing else can go wrong here.
    }
}

void ClearWake() {
    char drained[16];
    const int fd = wakeRead.load();
    while (fd >= 0 && read(fd, drained, sizeof drained) > 0) {
    }
}

}  // namespace stoprequest

void CatchStopSignals() {
    std::call_once(pipeMade, MakePipe);
    std::call_once(handlersInstalled, [] {
        struct sigaction action {};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    });
}

int StopDescriptor() { return wakeRead.load(); }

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

}  // namespace morvane::tool
