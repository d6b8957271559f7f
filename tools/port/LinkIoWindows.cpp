#include "port/LinkIo.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "port/AddressLookup.h"
#include "port/CSerialPort.h"
#include "port/StopRequest.h"
#include "port/WindowsErrorText.h"

namespace morvane::tool::io {
namespace {

// What a Handle points to: a socket, or a comm port with the state its
// waits keep between calls.
struct Link {
    SOCKET socket = INVALID_SOCKET;
    HANDLE comm = INVALID_HANDLE_VALUE;
    DWORD writeWait = 0;             // ms a comm write waits for the line to take bytes
    bool writeTimedOut = false;      // the last comm write took nothing in writeWait
    std::optional<uint8_t> early;    // the byte a comm wait read to see data come
    std::optional<DWORD> readTotal;  // the read time-out the port holds
};

Link* Of(Handle handle) { return reinterpret_cast<Link*>(handle); }

thread_local int lastError = 0;

// The longest a wait goes without looking at the stop, in milliseconds.
constexpr int kStopSlice = 100;

// System errors without an errno value keep their own code above this.
constexpr int kSystemErrorBase = 0x40000;

struct ErrorRow {
    DWORD system;
    int error;
};

constexpr std::array<ErrorRow, 17> kSocketErrors{{
    {WSAEWOULDBLOCK, EAGAIN},
    {WSAEINPROGRESS, EINPROGRESS},
    {WSAEINTR, EINTR},
    {WSAECONNRESET, ECONNRESET},
    {WSAENETRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED},
    {WSAECONNREFUSED, ECONNREFUSED},
    {WSAETIMEDOUT, ETIMEDOUT},
    {WSAENETUNREACH, ENETUNREACH},
    {WSAEHOSTUNREACH, EHOSTUNREACH},
    {WSAEHOSTDOWN, EHOSTUNREACH},
    {WSAENETDOWN, ENETDOWN},
    {WSAENOTCONN, ENOTCONN},
    {WSAESHUTDOWN, ESHUTDOWN},
    {WSAENOTSOCK, EIO},
    {WSAEINVAL, EINVAL},
    {WSAEADDRNOTAVAIL, EHOSTUNREACH},
}};

// A comm port's driver says these when the device behind it went away.
constexpr std::array<ErrorRow, 9> kCommErrors{{
    {ERROR_DEVICE_REMOVED, ENODEV},
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
    {ERROR_BAD_COMMAND, ENODEV},
    {ERROR_ACCESS_DENIED, ENODEV},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_OPERATION_ABORTED, EIO},
    {ERROR_INVALID_HANDLE, EIO},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NOT_READY, ENODEV},
}};

template <size_t N>
int Map(const std::array<ErrorRow, N>& table, DWORD code) {
    for (const ErrorRow& row : table) {
        if (row.system == code) return row.error;
    }
    return kSystemErrorBase + static_cast<int>(code);
}

long SocketFailed() {
    lastError = Map(kSocketErrors, static_cast<DWORD>(WSAGetLastError()));
    return -1;
}

long CommFailed() {
    lastError = Map(kCommErrors, GetLastError());
    return -1;
}

