// One host's connection to the emulator: its own printer and its own
// files, made at its first byte. The server's event loop owns it and hands
// it to one serving thread at a time, so no two threads touch it at once;
// until it sends a byte it holds no more than its socket and a few numbers.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvane::vp {

class CServer;

class CConnection {
public:
    using Clock = std::chrono::steady_clock;

    CConnection(CServer& server, int fd, std::string peer, Clock::time_point now);
    ~CConnection();
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

    // On a serving thread: reads what the host sent (a bounded share, so
    // one busy host cannot keep the thread from the others), answers it,
    // keeps it, and sends what the host is owed as far as it takes it.
    void Service(std::vector<uint8_t>& buffer);
    // On a serving thread, once: closes the socket and the files and hands
    // the page to be drawn. `why` says why the emulator closed it; empty
    // when the host did.
    void End(const std::string& why);

    int Fd() const { return fd; }
    // Reads stop while the host leaves many replies untaken, so it cannot
    // make the emulator keep an unbounded queue of them.
    bool WantsToRead() const;
    bool WantsToSend() const { return !owed.empty(); }
    // The host has gone, or has sent all it will and taken every reply.
    bool Done() const { return gone || (inputEnded && owed.empty()); }
    bool SentAnything() const { return capture != nullptr; }
    Clock::time_point Started() const { return start; }
    Clock::time_point LastMoved() const { return lastMoved; }

    // The event loop's own marks, never touched by a serving thread.
    struct LoopMarks {
        bool handedOver = false;  // a serving thread has it
        std::optional<Clock::time_point> deadline;
    };
    LoopMarks marks;

private:
    struct Capture;

    void Begin();
    void Take(const uint8_t* bytes, size_t count);
    // False when the host is gone.
    bool SendOwed();

    CServer& server;
    int fd;
    std::string peer;
    Clock::time_point start;
    Clock::time_point lastMoved;
    std::unique_ptr<Capture> capture;
    std::vector<uint8_t> owed;
    bool inputEnded = false;
    bool gone = false;
};

}  // namespace morvane::vp
