// The TCP link over loopback: the writes between two reads leave together,
// and nothing the library wrote waits once it reads, pauses or ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "port/CTcpPort.h"
#include "support/Loopback.h"

namespace morvane::tool {
namespace {

// A printer's side of one connection on loopback.
class CLoopbackPeer {
public:
    explicit CLoopbackPeer(std::chrono::milliseconds replyTimeout = std::chrono::milliseconds(5000)) {
        signal(SIGPIPE, SIG_IGN);
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, morvane::test::kLoopbackHost, &where.sin_addr);
        socklen_t length = sizeof where;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length), 0);
        PortTiming timing;
        timing.replyTimeout = replyTimeout;
        std::string error;
        port = CTcpPort::Open({morvane::test::kLoopbackHost, ntohs(where.sin_port)}, "tcp", timing,
                              std::chrono::seconds(10), &error);
        EXPECT_TRUE(port) << error;
        fd = accept(listener, nullptr, nullptr);
        EXPECT_GE(fd, 0);
        // The port's own socket is the one whose address is this end's peer.
        sockaddr_in far{};
        socklen_t farLength = sizeof far;
        getpeername(fd, reinterpret_cast<sockaddr*>(&far), &farLength);
        for (int candidate = 0; candidate < 4096 && portFd < 0; ++candidate) {
            sockaddr_in own{};
            socklen_t ownLength = sizeof own;
            if (candidate != fd && getsockname(candidate, reinterpret_cast<sockaddr*>(&own), &ownLength) == 0 &&
                own.sin_family == AF_INET && own.sin_port == far.sin_port &&
                own.sin_addr.s_addr == far.sin_addr.s_addr) {
                portFd = candidate;
            }
        }
        EXPECT_GE(portFd, 0);
    }
    ~CLoopbackPeer() {
        if (fd >= 0) close(fd);
        close(listener);
    }
    CLoopbackPeer(const CLoopbackPeer&) = delete;
    CLoopbackPeer& operator=(const CLoopbackPeer&) = delete;

    // Whether any byte has come, without waiting.
    bool AnyCame() const {
        pollfd waiter{fd, POLLIN, 0};
        return poll(&waiter, 1, 0) == 1;
    }
    // Reads until `count` bytes came, each wait bounded: what came.
    std::string Take(size_t count) const {
        std::string got;
        char area[1 << 16];
        while (got.size() < count) {
            pollfd waiter{fd, POLLIN, 0};
            if (poll(&waiter, 1, 5000) != 1) break;
            const ssize_t n = read(fd, area, std::min(sizeof area, count - got.size()));
            if (n <= 0) break;
            got.append(area, static_cast<size_t>(n));
        }
        return got;
    }
    void Send(const std::string& bytes) const {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Ends the connection with a reset instead of a close.
    void Reset() {
        const linger now{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close(fd);
        fd = -1;
    }
    void Close() {
        close(fd);
        fd = -1;
    }
    // Ends this side's sending, still holding the connection.
    void EndSending() const { shutdown(fd, SHUT_WR); }

    // Waits up to 5 s for the port's socket to learn that the link is gone.
    bool PortSeesTheLoss() const {
        pollfd waiter{portFd, POLLIN, 0};
        return poll(&waiter, 1, 5000) == 1 && (waiter.revents & (POLLERR | POLLHUP)) != 0;
    }
    // What the port's socket holds that has not left this machine.
    int Unsent() const {
        int count = -1;
        ioctl(portFd, SIOCOUTQNSD, &count);
        return count;
    }
    // How many segments with data the port's socket sent.
    uint32_t DataSegments() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        getsockopt(portFd, IPPROTO_TCP, TCP_INFO, &info, &length);
        return info.tcpi_data_segs_out;
    }

    std::unique_ptr<CTcpPort> port;

private:
    int portFd = -1;
    int listener = -1;
    int fd = -1;
};

uint32_t Write(CLinkPort& port, const std::string& bytes) {
    uint32_t accepted = 0;
    const uint32_t status =
        port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &accepted);
    EXPECT_EQ(accepted, status == MORVANE_PORT_OK ? bytes.size() : accepted);
    return status;
}

std::string Read(CLinkPort& port, uint32_t* status) {
    uint8_t area[128];
    uint32_t received = 0;
    *status = port.Read(area, sizeof area, &received);
    return std::string(reinterpret_cast<char*>(area), received);
}

// Writes made one after another leave as one segment (or as a few, should
// the system send what it holds while this thread is held up), and they
// leave the moment the port reads or the host says the test is over.
TEST(TcpPort, TheWritesBetweenTwoReadsLeaveTogether) {
    CLoopbackPeer peer(std::chrono::milliseconds(1));
    ASSERT_TRUE(peer.port);
    const uint32_t before = peer.DataSegments();
    const std::string pieces = "\x1b@\x1b@\x1b@\x1b@\x1b@";
    for (const char piece : pieces) ASSERT_EQ(Write(*peer.port, std::string(1, piece)), MORVANE_PORT_OK);
    uint32_t status = 0;
    EXPECT_EQ(Read(*peer.port, &status), "");
    EXPECT_EQ(status, MORVANE_PORT_NO_DATA);
    EXPECT_EQ(peer.Unsent(), 0) << "the read did not let go of the writes before it";
    EXPECT_EQ(peer.Take(pieces.size()), pieces);
    EXPECT_LE(peer.DataSegments() - before, pieces.size() / 2) << "the writes left one by one";

    ASSERT_EQ(Write(*peer.port, "\x1b@"), MORVANE_PORT_OK);
    peer.port->Release();
    EXPECT_EQ(peer.Unsent(), 0) << "the release did not let go of the write";
    EXPECT_EQ(peer.Take(2), "\x1b@");
}

