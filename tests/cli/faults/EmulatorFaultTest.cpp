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

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/TestLinks.h"
#include "cli/faults/FaultRun.h"
#include "support/ScratchDirectory.h"

namespace morvane::clifaults {
namespace {

const std::string kPaperWidthQuery("\x1d\x28\x45\x02\x00\x06\x03", 7);
const std::string kPaperWidthReply(
    "7'3\x1f"
    "6\0",
    6);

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

// The emulator's last line, past the one it prints for each connection.
std::string StoppedLine(clitest::CBackgroundProgram& emulator) {
    for (std::string line = emulator.ReadLine(); !line.empty(); line = emulator.ReadLine()) {
        if (line.rfind("stopped;", 0) == 0) return line;
    }
    return {};
}

// The next `count` lines the emulator printed for connections; fewer when it
// stopped printing them.
std::vector<std::string> ConnectionLines(clitest::CBackgroundProgram& emulator, size_t count) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
        const std::string line = emulator.ReadLine();
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Children inherit it: a thousand hosts and the emulator serving them need
// more than the usual soft limit of 1,024 descriptors.
void RaiseOwnDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? 1 << 20 : limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

TEST(EmulatorFaults, SurvivesHostileClientsAndKeepsServing) {
    signal(SIGPIPE, SIG_IGN);
    const test::CScratchDirectory out("emulate");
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
    EXPECT_EQ(StoppedLine(emulator), "stopped; connections served: " + std::to_string(clients));
}

// Each connection meets a printer of its own: the drawer one connection
// opened is shut for the next, the paper and drawer replies agree with the
// real-time ones, and an opened drawer shuts once drawer.close has passed.
// The drawer stays open for a second: the two questions after the kick must
// find it open however long a loaded machine keeps this test from running.
TEST(EmulatorFaults, EveryConnectionHasItsOwnPrinterState) {
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir, "--set",
                                                    "drawer.close=1", "--fault", "near-end"});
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

// Point-of-sale software keeps its printer connection open all day, and
// some trickle a byte now and then: 200 such idle connections and 50
// trickling ones hold up no host, whose print passes within its own reply
// timeout (the command's default).
TEST(EmulatorFaults, IdleAndTricklingConnectionsHoldUpNoPrint) {
    signal(SIGPIPE, SIG_IGN);
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir});
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    constexpr size_t kIdle = 200;
    constexpr size_t kTrickling = 50;
    std::vector<int> idle;
    std::vector<int> trickling;
    for (size_t i = 0; i < kIdle + kTrickling; ++i) {
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0) << "connection " << i << " was refused";
        (i < kIdle ? idle : trickling).push_back(fd);
    }
    std::atomic<bool> printed{false};
    std::thread trickle([&] {
        for (int round = 0; round < 600 && !printed.load(); ++round) {
            for (int fd : trickling) send(fd, "\n", 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const clitest::ProgramRun print = clitest::RunProgram(
        kMorvane, {"--library", kLibrary, "print", "--tcp", test::LoopbackAddress(port)}, kRunGuardSeconds);
    printed.store(true);
    trickle.join();
    EXPECT_EQ(print.exitCode, 0) << Describe(print);
    EXPECT_FALSE(clitest::SanitizerReported(print)) << print.err;
    for (int fd : idle) close(fd);
    for (int fd : trickling) close(fd);
    const size_t connections = kIdle + kTrickling + 1;
    const std::vector<std::string> lines = ConnectionLines(emulator, connections);
    EXPECT_EQ(lines.size(), connections);
    size_t silent = 0;
    for (const std::string& line : lines) silent += line.find(": nothing sent, no files") != std::string::npos;
    EXPECT_EQ(silent, kIdle);
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_EQ(StoppedLine(emulator), "stopped; connections served: " + std::to_string(connections));
}

// The first signal lets a host still sending go on; a second, however soon,
// ends the emulator at once: its capture is kept whole, and its notes say
// the page was not drawn and how to draw it.
TEST(EmulatorFaults, ASecondSignalEndsTheEmulatorAtOnce) {
    signal(SIGPIPE, SIG_IGN);
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir});
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    const int host = clitest::ConnectToLoopback(port);
    ASSERT_GE(host, 0);
    const std::vector<uint8_t> sent{'H', 'A', 'L', 'F', ' ', 'A', ' ', 'P', 'A', 'G', 'E', 0x10, 0x04, 0x01};
    ASSERT_EQ(AskByte(host, sent), 0x12);
    // Different signals, so the second is not merged into the first.
    emulator.Signal(SIGINT);
    EXPECT_EQ(emulator.Stop(SIGTERM), 128 + SIGTERM);
    close(host);
    EXPECT_EQ(ReadText(dir + "/001.bin"), std::string(sent.begin(), sent.end()));
    EXPECT_NE(access((dir + "/001.png").c_str(), F_OK), 0);
    const std::string notes = ReadText(dir + "/001.txt");
    EXPECT_NE(notes.find("connection closed: the emulator stopped\npage not drawn: the emulator stopped before "
                         "drawing it; morvane render 001.bin --png 001.png draws it\n"),
              std::string::npos)
        << notes;
    const std::vector<std::string> lines = ConnectionLines(emulator, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("127\\.0\\.0\\.1:[0-9]+: 14 bytes, no page \\(the emulator "
                                                      "stopped before drawing it\\), 0 cuts, 0 drawer kicks, no "
                                                      "faults; closed: the emulator stopped")))
        << lines[0];
    EXPECT_EQ(lines[1], "stopped; connections served: 1");
}

