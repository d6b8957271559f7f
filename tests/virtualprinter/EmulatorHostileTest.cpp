// The emulator under hostile clients: an idle one, a slow one, one that
// never reads, a print left half-sent, a stream past the capture cap and
// 500 hosts at once. Every other client is still answered, each hostile one
// is closed at its deadline, and what is kept is numbered without a gap.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "common/DescriptorLimit.h"
#include "support/Loopback.h"
#include "virtualprinter/Helpers.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const Bytes kSettingQuery = {0x1D, 0x28, 0x45, 0x02, 0x00, 0x06, 0x03};
const Bytes kSettingReply = {0x37, 0x27, '3', 0x1F, '6', 0x00};
const Bytes kStatusQuery = {0x10, 0x04, 0x01};
// A generous bound for a reply on a busy machine; the hostile clients'
// deadlines below are far longer, so an answer within it was not held up.
constexpr int kReplyMillis = 10000;

using morvane::test::ConnectToLoopback;
using morvane::test::SendAll;

Bytes Receive(int fd, size_t count, int millis = kReplyMillis) {
    return morvane::test::ReceiveFor(fd, count, std::chrono::milliseconds(millis));
}

// True when the emulator closes the connection within `millis`.
bool ClosedWithin(int fd, int millis) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(millis);
    while (Clock::now() < deadline) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        uint8_t sink[4096];
        const ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n <= 0) return true;
    }
    return false;
}

bool WaitForServed(const CEmulator& emulator, uint64_t count) {
    for (int i = 0; i < 3000 && emulator.ConnectionsServed() < count; ++i) std::this_thread::sleep_for(10ms);
    return emulator.ConnectionsServed() >= count;
}

std::string Text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

class CRunningEmulator {
public:
    CRunningEmulator(const fs::path& directory, EmulatorOptions options) {
        options.listenHost = morvane::test::kLoopbackHost;
        options.listenPort = 0;
        options.outDir = directory.string();
        options.report = [this](const std::string& message) {
            std::lock_guard lock(mutex);
            reports.push_back(message);
        };
        options.ended = [this](const ConnectionSummary& summary) {
            std::lock_guard lock(mutex);
            summaries.push_back(summary);
        };
        emulator.emplace(MakeProfile("80mm", nullptr), options);
        std::string error;
        started = emulator->Start(&error);
        EXPECT_TRUE(started) << error;
        if (started) server = std::thread([this] { emulator->Serve(); });
    }
    ~CRunningEmulator() { Stop(); }
    void Stop() {
        if (!server.joinable()) return;
        emulator->Stop();
        server.join();
    }
    uint16_t Port() const { return emulator->Port(); }
    CEmulator& operator*() { return *emulator; }
    std::vector<std::string> Reports() {
        std::lock_guard lock(mutex);
        return reports;
    }
    std::vector<ConnectionSummary> Summaries() {
        std::lock_guard lock(mutex);
        return summaries;
    }

private:
    std::optional<CEmulator> emulator;
    std::thread server;
    bool started = false;
    std::mutex mutex;
    std::vector<std::string> reports;
    std::vector<ConnectionSummary> summaries;
};

