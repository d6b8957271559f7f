// The port semantics of the real links, driven over a socket pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "port/CFdPort.h"
#include "port/CTcpPort.h"

namespace morvane::tool {
namespace {

constexpr PortTiming kQuickTiming{std::chrono::milliseconds(100), std::chrono::milliseconds(20),
                                  std::chrono::milliseconds(20)};

struct SocketPair {
    explicit SocketPair(PortTiming timing = kQuickTiming) {
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        port = std::make_unique<CFdPort>(fds[0], "pair", timing);
        own = fds[0];
        peer = fds[1];
    }
    ~SocketPair() {
        if (peer >= 0) close(peer);
    }
    void PeerSends(const std::string& text) { ASSERT_EQ(write(peer, text.data(), text.size()), ssize_t(text.size())); }
    void PeerCloses() {
        close(peer);
        peer = -1;
    }

    std::unique_ptr<CFdPort> port;
    int own;  // the port's descriptor
    int peer;
};

// Sends `bytes` from the printer's side once the test says its read has
// returned, or after 3 s: a read that waits longer than it should takes
// them, and the test sees it by its bytes, not by a clock.
class CLateSender {
public:
    CLateSender(int fd, std::string bytes)
        : thread([this, fd, bytes = std::move(bytes)] {
              readReturned.wait_for(std::chrono::seconds(3));
              (void)!write(fd, bytes.data(), bytes.size());
          }) {}
    ~CLateSender() { Join(); }
    CLateSender(const CLateSender&) = delete;
    CLateSender& operator=(const CLateSender&) = delete;
    // The read returned: send now.
    void Join() {
        if (!thread.joinable()) return;
        returned.set_value();
        thread.join();
    }

private:
    std::promise<void> returned;
    std::future<void> readReturned = returned.get_future();
    std::thread thread;
};

void WriteQuery(CFdPort& port) {
    uint32_t accepted = 0;
    ASSERT_EQ(port.Write(reinterpret_cast<const uint8_t*>("\x1dIB"), 3, &accepted), MORVANE_PORT_OK);
    ASSERT_EQ(accepted, 3u);
}

struct ReadStep {
    uint32_t status;
    std::string bytes;
};

std::string ReadOnce(CFdPort& port, uint32_t* status) {
    uint8_t area[128];
    uint32_t received = 0;
    *status = port.Read(area, sizeof area, &received);
    return std::string(reinterpret_cast<char*>(area), received);
}

// What the reads of one reply give for what the printer did.
TEST(FdPort, ReadsFollowThePrinter) {
    struct Row {
        const char* label;
        std::function<void(SocketPair&)> printer;
        std::vector<ReadStep> reads;
        const char* error;  // part of LastError(), or "" for none
    };
    const Row rows[] = {
        {"silent: no data, and the deadline is not restarted",
         [](SocketPair&) {},
         {{MORVANE_PORT_NO_DATA, ""}, {MORVANE_PORT_NO_DATA, ""}, {MORVANE_PORT_NO_DATA, ""}},
         "nothing came back within 0.1 s"},
        {"a reply, then nothing more",
         [](SocketPair& pair) { pair.PeerSends(std::string("_ACME\0", 6)); },
         {{MORVANE_PORT_OK, std::string("_ACME\0", 6)}, {MORVANE_PORT_NO_DATA, ""}},
         ""},
        {"the link closed",
         [](SocketPair& pair) { pair.PeerCloses(); },
         {{MORVANE_PORT_FAILED_1, ""}, {MORVANE_PORT_FAILED_1, ""}},
         "the link"},
        {"a reply and then the link closed",
         [](SocketPair& pair) {
             pair.PeerSends("7'3");
             pair.PeerCloses();
         },
         {{MORVANE_PORT_OK, "7'3"}, {MORVANE_PORT_FAILED_1, ""}},
         "the link"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SocketPair pair;
        uint32_t accepted = 0;
        ASSERT_EQ(pair.port->Write(reinterpret_cast<const uint8_t*>("\x1dIB"), 3, &accepted), MORVANE_PORT_OK);
        EXPECT_EQ(accepted, 3u);
        row.printer(pair);
        for (const ReadStep& step : row.reads) {
            uint32_t status = 0;
            EXPECT_EQ(ReadOnce(*pair.port, &status), step.bytes);
            EXPECT_EQ(status, step.status);
        }
        const bool broken = row.reads.back().status == MORVANE_PORT_FAILED_1;
        EXPECT_EQ(pair.port->Check(), broken ? MORVANE_PORT_FAILED_1 : MORVANE_PORT_OK);
        if (row.error[0] == '\0') {
            EXPECT_EQ(pair.port->LastError(), "");
        } else {
            EXPECT_NE(pair.port->LastError().find(row.error), std::string::npos) << pair.port->LastError();
        }
    }
}

// A reply that comes in pieces is one read: up to its NUL, up to a full
// area, or up to a quiet gap for a reply without a NUL.
TEST(FdPort, OneReadCollectsAWholeReply) {
    struct Row {
        const char* label;
        std::vector<std::string> pieces;
        uint32_t capacity;
        std::string read;
    };
    const Row rows[] = {
        {"up to the NUL", {"_AC", "ME", std::string("\0", 1)}, 128, std::string("_ACME\0", 6)},
        {"a full area", {"7'", "3\x1f", "6"}, 4, "7'3\x1f"},
        {"a status byte, ended by the quiet line", {"\x12"}, 128, "\x12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        signal(SIGPIPE, SIG_IGN);
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
        PortTiming timing = kQuickTiming;
        timing.replyTimeout = std::chrono::milliseconds(5000);
        timing.characterGap = std::chrono::milliseconds(1000);
        CFdPort port(fds[0], "pair", timing);
        std::thread printer([&] {
            for (const std::string& piece : row.pieces) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                (void)!write(fds[1], piece.data(), piece.size());
            }
        });
        uint8_t area[128];
        uint32_t received = 0;
        EXPECT_EQ(port.Read(area, row.capacity, &received), MORVANE_PORT_OK);
        printer.join();
        EXPECT_EQ(std::string(reinterpret_cast<char*>(area), received), row.read);
        close(fds[1]);
    }
}

// The reply timeout counts from the write that asked: a test longer than
// it still gets every later reply.
TEST(FdPort, EveryQueryGetsTheWholeReplyTimeout) {
    SocketPair pair;
    for (int query = 1; query <= 3; ++query) {
        SCOPED_TRACE("query " + std::to_string(query));
        WriteQuery(*pair.port);
        pair.PeerSends(std::string("_ACME\0", 6));
        uint32_t status = 0;
        EXPECT_EQ(ReadOnce(*pair.port, &status), std::string("_ACME\0", 6));
        EXPECT_EQ(status, MORVANE_PORT_OK);
        std::this_thread::sleep_for(kQuickTiming.replyTimeout + std::chrono::milliseconds(50));
    }
}

// Once a reply has begun, the next read waits the gap between two pieces of
// one reply, not what is left of the reply timeout; and a NUL ends a reply
// at once. Each row's printer sends more only after the read returned (or
// after 3 s, which a read waiting too long takes in).
TEST(FdPort, AReplyEndsWithoutWaitingOutTheTimeout) {
    struct Row {
        const char* label;
        std::string reply;
        std::vector<ReadStep> reads;  // before the late bytes come
    };
    const Row rows[] = {
        {"the read after a reply without a NUL", "7'3", {{MORVANE_PORT_OK, "7'3"}, {MORVANE_PORT_NO_DATA, ""}}},
        {"a reply ended by its NUL", std::string("_ACME\0", 6), {{MORVANE_PORT_OK, std::string("_ACME\0", 6)}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        PortTiming timing = kQuickTiming;
        timing.replyTimeout = std::chrono::milliseconds(20000);
        // A NUL must end the reply long before a quiet line would.
        timing.characterGap = row.reads.size() == 1 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(20);
        SocketPair pair(timing);
        WriteQuery(*pair.port);
        pair.PeerSends(row.reply);
        CLateSender late(pair.peer, "late");
        for (const ReadStep& step : row.reads) {
            uint32_t status = 0;
            EXPECT_EQ(ReadOnce(*pair.port, &status), step.bytes);
            EXPECT_EQ(status, step.status);
        }
        late.Join();
    }
}

// A write that takes some bytes before the printer stops again starts the
// stall anew: a printer that keeps taking a little is busy, never failed,
// however long the page takes.
TEST(FdPort, AWriteThatTookBytesStartsTheStallAgain) {
    SocketPair pair;
    const std::vector<uint8_t> page(32 << 20, 0x55);
    size_t sent = 0;
    std::vector<uint8_t> sink(1 << 16);
    // Each round waits at least the busy wait, so the rounds outlast the
    // reply timeout several times over.
    const int rounds = static_cast<int>(4 * kQuickTiming.replyTimeout / kQuickTiming.busyWait);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint32_t accepted = 0;
        const uint32_t status =
            pair.port->Write(page.data() + sent, static_cast<uint32_t>(page.size() - sent), &accepted);
        ASSERT_EQ(status, MORVANE_PORT_BUSY) << pair.port->LastError();
        ASSERT_GT(accepted, 0u);
        sent += accepted;
        ASSERT_LT(sent, page.size());
        // The printer takes what came, then stops again.
        while (read(pair.peer, sink.data(), sink.size()) > 0) {
        }
    }
}

// The link's end closes it; a close the system refuses fails the end.
TEST(FdPort, TheEndClosesTheLinkAndTellsAFailedClose) {
    {
        SocketPair pair;
        EXPECT_EQ(pair.port->Finish(std::chrono::milliseconds(100)), LinkEnd::kDelivered);
        uint8_t byte = 0;
        EXPECT_EQ(read(pair.peer, &byte, 1), 0) << "the printer sees the link end";
        EXPECT_EQ(pair.port->LastError(), "");
    }
    {
        SocketPair pair;
        // Its descriptor closed behind its back, the port's own close fails.
        close(pair.own);
        EXPECT_EQ(pair.port->Finish(std::chrono::milliseconds(100)), LinkEnd::kFailed);
        EXPECT_NE(pair.port->LastError().find("closing the link failed"), std::string::npos) << pair.port->LastError();
    }
}

TEST(FdPort, AFullLinkIsBusyWithTheCountTaken) {
    SocketPair pair;
    const std::vector<uint8_t> page(4 << 20, 0x55);
    uint32_t accepted = 0;
    ASSERT_EQ(pair.port->Write(page.data(), static_cast<uint32_t>(page.size()), &accepted), MORVANE_PORT_BUSY);
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, page.size());

    // Once the printer takes some, the rest goes on.
    std::vector<uint8_t> sink(1 << 16);
    uint64_t drained = 0;
    while (drained < accepted) {
        const ssize_t got = read(pair.peer, sink.data(), sink.size());
        if (got > 0) drained += static_cast<uint64_t>(got);
    }
    uint32_t more = 0;
    const uint32_t status = pair.port->Write(page.data() + accepted, 1024, &more);
    EXPECT_EQ(status, MORVANE_PORT_OK);
    EXPECT_EQ(more, 1024u);
}

TEST(FdPort, WritingToAClosedLinkFails) {
    SocketPair pair;
    pair.PeerCloses();
    uint32_t accepted = 7;
    EXPECT_EQ(pair.port->Write(reinterpret_cast<const uint8_t*>("\x1b@"), 2, &accepted), MORVANE_PORT_FAILED_1);
    EXPECT_EQ(accepted, 0u);
    EXPECT_FALSE(pair.port->LastError().empty());
}

TEST(HostPort, Parses) {
    struct Row {
        const char* text;
        bool valid;
        const char* host;
        uint16_t port;
    };
    const Row rows[] = {
        {"printer.local", true, "printer.local", 9100},
        {"10.0.0.5:9101", true, "10.0.0.5", 9101},
        {"[::1]:9000", true, "::1", 9000},
        {"[::1]", true, "::1", 9100},
        {"fe80::1", true, "fe80::1", 9100},
        {"", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:12ab", false, "", 0},
        {":9100", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]9100", false, "", 0},
    };
    for (const Row& row : rows) {
        HostPort parsed{"", 0};
        EXPECT_EQ(ParseHostPort(row.text, 9100, &parsed), row.valid) << row.text;
        if (!row.valid) continue;
        EXPECT_EQ(parsed.host, row.host) << row.text;
        EXPECT_EQ(parsed.port, row.port) << row.text;
    }
}

TEST(PrinterName, WidensUtf8) {
    EXPECT_EQ(WidenName("lp0"), u"lp0");
    EXPECT_EQ(WidenName("Caf\xc3\xa9"), u"Caf\u00e9");
    EXPECT_EQ(WidenName("\xf0\x9f\x96\xa8"), u"\U0001F5A8");
    EXPECT_EQ(WidenName("bad\xc3"), std::u16string(u"bad") + char16_t(0xC3));
}

}  // namespace
}  // namespace morvane::tool
