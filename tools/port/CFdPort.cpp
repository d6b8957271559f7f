#include "port/CFdPort.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "port/DeviceAccess.h"
#include "port/StopRequest.h"

namespace morvane::tool {
namespace {

bool IsLinkLoss(int error) {
    switch (error) {
        case 0:
        case EIO:
        case EPIPE:
        case ECONNRESET:
        case ECONNABORTED:
        case ENODEV:
        case ENXIO:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ESHUTDOWN:
            return true;
        default:
            return false;
    }
}

// A device that cannot be read at all (a one-way link).
bool IsReadUnsupported(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF; }

// The error a socket holds after POLLERR; EIO for other kinds of file.
int PendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) return error;
    return EIO;
}

int MillisecondsUntil(CLinkPort::Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - CLinkPort::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

LinkStep Moved(long count) { return {LinkStep::Kind::kMoved, static_cast<size_t>(count), 0}; }
LinkStep Lost(int error) { return {LinkStep::Kind::kLost, 0, error}; }
LinkStep ErrorStep(int error) { return {IsLinkLoss(error) ? LinkStep::Kind::kLost : LinkStep::Kind::kFailed, 0, error}; }

}  // namespace

CFdPort::CFdPort(int fd, std::string name, PortTiming timing) : CLinkPort(std::move(name), timing), fd(fd) {}

CFdPort::~CFdPort() {
    if (fd >= 0) close(fd);
}

long CFdPort::RawWrite(const uint8_t* bytes, size_t count) { return static_cast<long>(write(fd, bytes, count)); }

long CFdPort::RawRead(uint8_t* area, size_t capacity) { return static_cast<long>(read(fd, area, capacity)); }

LinkStep CFdPort::Send(const uint8_t* bytes, size_t count, Clock::time_point until) {
    for (;;) {
        const long written = RawWrite(bytes, count);
        if (written > 0) return Moved(written);
        const int error = written == 0 ? EAGAIN : errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return ErrorStep(error);
        pollfd waiter{fd, static_cast<short>(POLLOUT | HangupEvents()), 0};
        const int ready = PollUnlessStopped(fd, waiter.events, MillisecondsUntil(until));
        waiter.revents = static_cast<short>(ready > 0 ? ready : 0);
        if (ready <= 0) return {};
        if ((waiter.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0 && (waiter.revents & POLLOUT) == 0) {
            return Lost(waiter.revents & POLLERR ? PendingError(fd) : 0);
        }
    }
}

LinkStep CFdPort::Receive(uint8_t* area, size_t capacity, Clock::time_point until) {
    for (;;) {
        const long got = RawRead(area, capacity);
        if (got > 0) return Moved(got);
        const int error = got == 0 ? 0 : errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            if (IsReadUnsupported(error)) return {LinkStep::Kind::kOneWay, 0, error};
            return ErrorStep(error);
        }
        pollfd waiter{fd, static_cast<short>(POLLIN | HangupEvents()), 0};
        const int ready = PollUnlessStopped(fd, waiter.events, MillisecondsUntil(until));
        waiter.revents = static_cast<short>(ready > 0 ? ready : 0);
        if (ready <= 0) return {};
        // A hang-up with no data left: read once more to learn how it ended.
        if ((waiter.revents & POLLIN) == 0 && (waiter.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0) {
            const long last = RawRead(area, capacity);
            if (last > 0) return Moved(last);
            return Lost(last == 0 || errno == EAGAIN ? 0 : errno);
        }
    }
}

LinkEnd CFdPort::Finish(std::chrono::milliseconds limit) {
    if (CLinkPort::Finish(limit) == LinkEnd::kFailed) return LinkEnd::kFailed;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        int queued = 0;
        // Files that keep no count of their own (a printer device) cannot tell.
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) return LinkEnd::kUnknown;
        if (queued <= 0) return LinkEnd::kDelivered;
        if (StopRequested()) return Failed(StopWords());
        if (Clock::now() >= deadline) {
            return Failed(std::to_string(queued) + " bytes were still waiting to leave after " + FormatSeconds(limit) +
                          " (the printer stopped taking data?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LinkStep CFdPort::Probe() {
    if (fd < 0) return {LinkStep::Kind::kFailed, 0, EBADF};
    pollfd probe{fd, static_cast<short>(POLLOUT | HangupEvents()), 0};
    if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0) {
        return Lost(probe.revents & POLLERR ? PendingError(fd) : 0);
    }
    return Moved(0);
}

}  // namespace morvane::tool
