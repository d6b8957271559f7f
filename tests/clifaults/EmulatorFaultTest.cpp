// The emulator's TCP server under hostile clients: megabytes of random
// bytes, a client gone mid-command, many clients in a row. It keeps serving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cli/TestLinks.h"
#include "clifaults/FaultRun.h"
#include "support/TempDirectory.h"

namespace morvane::clifaults {
namespace {

const std::string kPaperWidthQuery("\x1d\x28\x45\x02\x00\x06\x03", 7);
const std::string kPaperWidthReply("7'3\x1f" "6\0", 6);

// Sends everything while taking whatever comes back, so the server never
// waits on this client; false if the link broke first.
bool SendDraining(int fd, const std::vector<uint8_t>& bytes) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd waiter{fd, POLLIN | POLLOUT, 0};
        if (poll(&waiter, 1, 10000) <= 0) return false;
        if (waiter.revents & POLLIN) {
            uint8_t sink[4096];
            if (read(fd, sink, sizeof sink) == 0) return false;
        }
        if (waiter.revents & POLLOUT) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN) return false;
            if (n > 0) sent += static_cast<size_t>(n);
        }
    }
    return true;
}

// The reply to one query, up to its terminating NUL; empty after 10 s.
std::string Ask(int fd, const std::string& query) {
    if (send(fd, query.data(), query.size(), MSG_NOSIGNAL) != ssize_t(query.size())) return {};
    std::string reply;
    while (reply.empty() || reply.back() != '\0') {
        pollfd waiter{fd, POLLIN, 0};
        char byte;
        if (poll(&waiter, 1, 10000) <= 0 || read(fd, &byte, 1) != 1) return {};
        reply.push_back(byte);
    }
    return reply;
}

// The one-byte reply to a query; -1 when none came within 10 s.
int AskByte(int fd, const std::vector<uint8_t>& query) {
    if (send(fd, query.data(), query.size(), MSG_NOSIGNAL) != ssize_t(query.size())) return -1;
    pollfd waiter{fd, POLLIN, 0};
    uint8_t byte = 0;
    if (poll(&waiter, 1, 10000) <= 0 || read(fd, &byte, 1) != 1) return -1;
    return byte;
}

TEST(EmulatorFaults, SurvivesHostileClientsAndKeepsServing) {
    signal(SIGPIPE, SIG_IGN);
    const test::CTempDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir});
    const std::string banner = emulator.ReadLine();
    const uint16_t port = ListeningPort(banner);
    ASSERT_NE(port, 0) << banner;
    uint64_t clients = 0;

    {
        SCOPED_TRACE("three megabytes of random bytes");
        std::mt19937 random(7);
        std::vector<uint8_t> noise(3 << 20);
        for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        EXPECT_TRUE(SendDraining(fd, noise));
        close(fd);
        ++clients;
    }
    const std::vector<std::string> cutCommands{
        kPaperWidthQuery.substr(0, 4),
        // A raster image that promises far more than comes.
        std::string("\x1d\x76\x30\x00\xff\x00\xff\x00\x55\x55", 10),
        std::string("\x1d\x49", 2),
    };
    for (const std::string& cut : cutCommands) {
        SCOPED_TRACE("a client gone mid-command");
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(send(fd, cut.data(), cut.size(), MSG_NOSIGNAL), ssize_t(cut.size()));
        close(fd);
        ++clients;
    }
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE("client " + std::to_string(i) + " in a row");
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Ask(fd, kPaperWidthQuery), kPaperWidthReply);
        close(fd);
        ++clients;
    }
    // A whole test print still gets every reply right.
    const clitest::ProgramRun print = clitest::RunProgram(
        kMorvane, {"--library", kLibrary, "print", "--timeout", kNeverReached, "--tcp", test::LoopbackAddress(port)},
        kRunGuardSeconds);
    EXPECT_EQ(print.exitCode, 0) << Describe(print);
    EXPECT_FALSE(clitest::SanitizerReported(print)) << print.err;
    ++clients;

    // Every connection is counted once served; the last may still be ending.
    const int fd = clitest::ConnectToLoopback(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Ask(fd, kPaperWidthQuery), kPaperWidthReply);
    close(fd);
    ++clients;
    char last[16];
    std::snprintf(last, sizeof last, "/%03u.png", static_cast<unsigned>(clients));
    // The picture is the last file a connection leaves, written once it ended.
    for (int i = 0; i < 3000 && access((dir + last).c_str(), F_OK) != 0; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_EQ(emulator.ReadLine(), "stopped; connections served: " + std::to_string(clients));
}

// Each connection meets a printer of its own: the drawer one connection
// opened is shut for the next, the paper and drawer replies agree with the
// real-time ones, and an opened drawer shuts once drawer.close has passed.
// The drawer stays open for a second: the two questions after the kick must
// find it open however long a loaded machine keeps this test from running.
TEST(EmulatorFaults, EveryConnectionHasItsOwnPrinterState) {
    const test::CTempDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(
        kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir, "--set", "drawer.close=1", "--fault", "near-end"});
    const std::string banner = emulator.ReadLine();
    const uint16_t port = ListeningPort(banner);
    ASSERT_NE(port, 0) << banner;
    const std::vector<uint8_t> kick{0x1B, 0x70, 0x00, 0x19, 0xFA};
    const std::vector<uint8_t> printer{0x10, 0x04, 0x01}, paper{0x10, 0x04, 0x04};
    const std::vector<uint8_t> paperSensor{0x1D, 0x72, 0x01}, drawerSensor{0x1D, 0x72, 0x02};
    for (int connection = 1; connection <= 2; ++connection) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(AskByte(fd, printer), 0x12);
        EXPECT_EQ(AskByte(fd, drawerSensor), 0x00);
        EXPECT_EQ(AskByte(fd, paper), 0x1E);
        EXPECT_EQ(AskByte(fd, paperSensor), 0x03);
        ASSERT_EQ(send(fd, kick.data(), kick.size(), MSG_NOSIGNAL), ssize_t(kick.size()));
        EXPECT_EQ(AskByte(fd, printer), 0x16);
        int level = AskByte(fd, drawerSensor);
        EXPECT_EQ(level, 0x01);
        for (int poll = 0; poll < 250 && level == 0x01; ++poll) {
            usleep(20000);
            level = AskByte(fd, drawerSensor);
        }
        EXPECT_EQ(level, 0x00) << "the drawer did not shut";
        EXPECT_EQ(AskByte(fd, printer), 0x12);
        // The first leaves its drawer open; the second still finds it shut.
        if (connection == 1) {
            ASSERT_EQ(send(fd, kick.data(), kick.size(), MSG_NOSIGNAL), ssize_t(kick.size()));
        }
        close(fd);
    }
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace morvane::clifaults