// glibc's words for the errno values these links give, so that a message
// reads the same on both systems; the C library here has none for most.
constexpr std::array<std::pair<int, const char*>, 14> kErrorWords{{
    {EIO, "Input/output error"},
    {ENODEV, "No such device"},
    {EPIPE, "Broken pipe"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ECONNRESET, "Connection reset by peer"},
    {ECONNABORTED, "Software caused connection abort"},
    {ECONNREFUSED, "Connection refused"},
    {ETIMEDOUT, "Connection timed out"},
    {ENETUNREACH, "Network is unreachable"},
    {EHOSTUNREACH, "No route to host"},
    {ENETDOWN, "Network is down"},
    {ENOTCONN, "Transport endpoint is not connected"},
    {ESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    {EINPROGRESS, "Operation now in progress"},
}};

std::string SystemText(DWORD code) { return WindowsErrorText(code); }

bool StartWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Sets the read time-out of a comm port: 0 returns at once with what the
// driver holds, more waits up to that long for the bytes asked for. Both
// behave the same on Windows and under wine, unlike the "return at once
// with the first byte" setting (MAXDWORD, MAXDWORD, n), which wine waits
// the whole n out.
bool SetReadTotal(Link& link, DWORD milliseconds) {
    if (link.readTotal == milliseconds) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = milliseconds == 0 ? MAXDWORD : 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = milliseconds;
    // A write waits for the line that long, then gives what it sent.
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = link.writeWait;
    if (!SetCommTimeouts(link.comm, &timeouts)) {
        link.readTotal.reset();
        return false;
    }
    link.readTotal = milliseconds;
    return true;
}

long CommRead(Link& link, uint8_t* area, size_t capacity) {
    if (capacity == 0) return 0;
    size_t count = 0;
    if (link.early) {
        area[count++] = *link.early;
        link.early.reset();
    }
    DWORD got = 0;
    const DWORD room = static_cast<DWORD>(std::min<size_t>(capacity - count, 1u << 20));
    if (room > 0 && (!SetReadTotal(link, 0) || !ReadFile(link.comm, area + count, room, &got, nullptr))) {
        if (count > 0) return static_cast<long>(count);
        return CommFailed();
    }
    count += got;
    if (count == 0) {
        lastError = EAGAIN;
        return -1;
    }
    return static_cast<long>(count);
}

long CommWrite(Link& link, const uint8_t* bytes, size_t count) {
    link.writeTimedOut = false;
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
    if (!WriteFile(link.comm, bytes, chunk, &written, nullptr)) {
        const DWORD code = GetLastError();
        if (code != ERROR_TIMEOUT && code != ERROR_SEM_TIMEOUT) return CommFailed();
    }
    if (written == 0) {
        link.writeTimedOut = true;
        lastError = EAGAIN;
        return -1;
    }
    return static_cast<long>(written);
}

// A comm port cannot be polled: a wait to read reads one byte with the wait
// as its time-out and keeps it for the next read; a write already waited
// for the line, so a wait to write after one that took nothing is over.
int CommWait(Link& link, short events, int milliseconds, short* happened) {
    *happened = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(link.comm, &errors, &status)) {
        CommFailed();
        *happened = kHungUp;
        return 1;
    }
    if (events & kWritable) {
        if (!link.writeTimedOut) *happened |= kWritable;
        link.writeTimedOut = false;
    }
    if ((events & kReadable) && (link.early || status.cbInQue > 0)) *happened |= kReadable;
    if (*happened != 0 || (events & kReadable) == 0 || milliseconds <= 0) return *happened != 0 ? 1 : 0;

    uint8_t byte = 0;
    DWORD got = 0;
    if (!SetReadTotal(link, static_cast<DWORD>(milliseconds)) || !ReadFile(link.comm, &byte, 1, &got, nullptr)) {
        CommFailed();
        *happened = kHungUp;
        return 1;
    }
    if (got == 0) return 0;
    link.early = byte;
    *happened = kReadable;
    return 1;
}

int SocketWait(Link& link, short events, int milliseconds, short* happened) {
    WSAPOLLFD waiter{};
    waiter.fd = link.socket;
    if (events & kReadable) waiter.events |= POLLRDNORM;
    if (events & kWritable) waiter.events |= POLLWRNORM;
    const int ready = WSAPoll(&waiter, 1, milliseconds);
    *happened = 0;
    if (ready < 0) return static_cast<int>(SocketFailed());
    if (ready == 0) return 0;
    // A peer that shut its side down shows as a hang-up here.
    if (waiter.revents & POLLRDNORM) *happened |= kReadable;
    if (waiter.revents & POLLWRNORM) *happened |= kWritable;
    if (waiter.revents & POLLERR) *happened |= kFailed;
    if (waiter.revents & (POLLHUP | POLLNVAL)) *happened |= kHungUp;
    return 1;
}

}  // namespace

long Read(Handle handle, uint8_t* area, size_t capacity) {
    Link& link = *Of(handle);
    if (link.comm != INVALID_HANDLE_VALUE) return CommRead(link, area, capacity);
    const int got =
        recv(link.socket, reinterpret_cast<char*>(area), static_cast<int>(std::min<size_t>(capacity, INT_MAX)), 0);
    return got == SOCKET_ERROR ? SocketFailed() : got;
}