// As each connection ends the emulator says what it came to: the host, the
// bytes, the page file, the cuts, the drawer kicks, the faults in play with
// what they did, and the notes below the page; its first line names the
// faults. --quiet prints none of it.
TEST(EmulatorFaults, EachConnectionEndsWithALine) {
    struct Row {
        const char* label;
        std::vector<std::string> faults;
        const char* banner;             // between "as a 80mm printer" and "; files go to"
        std::vector<std::string> host;  // the morvane command line, the target after it
        const char* line;               // a pattern, DIR standing for the folder
    };
    const Row rows[] = {
        {"a page", {}, "", {"print"}, "[0-9]+ bytes, page DIR/001\\.png, 1 cut, 0 drawer kicks, no faults, 0 notes"},
        {"a drawer kick",
         {},
         "",
         {"drawer", "1", "--drawer-wait", "0"},
         "20 bytes, page DIR/001\\.png, 0 cuts, 1 drawer kick, no faults, 1 note"},
        {"the paper runs out",
         {"--fault", "paper-end=600", "--fault", "near-end"},
         " with faults paper-end=600 and near-end",
         {"print"},
         "[0-9]+ bytes, page DIR/001\\.png, 0 cuts, 0 drawer kicks, faults paper-end=600 and near-end \\(paper end "
         "after byte 600: printing stopped at offset [0-9]+\\), 2 notes"},
        {"the cut fails",
         {"--fault", "cutter"},
         " with faults cutter",
         {"print"},
         "[0-9]+ bytes, page DIR/001\\.png, 0 cuts, 0 drawer kicks, faults cutter \\(autocutter error at the cut at "
         "offset [0-9]+: not cut, printing stopped\\), 1 note"},
        {"a fault that never strikes",
         {"--fault", "paper-end=100000"},
         " with faults paper-end=100000",
         {"drawer", "0", "--drawer-wait", "0"},
         "20 bytes, page DIR/001\\.png, 0 cuts, 1 drawer kick, faults "
         "paper-end=100000, 1 note"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const test::CScratchDirectory out("emulate");
        const std::string dir = out.Path();
        std::vector<std::string> arguments{"emulate", "--listen", kEmulatorListen, "--out", dir};
        arguments.insert(arguments.end(), row.faults.begin(), row.faults.end());
        clitest::CBackgroundProgram emulator(kMorvane, arguments);
        const std::string banner = emulator.ReadLine();
        const uint16_t port = ListeningPort(banner);
        ASSERT_NE(port, 0) << banner;
        const std::string address = test::LoopbackAddress(port);
        EXPECT_EQ(banner, "listening on " + address + " as a 80mm printer" + row.banner + "; files go to " + dir +
                              "; Ctrl-C stops");
        std::vector<std::string> host{"--library", kLibrary};
        host.insert(host.end(), row.host.begin(), row.host.end());
        host.insert(host.end(), {"--timeout", kNeverReached, "--quiet", "--tcp", address});
        const clitest::ProgramRun run = clitest::RunProgram(kMorvane, host, kRunGuardSeconds);
        EXPECT_FALSE(clitest::SanitizerReported(run)) << run.err;
        const std::vector<std::string> lines = ConnectionLines(emulator, 1);
        ASSERT_EQ(lines.size(), 1u);
        const std::string pattern =
            std::regex_replace(std::string("127\\.0\\.0\\.1:[0-9]+: ") + row.line, std::regex("DIR"), dir);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(pattern))) << lines[0] << "\nagainst " << pattern;
        EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    }

    SCOPED_TRACE("a connection that sends nothing, then --quiet");
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    {
        clitest::CBackgroundProgram emulator(
            kMorvane, {"emulate", "--listen", kEmulatorListen, "--out", dir, "--idle-timeout", "0.2"});
        const uint16_t port = ListeningPort(emulator.ReadLine());
        ASSERT_NE(port, 0);
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        const std::vector<std::string> lines = ConnectionLines(emulator, 1);
        close(fd);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(
            lines[0], std::regex("127\\.0\\.0\\.1:[0-9]+: nothing sent, no files; closed: nothing moved for the idle "
                                 "time limit")))
            << lines[0];
        EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    }
    std::string free;
    const int taken = clitest::ListenOnLoopback(&free);
    close(taken);
    clitest::CBackgroundProgram quiet(kMorvane, {"emulate", "--listen", free, "--out", dir, "--quiet"});
    int fd = -1;
    for (int i = 0; i < 500 && fd < 0; ++i) {
        fd = clitest::ConnectToLoopback(static_cast<uint16_t>(std::atoi(free.c_str() + free.rfind(':') + 1)));
        if (fd < 0) usleep(10000);
    }
    ASSERT_GE(fd, 0) << "the quiet emulator did not listen on " << free;
    EXPECT_EQ(AskByte(fd, {0x10, 0x04, 0x01}), 0x12);
    close(fd);
    for (int i = 0; i < 3000 && access((dir + "/001.png").c_str(), F_OK) != 0; ++i) usleep(10000);
    EXPECT_EQ(quiet.Stop(SIGTERM), 0);
    EXPECT_EQ(quiet.ReadLine(1), "");
}