// Hostile clients that would each hold a one-at-a-time printer for a
// minute, while well-behaved hosts come and go and must all be answered.
TEST(EmulatorHostile, NoClientHoldsUpAnother) {
    const test::CScratchDirectory directory("hostile");
    CRunningEmulator emulator(directory.Path(), {.idleTimeout = 60s, .maxConnectionTime = 120s});
    const uint16_t port = emulator.Port();

    const int idle = ConnectToLoopback(port);
    const int neverReads = ConnectToLoopback(port);
    const int halfPrint = ConnectToLoopback(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(neverReads, 0);
    ASSERT_GE(halfPrint, 0);
    // Queries enough to fill both socket buffers with replies it never takes.
    fcntl(neverReads, F_SETFL, O_NONBLOCK);
    Bytes queries;
    for (int i = 0; i < 100000; ++i) queries.insert(queries.end(), kStatusQuery.begin(), kStatusQuery.end());
    for (size_t sent = 0; sent < queries.size();) {
        const ssize_t n = send(neverReads, queries.data() + sent, queries.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // its sending side is full too: the emulator stopped reading it
        sent += size_t(n);
    }
    // A print that stops in the middle of a raster image.
    ASSERT_TRUE(SendAll(halfPrint,
                        test::Concat({test::Text("RECEIPT"), {0x0A, 0x1D, 0x76, 0x30, 0x00, 0x30, 0x00, 0x40, 0x00}})));
    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
        const int fd = ConnectToLoopback(port);
        for (int i = 0; i < 100 && !slowDone.load() && fd >= 0; ++i) {
            SendAll(fd, {0x0A});
            std::this_thread::sleep_for(100ms);
        }
        if (fd >= 0) close(fd);
    });

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("host " + std::to_string(i));
        const int fd = ConnectToLoopback(port);
        ASSERT_GE(fd, 0);
        // A status request while the half-sent print is still connected.
        ASSERT_TRUE(SendAll(fd, kStatusQuery));
        EXPECT_EQ(Receive(fd, 1).size(), 1u);
        ASSERT_TRUE(SendAll(fd, kSettingQuery));
        EXPECT_EQ(Receive(fd, kSettingReply.size()), kSettingReply);
        close(fd);
    }
    slowDone.store(true);
    slow.join();
    for (int fd : {idle, neverReads, halfPrint}) close(fd);
    EXPECT_TRUE(WaitForServed(*emulator, 14));
    emulator.Stop();
    EXPECT_EQ(emulator.Reports(), std::vector<std::string>{});
    // The idle client sent nothing and left nothing: 13 connections sent.
    for (int number = 1; number <= 13; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.bin", number);
        EXPECT_TRUE(fs::exists(directory / name)) << name;
    }
    EXPECT_FALSE(fs::exists(directory / "014.bin"));
}

// The idle limit is ten times the slow client's pause between bytes, so
// only a machine that keeps this test from running for a second could make
// that client idle.
TEST(EmulatorHostile, DeadlinesCloseIdleAndEndlessClients) {
    const test::CScratchDirectory directory("deadlines");
    CRunningEmulator emulator(directory.Path(), {.idleTimeout = 1000ms, .maxConnectionTime = 3000ms});
    const uint16_t port = emulator.Port();
    const auto start = Clock::now();
    const int idle = ConnectToLoopback(port);
    ASSERT_GE(idle, 0);
    EXPECT_TRUE(ClosedWithin(idle, 20000));
    close(idle);

    // A byte every 100 ms is never idle, so only the whole-connection limit ends it.
    const int slow = ConnectToLoopback(port);
    ASSERT_GE(slow, 0);
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        closed = !SendAll(slow, {0x0A}) || ClosedWithin(slow, 100);
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - start, 3000ms);
    close(slow);
    EXPECT_TRUE(WaitForServed(*emulator, 2));
    emulator.Stop();
    EXPECT_EQ(Text(directory / "001.txt").find("connection closed: the connection time limit was reached") ==
                  std::string::npos,
              false)
        << Text(directory / "001.txt");
    EXPECT_FALSE(fs::exists(directory / "002.bin")) << "the idle client left files";
}

