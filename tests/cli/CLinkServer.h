// The link side of a test printer on this machine: a loopback TCP server or
// a pseudo terminal, served on a thread of its own. The server keeps the
// descriptors, the thread and the end of each link; what comes in goes to
// the printer's handler, which answers on the same descriptor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace morvane::clitest {

enum class LinkKind { kTcp, kPty };

class CLinkHandler {
public:
    virtual ~CLinkHandler() = default;
    // A link opened; called with the server's lock held.
    virtual void BeginLink() = 0;
    // How many bytes the next read may take; 0 ends the link.
    virtual size_t Room() { return SIZE_MAX; }
    // The bytes read; the handler writes its reply to `fd`. False ends the link.
    virtual bool Take(int fd, const uint8_t* bytes, size_t count) = 0;
};

struct LinkOptions {
    bool stalled = false;            // pty only: the host's output stays stopped
    bool closePtyAfterLink = false;  // a pty link the printer ends is dropped for the host too
    bool resetTcpAfterLink = false;  // a TCP link the printer ends is reset, not closed
    bool holdWhenFull = false;       // once Room() is 0 the link stays open, unread, until the server stops
    bool ptyReopens = false;         // pty only: a host that closed its side may open it again, a link each time
};

class CLinkServer {
public:
    CLinkServer(LinkKind kind, LinkOptions options);
    // Stops serving: a printer holds its server as its last member, so the
    // thread ends before the handler's state goes.
    ~CLinkServer();
    CLinkServer(const CLinkServer&) = delete;
    CLinkServer& operator=(const CLinkServer&) = delete;

    // Serves until destroyed; once only, when the handler is whole.
    void Start(CLinkHandler* handler);

    // "127.0.0.2:PORT" (test::kLoopbackHost) or the pty's device path.
    const std::string& Address() const { return address; }
    // Guards what the handler records of the link.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex); }
    // The same lock once the link ended (waits up to 10 s for that).
    std::unique_lock<std::mutex> LockEnded() const;

private:
    void Serve();
    // Serves one open link until it closes, the handler ends it or the server stops.
    void ServeLink(int fd);
    bool StopAsked() const;

    LinkKind kind;
    LinkOptions options;
    CLinkHandler* handler = nullptr;
    std::string address;
    int listenFd = -1;
    int masterFd = -1;
    int stopPipe[2] = {-1, -1};
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool linkEnded = false;
    std::thread thread;
};

}  // namespace morvane::clitest