// A burst of 1,000 hosts at once at one emulator: each prints its test page
// and every one is answered within its own reply timeout, however many
// pages wait to be drawn.
TEST(EmulatorFaults, ABurstOfAThousandHostsIsEveryOneAnswered) {
    RaiseOwnDescriptorLimit();
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(kMorvane,
                                         {"emulate", "--listen", kEmulatorListen, "--out", dir + "/captures"});
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    constexpr size_t kHosts = 1000;
    const std::string fleet = dir + "/fleet.txt";
    {
        std::ofstream file(fleet);
        for (size_t i = 0; i < kHosts; ++i) file << "tcp:" << test::LoopbackAddress(port) << "\n";
    }
    // The command's own reply timeout, as a host would use it.
    const clitest::ProgramRun run = clitest::RunProgram(
        kMorvane,
        {"--library", kLibrary, "print", "--targets", fleet, "--jobs", std::to_string(kHosts), "--json", "--quiet"},
        kRunGuardSeconds);
    EXPECT_FALSE(clitest::SanitizerReported(run)) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    size_t passed = 0;
    size_t lines = 0;
    std::istringstream results(run.out);
    for (std::string line; std::getline(results, line); ++lines) {
        passed += line.find("\"verdict\":\"pass\"") != std::string::npos;
    }
    EXPECT_EQ(passed, kHosts) << "of " << lines << " results";
    EXPECT_EQ(ConnectionLines(emulator, kHosts).size(), kHosts);
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_EQ(StoppedLine(emulator), "stopped; connections served: " + std::to_string(kHosts));
}

// Under a descriptor limit too low for its default of connections, the
// emulator says how many it serves at once and keeps every capture: more
// hosts than that wait their turn in the listen queue, none loses its files.
TEST(EmulatorFaults, ALowDescriptorLimitCostsNoCapture) {
    const test::CScratchDirectory out("emulate");
    const std::string dir = out.Path();
    clitest::CBackgroundProgram emulator(
        "/bin/sh", {"-c", "exec \"$@\" 2>\"$0\"", dir + "/err", "/usr/bin/prlimit", "--nofile=160:160", kMorvane,
                    "emulate", "--listen", kEmulatorListen, "--out", dir + "/captures"});
    const uint16_t port = ListeningPort(emulator.ReadLine());
    ASSERT_NE(port, 0);
    constexpr size_t kHosts = 120;
    std::vector<int> hosts;
    for (size_t i = 0; i < kHosts; ++i) {
        const int fd = clitest::ConnectToLoopback(port);
        ASSERT_GE(fd, 0) << "host " << i << " was refused";
        ASSERT_EQ(send(fd, "\n", 1, MSG_NOSIGNAL), 1);
        hosts.push_back(fd);
    }
    // Each waits its turn; as the first ones go, the rest are served.
    for (int fd : hosts) close(fd);
    EXPECT_EQ(ConnectionLines(emulator, kHosts).size(), kHosts);
    EXPECT_EQ(emulator.Stop(SIGTERM), 0);
    EXPECT_EQ(StoppedLine(emulator), "stopped; connections served: " + std::to_string(kHosts));
    EXPECT_EQ(ReadText(dir + "/err"),
              "morvane: serving at most 32 connections at once: the descriptor limit (ulimit -n) is 160\n");
    char last[32];
    std::snprintf(last, sizeof last, "/captures/%03zu.png", kHosts);
    EXPECT_EQ(access((dir + last).c_str(), F_OK), 0) << last;
}

}  // namespace
}  // namespace morvane::clifaults
