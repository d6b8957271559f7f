// The system calls under the links, one file a system: descriptors, poll
// and termios in LinkIoPosix.cpp; Winsock and the comm API in
// LinkIoWindows.cpp. The links' rules (CFdPort) and their set-up are written
// once above these calls.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Windows has no errno value for a socket shut down for writing; its own
// error for that is reported as this one.
#ifndef ESHUTDOWN
#define ESHUTDOWN 10058
#endif

namespace morvane::tool {

struct SerialLine;

namespace io {

// A descriptor on POSIX; on Windows, a socket or comm handle wrapped by
// LinkIoWindows.cpp.
using Handle = intptr_t;
inline constexpr Handle kNoHandle = -1;

// What Wait asks for and reports.
enum Event : short {
    kReadable = 1,
    kWritable = 2,
    kFailed = 4,      // an error is pending (PendingError tells which)
    kHungUp = 8,      // the far end or the device went away
    kPeerClosed = 16  // a socket's peer shut its side down
};

// Like read(2) and write(2) on a handle that never blocks: the count, 0 at
// end of file, or -1 with LastError() (EAGAIN when it would block).
long Read(Handle handle, uint8_t* area, size_t capacity);
long Write(Handle handle, const uint8_t* bytes, size_t count);
// A write to a socket whose peer is gone fails with EPIPE instead of
// raising a signal. With `more`, the system may hold what it took until
// Push, so that the writes between two reads leave as one (Windows sends
// each at once); what it took or refused is told at once all the same.
long Send(Handle handle, const uint8_t* bytes, size_t count, bool more);
// Sends at once what Send held for more.
void Push(Handle handle);
// The system call under Send, which a test replaces to refuse a write or to
// send each one at once; null puts the system's back. Returns the one it
// replaced.
using SendCall = long (*)(Handle handle, const uint8_t* bytes, size_t count, bool more);
SendCall ReplaceSend(SendCall call);
// Waits up to `milliseconds` for `events` (kHungUp and kFailed are always
// reported): 1 with `*happened`, 0 on time-out, -1 with LastError().
int Wait(Handle handle, short events, int milliseconds, short* happened);
// The error a socket holds once Wait said kFailed; EIO for other handles.
int PendingError(Handle handle);
// 0, or -1 with LastError(); the handle is gone either way.
int Close(Handle handle);
// How many written bytes still wait in this machine's queue for the link;
// false when the link keeps no count.
bool QueuedOutput(Handle handle, int* queued);
// Ends the sending side of a socket: 0, or -1 with LastError().
int ShutdownWrite(Handle handle);

// The calling thread's last error of these calls, as an errno value.
int LastError();
std::string ErrorText(int error);

// One address a host name resolved to, as the system hands it to connect.
struct SocketAddress {
    int family = 0;
    int type = 0;
    int protocol = 0;
    std::vector<uint8_t> bytes;
};
enum class Lookup { kFound, kUnknownHost, kFailed };
// The addresses of host:port for a stream connection; `why` says what went
// wrong for kFailed.
Lookup Resolve(const std::string& host, uint16_t port, std::vector<SocketAddress>* found, std::string* why);
// Connects within `timeout`, sets the socket to send small writes at once
// and never block: 0 with `*connected`, or the errno value of the failure.
int Connect(const SocketAddress& address, std::chrono::milliseconds timeout, Handle* connected);

// True when the system can set the line to `baud`.
bool IsSerialBaud(uint32_t baud);
// The slowest and the fastest rate the command takes for a line.
uint32_t SlowestSerialBaud();
uint32_t FastestSerialBaud();
// Opens a serial port raw, 8N1, with RTS/CTS only when asked, and drops what
// it held. A write that can take nothing waits up to `writeWait` before it
// says EAGAIN. kNoHandle with a one-line advice on failure.
Handle OpenSerial(const std::string& path, const SerialLine& line, std::chrono::milliseconds writeWait,
                  std::string* error);

}  // namespace io
}  // namespace morvane::tool
