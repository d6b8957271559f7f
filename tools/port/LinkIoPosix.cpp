/*
 * Carries the links' input, output and waits over POSIX descriptors; a Handle here is the
 * descriptor's own number. Connect and OpenSerial hand out non-blocking descriptors, so a read or
 * write that cannot go on says EAGAIN and the caller waits in Wait. Failures of the plain calls
 * stay in errno, so LastError must be asked before another call on that thread changes it. The one
 * state that changes between calls is the send function, which ReplaceSend swaps.
 */
#include "port/LinkIo.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "port/AddressLookup.h"
#include "port/CSerialPort.h"
#include "port/DeviceAccess.h"
#include "port/StopRequest.h"

namespace morvane::tool::io {
namespace {

// kFailed and kHungUp have no bit to ask for, as poll reports errors and hang-ups unasked.
short ToPoll(short events) {
    short bits = 0;
    if (events & kReadable) bits |= POLLIN;
    if (events & kWritable) bits |= POLLOUT;
    if (events & kPeerClosed) bits |= POLLRDHUP;
    return bits;
}

// Several events can come at once: POLLIN with POLLHUP gives kReadable | kHungUp, 9, so a caller
// can still read what came before the hang-up. A descriptor that is not open (POLLNVAL) counts as
// hung up.
short FromPoll(short bits) {
    short events = 0;
    if (bits & POLLIN) events |= kReadable;
    if (bits & POLLOUT) events |= kWritable;
    if (bits & POLLERR) events |= kFailed;
    if (bits & (POLLHUP | POLLNVAL)) events |= kHungUp;
    if (bits & POLLRDHUP) events |= kPeerClosed;
    return events;
}

struct BaudRow {
    uint32_t baud;
    speed_t speed;
};

// Rows must stay in rising order, because the slowest and fastest rates are taken from the first
// and last one.
constexpr std::array<BaudRow, 22> kBauds{{
    {300, B300},         {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},
    {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000},
    {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

// Only an exact rate matches: 9600 finds its row, 9601 gives null. The pointer stays valid, since
// the table is never freed.
const BaudRow* FindBaud(uint32_t baud) {
    for (const BaudRow& row : kBauds) {
        if (row.baud == baud) return &row;
    }
    return nullptr;
}

}  // namespace

long Read(Handle handle, uint8_t* area, size_t capacity) {
    return static_cast<long>(read(static_cast<int>(handle), area, capacity));
}

long Write(Handle handle, const uint8_t* bytes, size_t count) {
    return static_cast<long>(write(static_cast<int>(handle), bytes, count));
}

namespace {

long SystemSend(Handle handle, const uint8_t* bytes, size_t count, bool more) {
    // This works on sockets alone; on a serial descriptor send fails with ENOTSOCK, where Write
    // works.
    return static_cast<long>(send(static_cast<int>(handle), bytes, count, MSG_NOSIGNAL | (more ? MSG_MORE : 0)));
}

std::atomic<SendCall> sendCall{&SystemSend};

}  // namespace

long Send(Handle handle, const uint8_t* bytes, size_t count, bool more) {
    return sendCall.load(std::memory_order_relaxed)(handle, bytes, count, more);
}

// The swap is one atomic step and null becomes SystemSend, so Send can call the pointer without a
// check.
SendCall ReplaceSend(SendCall call) { return sendCall.exchange(call != nullptr ? call : &SystemSend); }

// Setting TCP_NODELAY sends what MSG_MORE held, even when it is set already.
void Push(Handle handle) {
    const int on = 1;
    setsockopt(static_cast<int>(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The stop's descriptor is polled beside the handle, so a stop ends the wait
// at once; it then reports nothing, as a time-out, and StopSignal() tells.
int Wait(Handle handle, short events, int milliseconds, short* happened) {
    const int bits = PollUnlessStopped(static_cast<int>(handle), ToPoll(events), milliseconds);
    *happened = bits > 0 ? FromPoll(static_cast<short>(bits)) : 0;
    // Set poll bits become 1, while 0 and a negative result pass through unchanged.
    return bits > 0 ? 1 : bits;
}

int PendingError(Handle handle) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so a second call for the same failure gives EIO. A serial
    // descriptor fails the call and gets EIO too.
    if (getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) return error;
    return EIO;
}

int Close(Handle handle) { return close(static_cast<int>(handle)); }

// On a TCP socket Linux also counts bytes sent but not yet acknowledged by the peer; on a serial
// line, those in the output queue.
bool QueuedOutput(Handle handle, int* queued) { return ioctl(static_cast<int>(handle), TIOCOUTQ, queued) == 0; }

int ShutdownWrite(Handle handle) { return shutdown(static_cast<int>(handle), SHUT_WR); }

int LastError() { return errno; }

std::string ErrorText(int error) { return std::strerror(error); }

Lookup Resolve(const std::string& host, uint16_t port, std::vector<SocketAddress>* found, std::string* why) {
    // Lookup codes are numbered apart from errno, so they need gai_strerror, not strerror.
    return LookUpStream(host, port, found, why, [](int code) { return std::string(gai_strerror(code)); });
}

int Connect(const SocketAddress& address, std::chrono::milliseconds timeout, Handle* connected) {
    // Non-blocking from the start, so that connect returns EINPROGRESS and the wait below can keep
    // to `timeout`.
    const int fd = socket(address.family, address.type | SOCK_NONBLOCK | SOCK_CLOEXEC, address.protocol);
    if (fd < 0) return errno;
    const auto* where = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (connect(fd, where, static_cast<socklen_t>(address.bytes.size())) != 0) {
        if (errno != EINPROGRESS) {
            const int error = errno;
            close(fd);
            return error;
        }
        // A stop ends the wait at once, as EINTR.
        const int ready = PollUnlessStopped(fd, POLLOUT, static_cast<int>(timeout.count()));
        // 0 stands for a time-out and for a stop alike; StopSignal tells them apart.
        if (ready == 0) {
            close(fd);
            return StopSignal() != 0 ? EINTR : ETIMEDOUT;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A refused connection makes the socket writable too, so SO_ERROR decides: 0 is connected,
        // ECONNREFUSED is not. `error` is still 0 only if the wait or getsockopt itself failed,
        // and then errno has the reason.
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            if (error == 0) error = errno;
            close(fd);
            return error;
        }
    }
    // Queries are a few bytes each; they must not wait for more.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *connected = fd;
    return 0;
}

bool IsSerialBaud(uint32_t baud) { return FindBaud(baud) != nullptr; }

uint32_t SlowestSerialBaud() { return kBauds.front().baud; }

uint32_t FastestSerialBaud() { return kBauds.back().baud; }

Handle OpenSerial(const std::string& path, const SerialLine& line, std::chrono::milliseconds, std::string* error) {
    // A non-blocking descriptor waits in poll, not in the write.
    const BaudRow* baud = FindBaud(line.baud);
    // Checked before the open, so a rate missing from the table leaves the port untouched.
    if (baud == nullptr) {
        *error = std::to_string(line.baud) + " baud is not a rate this system can set";
        return kNoHandle;
    }
    const int fd = OpenDevice(path, DeviceKind::kSerial, error);
    if (fd < 0) return kNoHandle;

    termios settings{};
    // A printer device such as /dev/usb/lp0 is a character device and passes OpenDevice; it is
    // found out here, as it has no terminal settings.
    if (tcgetattr(fd, &settings) != 0) {
        *error = path + " is not a serial port (" + std::strerror(errno) + "): use --device for a printer device file";
        close(fd);
        return kNoHandle;
    }
    cfmakeraw(&settings);
    // CSIZE is a mask of several bits and must be cleared before CS8 is set. With PARENB and
    // CSTOPB off, the line has no parity and one stop bit.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line, so a cable without one does not read as a hang-up; CREAD
    // turns the receiver on.
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (line.rtsCts) settings.c_cflag |= CRTSCTS;
    // With software flow control on, the bytes 0x11 and 0x13 would be taken as start and stop
    // signs instead of data.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN 0 a read without data returns 0, which would look like a
    // hang-up; with 1 the non-blocking read says EAGAIN instead.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, baud->speed);
    cfsetospeed(&settings, baud->speed);
    termios applied{};
    // tcsetattr reports success when it could make any one of the changes, so the settings are
    // read back and the speed compared.
    if (tcsetattr(fd, TCSANOW, &settings) != 0 || tcgetattr(fd, &applied) != 0 ||
        cfgetospeed(&applied) != baud->speed) {
        *error = "the driver of " + path + " refused " + std::to_string(line.baud) + " baud 8N1: try another --baud";
        close(fd);
        return kNoHandle;
    }
    // What the printer sent before this run is no reply to our queries.
    tcflush(fd, TCIOFLUSH);
    return fd;
}

}  // namespace morvane::tool::io