// A connection to the emulator with small socket buffers of its own, so that
// what its side of the link can hold is small beside what the emulator owes.
int ConnectWithSmallBuffers(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (inet_pton(AF_INET, morvane::test::kLoopbackHost, &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A host that sends queries and reads none of their replies: the emulator
// owes it at most its cap of replies (256 KiB, a little more for the last
// read) and then leaves the host's bytes unread, so the host cannot send 64
// MiB, however long it tries. Once the host reads, every query it sent is
// answered: nothing is lost.
TEST(EmulatorHostile, AHostThatNeverReadsIsOwedNoMoreThanTheCap) {
    const test::CScratchDirectory directory("owed");
    CRunningEmulator emulator(directory.Path(),
                              {.idleTimeout = 120s, .maxConnectionTime = 240s, .maxCapture = 1 << 20});
    const int fd = ConnectWithSmallBuffers(emulator.Port());
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    constexpr size_t kQueries = 64 * 1024 * 1024 / 7;
    Bytes queries;
    queries.reserve(kQueries * kSettingQuery.size());
    for (size_t i = 0; i < kQueries; ++i) queries.insert(queries.end(), kSettingQuery.begin(), kSettingQuery.end());
    size_t sent = 0;
    // The host stops once three seconds pass with nothing taken: an emulator
    // that reads on would take the whole stream.
    while (sent < queries.size()) {
        const ssize_t n = send(fd, queries.data() + sent, queries.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) << std::strerror(errno);
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, 3000) == 0) break;
    }
    // The cap and the kernel's buffers on both sides, with room to spare.
    ASSERT_LT(sent, size_t(24) << 20) << "the emulator read on for a host that reads nothing";

    // Another host is served meanwhile.
    const int other = ConnectToLoopback(emulator.Port());
    ASSERT_GE(other, 0);
    ASSERT_TRUE(SendAll(other, kStatusQuery));
    EXPECT_EQ(Receive(other, 1).size(), 1u);
    close(other);

    // The host reads: every whole query it sent is answered.
    const size_t owed = sent / kSettingQuery.size() * kSettingReply.size();
    size_t received = 0;
    const auto deadline = Clock::now() + 60s;
    while (received < owed && Clock::now() < deadline) {
        pollfd in{fd, POLLIN, 0};
        if (poll(&in, 1, 1000) <= 0) continue;
        uint8_t area[65536];
        const ssize_t n = recv(fd, area, sizeof area, 0);
        if (n <= 0) break;
        received += size_t(n);
    }
    EXPECT_EQ(received, owed);
    close(fd);
}

TEST(EmulatorHostile, AStreamPastTheCapIsCountedNotKept) {
    const test::CScratchDirectory directory("cap");
    constexpr uint64_t kCap = 64 * 1024;
    CRunningEmulator emulator(directory.Path(), {.maxCapture = kCap});
    const int fd = ConnectToLoopback(emulator.Port());
    ASSERT_GE(fd, 0);
    Bytes stream(3 * kCap, 0x0A);
    stream.insert(stream.end(), kSettingQuery.begin(), kSettingQuery.end());
    ASSERT_TRUE(SendAll(fd, stream));
    // Past the cap the printer still answers.
    EXPECT_EQ(Receive(fd, kSettingReply.size()), kSettingReply);
    close(fd);
    EXPECT_TRUE(WaitForServed(*emulator, 1));
    emulator.Stop();
    EXPECT_EQ(fs::file_size(directory / "001.bin"), kCap);
    EXPECT_NE(
        Text(directory / "001.txt")
            .find("capture limit reached: " + std::to_string(stream.size()) + " bytes received, the first 65536 kept"),
        std::string::npos);
    EXPECT_TRUE(fs::exists(directory / "001.png"));
}

// A burst of 500 hosts, each with a query: the listen queue holds them while
// the pool serves 64 at a time; every one is answered and numbered once.
TEST(EmulatorHostile, FiveHundredAtOnceAreAllAnswered) {
    const test::CScratchDirectory directory("burst");
    CRunningEmulator emulator(directory.Path(), {});
    constexpr int kHosts = 500;
    std::vector<int> fds;
    for (int i = 0; i < kHosts; ++i) {
        const int fd = ConnectToLoopback(emulator.Port());
        ASSERT_GE(fd, 0) << "host " << i << " was refused";
        fds.push_back(fd);
        ASSERT_TRUE(SendAll(fd, kSettingQuery));
    }
    int answered = 0;
    for (int fd : fds) {
        answered += Receive(fd, kSettingReply.size(), 30000) == kSettingReply ? 1 : 0;
        close(fd);
    }
    EXPECT_EQ(answered, kHosts);
    EXPECT_TRUE(WaitForServed(*emulator, kHosts));
    emulator.Stop();
    size_t captures = 0;
    for (const auto& entry : fs::directory_iterator(directory.Path())) captures += entry.path().extension() == ".bin";
    EXPECT_EQ(captures, size_t(kHosts));
    char last[16];
    std::snprintf(last, sizeof last, "%03d.bin", kHosts);
    EXPECT_TRUE(fs::exists(directory / last));
}

TEST(EmulatorHostile, OneAtATimeKeepsAClientWaitingBehindAnother) {
    const test::CScratchDirectory directory("serial");
    CRunningEmulator emulator(directory.Path(), {.oneAtATime = true, .idleTimeout = 60s});
    const int first = ConnectToLoopback(emulator.Port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(SendAll(first, {0x0A}));
    const int second = ConnectToLoopback(emulator.Port());
    ASSERT_GE(second, 0);
    ASSERT_TRUE(SendAll(second, kSettingQuery));
    EXPECT_TRUE(Receive(second, 1, 500).empty()) << "served beside the first";
    close(first);
    EXPECT_EQ(Receive(second, kSettingReply.size()), kSettingReply);
    close(second);
}

// Point-of-sale software keeps its printer's connection open all day: two
// thousand connections that say nothing hold up no host that talks.
TEST(EmulatorHostile, ThousandsOfIdleConnectionsHoldUpNoHost) {
    tool::RaiseDescriptorLimit();
    const test::CScratchDirectory directory("idle-crowd");
    CRunningEmulator emulator(directory.Path(), {});
    constexpr int kIdle = 2000;
    std::vector<int> idle;
    for (int i = 0; i < kIdle; ++i) {
        const int fd = ConnectToLoopback(emulator.Port());
        ASSERT_GE(fd, 0) << "idle connection " << i << " was refused";
        idle.push_back(fd);
    }
    const int host = ConnectToLoopback(emulator.Port());
    ASSERT_GE(host, 0);
    ASSERT_TRUE(SendAll(host, kSettingQuery));
    EXPECT_EQ(Receive(host, kSettingReply.size()), kSettingReply);
    ASSERT_TRUE(SendAll(host, kStatusQuery));
    EXPECT_EQ(Receive(host, 1).size(), 1u);
    close(host);
    for (int fd : idle) close(fd);
    EXPECT_TRUE(WaitForServed(*emulator, kIdle + 1));
    emulator.Stop();
    EXPECT_TRUE(fs::exists(directory / "001.png"));
    EXPECT_FALSE(fs::exists(directory / "002.bin")) << "an idle connection left files";
}

// A stop takes no more hosts, but one still sending is served to its end
// and its page drawn.
TEST(EmulatorHostile, AStopLetsAHostStillSendingFinish) {
    const test::CScratchDirectory directory("stop-grace");
    CRunningEmulator emulator(directory.Path(), {.stopGrace = 60s});
    const int host = ConnectToLoopback(emulator.Port());
    ASSERT_GE(host, 0);
    Bytes sent = test::Concat({test::Text("BEFORE"), {0x0A}});
    ASSERT_TRUE(SendAll(host, sent));
    ASSERT_TRUE(SendAll(host, kStatusQuery));
    ASSERT_EQ(Receive(host, 1).size(), 1u);
    sent.insert(sent.end(), kStatusQuery.begin(), kStatusQuery.end());
    (*emulator).Stop();
    // The host goes on sending while new ones are turned away; one let in
    // before the listener closed is closed at once.
    bool refused = false;
    for (int i = 0; i < 500 && !refused; ++i) {
        ASSERT_TRUE(SendAll(host, {0x0A}));
        sent.push_back(0x0A);
        const int late = ConnectToLoopback(emulator.Port());
        refused = late < 0;
        if (late >= 0) close(late);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(refused) << "still taking connections after the stop";
    ASSERT_TRUE(SendAll(host, kSettingQuery));
    EXPECT_EQ(Receive(host, kSettingReply.size()), kSettingReply) << "not answered after the stop";
    sent.insert(sent.end(), kSettingQuery.begin(), kSettingQuery.end());
    close(host);
    emulator.Stop();
    EXPECT_EQ(Text(directory / "001.bin"), std::string(sent.begin(), sent.end()));
    EXPECT_TRUE(fs::exists(directory / "001.png"));
    EXPECT_EQ(Text(directory / "001.txt").find("not drawn"), std::string::npos);
    EXPECT_EQ((*emulator).PagesNotDrawn(), 0u);
    EXPECT_EQ(emulator.Reports(), std::vector<std::string>{});
}

// Without a grace the stop draws nothing more: a page already drawn stays,
// and the capture still open is closed, kept whole and noted as not drawn,
// with how to draw it.
TEST(EmulatorHostile, AStopWithoutGraceNotesThePageItDidNotDraw) {
    const test::CScratchDirectory directory("stop-now");
    CRunningEmulator emulator(directory.Path(), {.stopGrace = 0ms});
    const int done = ConnectToLoopback(emulator.Port());
    ASSERT_GE(done, 0);
    ASSERT_TRUE(SendAll(done, test::Concat({test::Text("DONE"), {0x0A}})));
    close(done);
    ASSERT_TRUE(WaitForServed(*emulator, 1));
    const int open = ConnectToLoopback(emulator.Port());
    ASSERT_GE(open, 0);
    const Bytes sent = test::Concat({test::Text("HALF A RECEIPT"), kStatusQuery});
    ASSERT_TRUE(SendAll(open, sent));
    ASSERT_EQ(Receive(open, 1).size(), 1u);
    emulator.Stop();
    close(open);
    EXPECT_TRUE(fs::exists(directory / "001.png"));
    EXPECT_EQ(Text(directory / "001.txt").find("not drawn"), std::string::npos);
    EXPECT_EQ(Text(directory / "002.bin"), std::string(sent.begin(), sent.end()));
    EXPECT_FALSE(fs::exists(directory / "002.png"));
    const std::string notes = Text(directory / "002.txt");
    const std::string ending =
        "connection closed: the emulator stopped\n"
        "page not drawn: the emulator stopped before drawing it; morvane render 002.bin --png "
        "002.png draws it\n";
    ASSERT_GE(notes.size(), ending.size()) << notes;
    EXPECT_EQ(notes.substr(notes.size() - ending.size()), ending);
    EXPECT_EQ((*emulator).PagesNotDrawn(), 1u);
    const std::vector<ConnectionSummary> summaries = emulator.Summaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].page, (directory / "001.png").string());
    EXPECT_EQ(summaries[1].page, "");
    EXPECT_EQ(summaries[1].noPage, "the emulator stopped before drawing it");
    EXPECT_EQ(summaries[1].capture, (directory / "002.bin").string());
    EXPECT_EQ(summaries[1].bytesReceived, sent.size());
    EXPECT_EQ(summaries[1].closed, "the emulator stopped");
    EXPECT_EQ(emulator.Reports(), std::vector<std::string>{});
}

// Asked again, the stop does not wait out its grace (an hour here): the
// connection is closed at once and its page noted as not drawn.
TEST(EmulatorHostile, StopNowEndsAtOnceAndKeepsTheCaptureWhole) {
    const test::CScratchDirectory directory("stop-at-once");
    CRunningEmulator emulator(directory.Path(), {.stopGrace = 3600s});
    const int host = ConnectToLoopback(emulator.Port());
    ASSERT_GE(host, 0);
    const Bytes sent = test::Concat({test::Text("A PRINT STILL COMING"), kStatusQuery});
    ASSERT_TRUE(SendAll(host, sent));
    ASSERT_EQ(Receive(host, 1).size(), 1u);
    (*emulator).Stop();
    (*emulator).StopNow();
    emulator.Stop();
    EXPECT_TRUE(ClosedWithin(host, 1000));
    close(host);
    EXPECT_EQ(Text(directory / "001.bin"), std::string(sent.begin(), sent.end()));
    EXPECT_FALSE(fs::exists(directory / "001.png"));
    EXPECT_NE(Text(directory / "001.txt").find("page not drawn"), std::string::npos) << Text(directory / "001.txt");
    EXPECT_EQ((*emulator).PagesNotDrawn(), 1u);
}

// Names planted where the next files would go are stepped over, never
// written through, and nothing is created at a dangling link's target.
TEST(EmulatorHostile, PlantedNamesAreSteppedOver) {
    const test::CScratchDirectory directory("planted");
    const fs::path outside = directory / "outside.txt";
    std::ofstream(outside) << "keep me";
    fs::create_symlink(outside, directory / "001.bin");
    fs::create_symlink(outside, directory / "002.txt");
    fs::create_symlink(directory / "made-by-link", directory / "003.png");
    CRunningEmulator emulator(directory.Path(), {});
    const int fd = ConnectToLoopback(emulator.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, kSettingQuery));
    EXPECT_EQ(Receive(fd, kSettingReply.size()), kSettingReply);
    close(fd);
    EXPECT_TRUE(WaitForServed(*emulator, 1));
    emulator.Stop();
    EXPECT_EQ(Text(outside), "keep me");
    EXPECT_FALSE(fs::exists(directory / "made-by-link"));
    EXPECT_FALSE(fs::exists(directory / "002.bin"));
    EXPECT_EQ(Text(directory / "004.bin"), std::string(kSettingQuery.begin(), kSettingQuery.end()));
    EXPECT_TRUE(fs::exists(directory / "004.png"));
    EXPECT_EQ(emulator.Reports(), std::vector<std::string>{});
}

}  // namespace
}  // namespace morvane::vp
