/*
 * Moves bytes over an open descriptor and turns the system's answers into LinkStep values. Send
 * and Receive try the call first and wait only when it would block, returning an empty step when
 * the time runs out. Finish drains the output and closes the descriptor; after that Send, Receive
 * and Probe answer kFailed with EBADF.
 */
#include "port/CFdPort.h"

#include <cerrno>
#include <string>
#include <thread>

#include "port/StopRequest.h"

namespace morvane::tool {
namespace {

bool IsLinkLoss(int error) {
    switch (error) {
    // Zero is no error code but the orderly end: Receive passes it on when a read returns 0 bytes.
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
    case ESHUTDOWN: return true;
    default: return false;
    }
}

// A device that cannot be read at all (a one-way link).
bool IsReadUnsupported(int error) {
    return error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EBADF;
}

// Rounds up, so 0.4 ms left waits 1 ms; rounding down would wait 0 and give up before the
// deadline. A moment already past gives 0.
int MillisecondsUntil(CLinkPort::Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - CLinkPort::Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

LinkStep Moved(long count) { return {LinkStep::Kind::kMoved, static_cast<size_t>(count), 0}; }
LinkStep Lost(int error) { return {LinkStep::Kind::kLost, 0, error}; }
LinkStep ErrorStep(int error) {
    return {IsLinkLoss(error) ? LinkStep::Kind::kLost : LinkStep::Kind::kFailed, 0, error};
}

}  // namespace

CFdPort::CFdPort(io::Handle fd, std::string name, PortTiming timing) : CLinkPort(std::move(name), timing), fd(fd) {}

CFdPort::~CFdPort() {
    // A port given up before its end has no one to tell of a failed close.
    if (fd != io::kNoHandle) (void)io::Close(fd);
}

long CFdPort::RawWrite(const uint8_t* bytes, size_t count) { return io::Write(fd, bytes, count); }

long CFdPort::RawRead(uint8_t* area, size_t capacity) { return io::Read(fd, area, capacity); }

int CFdPort::Wait(short events, int milliseconds, short* happened) {
    // The hang-up events are added to each request, so callers must test for them in `happened`
    // too.
    return io::Wait(fd, static_cast<short>(events | HangupEvents()), milliseconds, happened);
}

// May write only part of the bytes; the returned count tells the caller where to go on.
LinkStep CFdPort::Send(const uint8_t* bytes, size_t count, Clock::time_point until) {
    if (fd == io::kNoHandle) return {LinkStep::Kind::kFailed, 0, EBADF};
    for (;;) {
        const long written = RawWrite(bytes, count);
        if (written > 0) return Moved(written);
        // A write that took 0 bytes set no error, so it is treated as a full link and waits for
        // room.
        const int error = written == 0 ? EAGAIN : io::LastError();
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return ErrorStep(error);
        // Nothing written waits in the system while the link waits for room.
        Release();
        short happened = 0;
        const int ready = Wait(io::kWritable, MillisecondsUntil(until), &happened);
        if (ready < 0 && io::LastError() == EINTR) continue;
        if (ready <= 0) return {};
        // While the link still counts as writable the loop goes round, and the next write reports
        // the actual error.
        if ((happened & (io::kFailed | io::kHungUp | HangupEvents())) != 0 && (happened & io::kWritable) == 0) {
            return Lost(happened & io::kFailed ? io::PendingError(fd) : 0);
        }
    }
}

LinkStep CFdPort::Receive(uint8_t* area, size_t capacity, Clock::time_point until) {
    if (fd == io::kNoHandle) return {LinkStep::Kind::kFailed, 0, EBADF};
    for (;;) {
        const long got = RawRead(area, capacity);
        if (got > 0) return Moved(got);
        const int error = got == 0 ? 0 : io::LastError();
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            // Checked before ErrorStep, which would report a link that cannot be read as a
            // failure.
            if (IsReadUnsupported(error)) return {LinkStep::Kind::kOneWay, 0, error};
            return ErrorStep(error);
        }
        // A read with no time left was the whole look: what has come is read.
        if (Clock::now() >= until) return {};
        short happened = 0;
        const int ready = Wait(io::kReadable, MillisecondsUntil(until), &happened);
        if (ready < 0 && io::LastError() == EINTR) continue;
        if (ready <= 0) return {};
        // A hang-up with no data left: read once more to learn how it ended.
        if ((happened & io::kReadable) == 0 && (happened & (io::kFailed | io::kHungUp | HangupEvents())) != 0) {
            const long last = RawRead(area, capacity);
            if (last > 0) return Moved(last);
            // The hang-up is already known, so "no data" here means an end without an error code,
            // not a reason to wait again.
            return Lost(last == 0 || io::LastError() == EAGAIN ? 0 : io::LastError());
        }
    }
}

// The descriptor is closed even when draining failed, and a failed close outweighs the drain's
// result.
LinkEnd CFdPort::Finish(std::chrono::milliseconds limit) {
    if (fd == io::kNoHandle) return CLinkPort::Finish(limit);
    const LinkEnd end = Drain(limit);
    const int closed = io::Close(fd);
    // Cleared before the result is looked at, so the destructor cannot close the same number again
    // after the system has given it to someone else.
    fd = io::kNoHandle;
    // Linux has let the descriptor go even when interrupted.
    if (closed != 0 && io::LastError() != EINTR) {
        return Failed("closing the link failed (" + io::ErrorText(io::LastError()) +
                      "): the printer may not have received everything");
    }
    return end;
}

LinkEnd CFdPort::Drain(std::chrono::milliseconds limit) {
    if (CLinkPort::Finish(limit) == LinkEnd::kFailed) return LinkEnd::kFailed;
    // The time starts after the base class has finished, so both together can take longer than
    // `limit`.
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        int queued = 0;
        // Files that keep no count of their own (a printer device) cannot tell.
        if (!io::QueuedOutput(fd, &queued)) return LinkEnd::kUnknown;
        // Tested before the stop request and the deadline, so an empty queue counts as delivered
        // even at the last moment.
        if (queued <= 0) return LinkEnd::kDelivered;
        if (StopRequested()) return Failed(StopWords());
        if (Clock::now() >= deadline) {
            return Failed(std::to_string(queued) + " bytes were still waiting to leave after " + FormatSeconds(limit) +
                          " (the printer stopped taking data?)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Looks without waiting and reads nothing, so replies stay for Receive. Unlike in Send, a hang-up
// counts even while the link is writable. Zero bytes moved means that no loss was seen.
LinkStep CFdPort::Probe() {
    if (fd == io::kNoHandle) return {LinkStep::Kind::kFailed, 0, EBADF};
    short happened = 0;
    if (Wait(io::kWritable, 0, &happened) > 0 && (happened & (io::kFailed | io::kHungUp | HangupEvents())) != 0) {
        return Lost(happened & io::kFailed ? io::PendingError(fd) : 0);
    }
    return Moved(0);
}

}  // namespace morvane::tool