long Write(Handle handle, const uint8_t* bytes, size_t count) {
    Link& link = *Of(handle);
    if (link.comm != INVALID_HANDLE_VALUE) return CommWrite(link, bytes, count);
    const int sent =
        send(link.socket, reinterpret_cast<const char*>(bytes), static_cast<int>(std::min<size_t>(count, INT_MAX)), 0);
    return sent == SOCKET_ERROR ? SocketFailed() : sent;
}

namespace {

// Windows raises no signal for a write to a closed socket, and Winsock has
// no way to hold a write for more: each goes out at once.
long SystemSend(Handle handle, const uint8_t* bytes, size_t count, bool) { return Write(handle, bytes, count); }

std::atomic<SendCall> sendCall{&SystemSend};

}  // namespace

long Send(Handle handle, const uint8_t* bytes, size_t count, bool more) {
    return sendCall.load(std::memory_order_relaxed)(handle, bytes, count, more);
}

SendCall ReplaceSend(SendCall call) { return sendCall.exchange(call != nullptr ? call : &SystemSend); }

void Push(Handle) {}

// Winsock and the comm API cannot wait for the stop's event beside the
// link, so a wait goes in slices and a stop ends it within one; it then
// reports nothing, as a time-out, and StopSignal() tells. A comm wait to
// write does not wait (the write did), so it is asked once.
int Wait(Handle handle, short events, int milliseconds, short* happened) {
    Link& link = *Of(handle);
    const bool comm = link.comm != INVALID_HANDLE_VALUE;
    if (comm && (events & kReadable) == 0) return CommWait(link, events, milliseconds, happened);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        *happened = 0;
        if (StopRequested()) return 0;
        int slice = kStopSlice;
        if (milliseconds >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            slice = static_cast<int>(std::clamp<long long>(left.count(), 0, kStopSlice));
        }
        const int ready = comm ? CommWait(link, events, slice, happened) : SocketWait(link, events, slice, happened);
        if (ready != 0 || (milliseconds >= 0 && std::chrono::steady_clock::now() >= until)) return ready;
    }
}

