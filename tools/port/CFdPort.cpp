#include "port/CFdPort.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "port/DeviceAccess.h"
#include "port/ReplyCollection.h"

namespace morvane::tool {
namespace {

using Clock = std::chrono::steady_clock;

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

int MillisecondsUntil(Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

CFdPort::CFdPort(int fd, std::string name, PortTiming timing) : fd(fd), name(std::move(name)), timing(timing) {}

CFdPort::~CFdPort() {
    if (fd >= 0) close(fd);
}

long CFdPort::RawWrite(const uint8_t* bytes, size_t count) { return static_cast<long>(write(fd, bytes, count)); }

long CFdPort::RawRead(uint8_t* area, size_t capacity) { return static_cast<long>(read(fd, area, capacity)); }

std::string CFdPort::DescribeLoss(int error) const {
    if (error == 0) return "the link hung up (unplugged or switched off?)";
    if (error == ENODEV || error == ENXIO) return "the device went away (unplugged or switched off?)";
    if (error == EIO) return "input/output error on the link (unplugged or switched off?)";
    return std::string("the link broke: ") + std::strerror(error);
}

uint32_t CFdPort::Broken(int error) {
    if (!broken) lastError = DescribeLoss(error);
    broken = true;
    return MORVANE_PORT_FAILED_1;
}

uint32_t CFdPort::Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) {
    *accepted = 0;
    if (broken) return MORVANE_PORT_FAILED_1;
    replyDeadline.reset();
    replyStarted = false;

    uint32_t taken = 0;
    while (taken < count) {
        const long written = RawWrite(bytes + taken, count - taken);
        if (written > 0) {
            taken += static_cast<uint32_t>(written);
            // A stall the printer got over is no cause of anything.
            if (stalled) lastError.clear();
            stalled = false;
            continue;
        }
        const int error = written == 0 ? EAGAIN : errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            *accepted = taken;
            if (IsLinkLoss(error)) return Broken(error);
            lastError = std::string("write failed: ") + std::strerror(error);
            return MORVANE_PORT_FAILED_2;
        }
        pollfd waiter{fd, static_cast<short>(POLLOUT | HangupEvents()), 0};
        const int ready = poll(&waiter, 1, static_cast<int>(timing.busyWait.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            *accepted = taken;
            const auto now = std::chrono::steady_clock::now();
            if (!stalled) stallSince = now - timing.busyWait;
            stalled = true;
            const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(now - stallSince);
            lastError = "the printer took no data for " + FormatSeconds(stall) +
                        " (paper out, cover open, or held by flow control?)";
            // Busy lets the library pause and retry, but never past the
            // timeout the user gave.
            return stall >= timing.replyTimeout ? MORVANE_PORT_ERROR_5 : MORVANE_PORT_BUSY;
        }
        if ((waiter.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0 && (waiter.revents & POLLOUT) == 0) {
            *accepted = taken;
            return Broken(waiter.revents & POLLERR ? PendingError(fd) : 0);
        }
    }
    *accepted = taken;
    return MORVANE_PORT_OK;
}

uint32_t CFdPort::Read(uint8_t* area, uint32_t capacity, uint32_t* received) {
    *received = 0;
    if (broken) return MORVANE_PORT_FAILED_1;
    if (!readable || capacity == 0) return MORVANE_PORT_NO_DATA;
    const Clock::time_point now = Clock::now();
    if (!replyDeadline) replyDeadline = now + timing.replyTimeout;
    if (now >= *replyDeadline && !replyStarted) return MORVANE_PORT_NO_DATA;
    Clock::time_point until = *replyDeadline;
    if (replyStarted && now + timing.replyGap < until) until = now + timing.replyGap;
    return CollectReply(area, capacity, received, [&](uint8_t* at, uint32_t room, uint32_t* got, bool first) {
        return ReadSome(at, room, got, first ? until : Clock::now() + timing.characterGap);
    });
}

uint32_t CFdPort::ReadSome(uint8_t* area, uint32_t capacity, uint32_t* received, Clock::time_point until) {
    for (;;) {
        const long got = RawRead(area, capacity);
        if (got > 0) {
            *received = static_cast<uint32_t>(got);
            replyStarted = true;
            return MORVANE_PORT_OK;
        }
        const int error = got == 0 ? 0 : errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            if (IsReadUnsupported(error)) {
                readable = false;
                return MORVANE_PORT_NO_DATA;
            }
            if (IsLinkLoss(error)) return Broken(error);
            lastError = std::string("read failed: ") + std::strerror(error);
            return MORVANE_PORT_FAILED_2;
        }
        pollfd waiter{fd, static_cast<short>(POLLIN | HangupEvents()), 0};
        const int ready = poll(&waiter, 1, MillisecondsUntil(until));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            if (!replyStarted) lastError = "nothing came back within " + FormatSeconds(timing.replyTimeout);
            return MORVANE_PORT_NO_DATA;
        }
        // A hang-up with no data left: read once more to learn how it ended.
        if ((waiter.revents & POLLIN) == 0 && (waiter.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0) {
            const long last = RawRead(area, capacity);
            if (last > 0) {
                *received = static_cast<uint32_t>(last);
                replyStarted = true;
                return MORVANE_PORT_OK;
            }
            return Broken(last == 0 || errno == EAGAIN ? 0 : errno);
        }
    }
}

LinkEnd CFdPort::Failed(std::string words) {
    if (!broken) lastError = std::move(words);
    broken = true;
    return LinkEnd::kFailed;
}

LinkEnd CFdPort::Finish(std::chrono::milliseconds limit) {
    if (broken) return LinkEnd::kFailed;
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        int queued = 0;
        // Files that keep no count of their own (a printer device) cannot tell.
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) return LinkEnd::kUnknown;
        if (queued <= 0) return LinkEnd::kDelivered;
        if (Clock::now() >= deadline) {
            return Failed(std::to_string(queued) + " bytes were still waiting to leave after " + FormatSeconds(limit) +
                          " (the printer stopped taking data?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

uint32_t CFdPort::Check() {
    if (broken) return MORVANE_PORT_FAILED_1;
    if (fd < 0) return MORVANE_PORT_UNUSABLE;
    pollfd probe{fd, static_cast<short>(POLLOUT | HangupEvents()), 0};
    if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLERR | POLLHUP | POLLNVAL | HangupEvents())) != 0) {
        return Broken(probe.revents & POLLERR ? PendingError(fd) : 0);
    }
    return MORVANE_PORT_OK;
}

std::u16string CFdPort::PrinterName() { return WidenName(name); }

std::u16string WidenName(const std::string& text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        uint32_t point = extra == 0 ? lead : lead & (0x3F >> extra);
        bool valid = extra == 0 ? lead < 0x80 : i + extra < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            point = (point << 6) | (next & 0x3F);
        }
        if (!valid) {
            wide.push_back(lead);
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(point));
        }
        i += static_cast<size_t>(extra) + 1;
    }
    return wide;
}

}  // namespace morvane::tool