// A printer that answers only once it has the whole query, written in
// pieces, answers the read that follows.
TEST(TcpPort, APrinterThatWaitsForTheWholeQueryAnswers) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.port);
    for (const char* piece : {"\x1d", "I", "B"}) ASSERT_EQ(Write(*peer.port, piece), MORVANE_PORT_OK);
    std::thread printer([&] {
        if (peer.Take(3) == "\x1dIB") peer.Send(std::string("_ACME\0", 6));
    });
    uint32_t status = 0;
    EXPECT_EQ(Read(*peer.port, &status), std::string("_ACME\0", 6));
    EXPECT_EQ(status, MORVANE_PORT_OK) << peer.port->LastError();
    printer.join();
}

// A printer that stops taking data makes the write busy; what the port had
// taken by then reaches the printer once it reads again, with no other
// call of the port.
TEST(TcpPort, ABusyWriteLetsGoOfWhatItTook) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.port);
    const std::string page(64 << 20, 'x');
    uint32_t accepted = 0;
    ASSERT_EQ(
        peer.port->Write(reinterpret_cast<const uint8_t*>(page.data()), static_cast<uint32_t>(page.size()), &accepted),
        MORVANE_PORT_BUSY);
    ASSERT_GT(accepted, 0u);
    EXPECT_EQ(peer.Take(accepted).size(), accepted);
}

// A printer that reset the connection fails the next write in the words
// for a reset, with nothing taken; the port is broken from then on.
TEST(TcpPort, AResetFailsTheNextWrite) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.port);
    peer.Reset();
    ASSERT_TRUE(peer.PortSeesTheLoss());
    uint32_t accepted = 7;
    EXPECT_EQ(peer.port->Write(reinterpret_cast<const uint8_t*>("\x1b@"), 2, &accepted), MORVANE_PORT_FAILED_1);
    EXPECT_EQ(accepted, 0u);
    EXPECT_EQ(peer.port->LastError(), "the printer reset the connection");
    EXPECT_EQ(peer.port->Check(), MORVANE_PORT_FAILED_1);
}

// After the last reply the printer ends its side: a close is the end of a
// healthy link, a reset is a failure, also when every query was answered,
// before or after the host ended its own side.
TEST(TcpPort, ThePrintersEndDecidesTheLinksEnd) {
    enum class End { kClose, kReset, kResetAtTheHostsEnd };
    struct Row {
        const char* label;
        End end;
        LinkEnd link;
        const char* error;
    };
    const Row rows[] = {
        {"closed", End::kClose, LinkEnd::kDelivered, ""},
        {"reset", End::kReset, LinkEnd::kFailed, "the printer reset the connection"},
        {"reset once the host ended its side", End::kResetAtTheHostsEnd, LinkEnd::kFailed,
         "the printer reset the connection"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CLoopbackPeer peer;
        ASSERT_TRUE(peer.port);
        ASSERT_EQ(Write(*peer.port, "\x10\x04\x01"), MORVANE_PORT_OK);
        peer.port->Release();
        ASSERT_EQ(peer.Take(3), "\x10\x04\x01");
        peer.Send("\x12");
        uint32_t status = 0;
        ASSERT_EQ(Read(*peer.port, &status), "\x12");
        ASSERT_EQ(status, MORVANE_PORT_OK);
        std::thread printer;
        if (row.end == End::kClose) peer.Close();
        if (row.end == End::kReset) peer.Reset();
        if (row.end == End::kResetAtTheHostsEnd) {
            printer = std::thread([&] {
                peer.Take(1);  // the end of file of the host's half-close
                peer.Reset();
            });
        }
        EXPECT_EQ(peer.port->Finish(std::chrono::milliseconds(5000)), row.link);
        EXPECT_EQ(peer.port->LastError(), row.error);
        if (printer.joinable()) printer.join();
    }
}

// A printer that stops reading and ends its side has hung up: the write
// that waits for room learns it and fails with the printer's close, rather than
// waiting out the timeout as for a printer that is only slow.
TEST(TcpPort, APrinterThatStopsReadingAndEndsItsSideHasHungUp) {
    CLoopbackPeer peer;
    ASSERT_TRUE(peer.port);
    peer.EndSending();
    const std::string page(64 << 20, 'x');
    uint32_t status = MORVANE_PORT_OK;
    uint32_t sent = 0;
    for (int i = 0; i < 10 && (status == MORVANE_PORT_OK || status == MORVANE_PORT_BUSY) && sent < page.size(); ++i) {
        uint32_t accepted = 0;
        status = peer.port->Write(reinterpret_cast<const uint8_t*>(page.data()) + sent,
                                  static_cast<uint32_t>(page.size() - sent), &accepted);
        sent += accepted;
    }
    EXPECT_EQ(status, MORVANE_PORT_FAILED_1);
    EXPECT_LT(sent, page.size());
    EXPECT_EQ(peer.port->LastError(), "the printer closed the connection");
}

}  // namespace
}  // namespace morvane::tool