int PendingError(Handle handle) {
    Link& link = *Of(handle);
    int error = 0;
    int length = sizeof error;
    if (link.socket != INVALID_SOCKET &&
        getsockopt(link.socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error != 0) {
        return Map(kSocketErrors, static_cast<DWORD>(error));
    }
    return EIO;
}

int Close(Handle handle) {
    Link* link = Of(handle);
    long result = 0;
    if (link->socket != INVALID_SOCKET && closesocket(link->socket) != 0) result = SocketFailed();
    if (link->comm != INVALID_HANDLE_VALUE && !CloseHandle(link->comm)) result = CommFailed();
    delete link;
    return static_cast<int>(result);
}

// A comm port counts what its driver holds; Winsock keeps no count a
// program can read.
bool QueuedOutput(Handle handle, int* queued) {
    Link& link = *Of(handle);
    DWORD errors = 0;
    COMSTAT status{};
    if (link.comm == INVALID_HANDLE_VALUE || !ClearCommError(link.comm, &errors, &status)) return false;
    *queued = static_cast<int>(std::min<DWORD>(status.cbOutQue, INT_MAX));
    return true;
}

int ShutdownWrite(Handle handle) {
    Link& link = *Of(handle);
    if (link.socket == INVALID_SOCKET) {
        lastError = ENOTSOCK;
        return -1;
    }
    return shutdown(link.socket, SD_SEND) == 0 ? 0 : static_cast<int>(SocketFailed());
}

int LastError() { return lastError; }

std::string ErrorText(int error) {
    if (error >= kSystemErrorBase) return SystemText(static_cast<DWORD>(error - kSystemErrorBase));
    for (const auto& [number, words] : kErrorWords) {
        if (number == error) return words;
    }
    return std::strerror(error);
}

Lookup Resolve(const std::string& host, uint16_t port, std::vector<SocketAddress>* found, std::string* why) {
    if (!StartWinsock()) {
        *why = "the network library did not start";
        return Lookup::kFailed;
    }
    return LookUpStream(host, port, found, why, [](int code) { return SystemText(static_cast<DWORD>(code)); });
}

int Connect(const SocketAddress& address, std::chrono::milliseconds timeout, Handle* connected) {
    if (!StartWinsock()) return ENETDOWN;
    const SOCKET fd = socket(address.family, address.type, address.protocol);
    if (fd == INVALID_SOCKET) return (SocketFailed(), lastError);
    const auto fail = [fd](int error) {
        closesocket(fd);
        return error;
    };
    u_long nonBlocking = 1;
    if (ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) return fail((SocketFailed(), lastError));
    const auto* where = reinterpret_cast<const sockaddr*>(address.bytes.data());
    if (connect(fd, where, static_cast<int>(address.bytes.size())) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return fail((SocketFailed(), lastError));
        // select, not WSAPoll: older Windows versions' WSAPoll never reports a
        // refused connection.
        // In slices, as Wait, so that a stop ends it (as EINTR) within one.
        fd_set writable;
        fd_set failed;
        const auto until = std::chrono::steady_clock::now() + timeout;
        int ready = 0;
        while (ready == 0) {
            if (StopRequested()) return fail(EINTR);
            const auto left = std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail(ETIMEDOUT);
            const long long slice = std::min<long long>(left.count(), kStopSlice * 1000LL);
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(fd, &writable);
            FD_SET(fd, &failed);
            timeval wait{static_cast<long>(slice / 1000000), static_cast<long>(slice % 1000000)};
            ready = select(0, nullptr, &writable, &failed, &wait);
        }
        if (ready < 0) return fail((SocketFailed(), lastError));
        int error = 0;
        int length = sizeof error;
        if (FD_ISSET(fd, &failed) || !FD_ISSET(fd, &writable)) {
            getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
            return fail(error != 0 ? Map(kSocketErrors, static_cast<DWORD>(error)) : ECONNREFUSED);
        }
    }
    // Queries are a few bytes each; they must not wait for more.
    const BOOL on = TRUE;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    auto* link = new Link{};
    link->socket = fd;
    *connected = reinterpret_cast<Handle>(link);
    return 0;
}

// The driver decides which rates it takes; SetCommState says so.
bool IsSerialBaud(uint32_t baud) { return baud > 0; }

// The same range as on POSIX, so that a bad --baud reads the same on both;
// within it, the driver decides.
uint32_t SlowestSerialBaud() { return 300; }

uint32_t FastestSerialBaud() { return 4000000; }

Handle OpenSerial(const std::string& path, const SerialLine& line, std::chrono::milliseconds writeWait,
                  std::string* error) {
    // COM10 and above open only by their device name.
    const std::string device = path.rfind("\\\\", 0) == 0 ? path : "\\\\.\\" + path;
    const HANDLE comm =
        CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (comm == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            *error = "no such serial port " + path + ": check the name (the Device Manager lists them under Ports)";
        } else if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
            *error = path + " is busy: another program holds it; close that program and retry";
        } else {
            *error = "cannot open " + path + ": " + SystemText(code);
        }
        return kNoHandle;
    }
    const auto fail = [comm](std::string message, std::string* out) {
        *out = std::move(message);
        CloseHandle(comm);
        return kNoHandle;
    };
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(comm, &settings)) {
        return fail(path + " is not a serial port (" + SystemText(GetLastError()) + ")", error);
    }
    settings.BaudRate = line.baud;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = line.rtsCts ? TRUE : FALSE;
    settings.fRtsControl = line.rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!SetCommState(comm, &settings) || !GetCommState(comm, &applied) || applied.BaudRate != line.baud) {
        return fail("the driver of " + path + " refused " + std::to_string(line.baud) + " baud 8N1: try another --baud",
                    error);
    }
    auto* link = new Link{};
    link->comm = comm;
    link->writeWait = static_cast<DWORD>(std::max<long long>(writeWait.count(), 1));
    if (!SetReadTotal(*link, 0)) {
        delete link;
        return fail("cannot set the time-outs of " + path + ": " + SystemText(GetLastError()), error);
    }
    // What the printer sent before this run is no reply to our queries.
    PurgeComm(comm, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return reinterpret_cast<Handle>(link);
}

}  // namespace morvane::tool::io

namespace morvane::tool {

std::string WindowsErrorText(unsigned long code) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string words =
        length > 0 && text != nullptr ? std::string(text, length) : "system error " + std::to_string(code);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
        words.pop_back();
    }
    return words;
}

}  // namespace morvane::tool
