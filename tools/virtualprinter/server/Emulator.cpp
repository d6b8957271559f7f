#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "common/SafeFile.h"
#include "port/CTcpPort.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/render/Bitmap.h"
#include "virtualprinter/server/StreamPrinter.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::vp {
namespace {

using Clock = std::chrono::steady_clock;
using tool::CSafeFile;

constexpr int kPollMillis = 100;
constexpr size_t kReceiveChunk = 64 * 1024;
// Holds a burst of hundreds of hosts connecting at once while the pool is busy.
constexpr int kListenBacklog = 512;
// Replies owed to a host that does not read them: past this much the host's
// bytes are left unread until it takes its replies, so it cannot make the
// emulator keep an unbounded queue.
constexpr size_t kMaxOwedReplies = 256 * 1024;
// Drawing a page takes tens of megabytes for a long one; this many at once
// keeps a burst of long prints from taking gigabytes.
constexpr int kPagesDrawnAtOnce = 2;
// Numbers tried past ones taken by files already there, before giving up.
constexpr unsigned kNumberTries = 100000;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

std::string NumberedName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u", number);
    return name;
}

bool Exists(const std::string& path) {
    struct stat there{};
    return lstat(path.c_str(), &there) == 0;
}

// At most `slots` holders at once.
class CGate {
public:
    explicit CGate(int slots) : free(slots) {}
    void Enter() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return free > 0; });
        --free;
    }
    void Leave() {
        {
            std::lock_guard lock(mutex);
            ++free;
        }
        changed.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int free;
};

}  // namespace

struct CEmulator::State {
    std::shared_ptr<const PrinterProfile> profile;
    EmulatorOptions options;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> served{0};
    std::atomic<uint64_t> fileFailures{0};
    std::atomic<bool> capturesLost{false};
    std::mutex numbersMutex;
    unsigned nextNumber = 1;
    std::mutex reportMutex;
    CGate pages{kPagesDrawnAtOnce};

    void Work();
    void ServeConnection(int fd);
    void Report(const std::string& message);
    void LoseCaptures(const std::string& message);
    std::optional<std::string> ReserveCapture(CSafeFile& capture, CSafeFile& notes);
    void DrawPage(const std::string& base);
    void Wake();
};

// One connection: its own printer, its own files, made at its first byte.
class CConnection {
public:
    CConnection(CEmulator::State& emulator, int fd) : emulator(emulator), fd(fd), start(Clock::now()) {}
    void Serve();

private:
    bool Begin();
    void Take(const uint8_t* bytes, size_t count);
    bool SendOwed();
    void End(const std::string& why);

    CEmulator::State& emulator;
    int fd;
    Clock::time_point start;
    std::optional<std::string> base;
    CSafeFile capture;
    CSafeFile notes;
    std::optional<CStreamPrinter> printer;
    std::vector<uint8_t> owed;
    uint64_t received = 0;
    uint64_t kept = 0;
    bool capturing = true;
};

CEmulator::CEmulator(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options)
    : state(std::make_unique<State>()) {
    state->profile = profile != nullptr ? std::move(profile) : MakeProfile("80mm", nullptr);
    state->options = std::move(options);
}

CEmulator::~CEmulator() {
    CloseFd(state->listenFd);
    CloseFd(state->wakeRead);
    CloseFd(state->wakeWrite);
}

bool CEmulator::Start(std::string* error) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        CloseFd(state->listenFd);
        return false;
    };
    if (state->listenFd >= 0) return fail("the emulator is already listening");
    std::string why;
    if (!tool::PrepareOutputDirectory(state->options.outDir, &why)) return fail(why);
    if (state->wakeRead < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
        state->wakeRead = fds[0];
        state->wakeWrite = fds[1];
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(state->options.listenPort);
    const int lookup = getaddrinfo(state->options.listenHost.c_str(), service.c_str(), &hints, &addresses);
    if (lookup != 0) return fail("cannot resolve " + state->options.listenHost + ": " + gai_strerror(lookup));
    std::string lastError = "no address";
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        // Non-blocking, so serving threads woken for one connection do not
        // wait in accept when another thread took it.
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) {
            state->listenFd = fd;
            break;
        }
        lastError = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(addresses);
    if (state->listenFd < 0) {
        // As --listen takes it back: an IPv6 address in brackets.
        return fail("cannot listen on " + tool::FormatHostPort({state->options.listenHost, state->options.listenPort}) +
                    ": " + lastError);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (getsockname(state->listenFd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        if (bound.ss_family == AF_INET) state->port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (bound.ss_family == AF_INET6) state->port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    return true;
}

uint16_t CEmulator::Port() const { return state->port; }

uint64_t CEmulator::ConnectionsServed() const { return state->served.load(); }

uint64_t CEmulator::FileFailures() const { return state->fileFailures.load(); }

bool CEmulator::CapturesLost() const { return state->capturesLost.load(); }

void CEmulator::Stop() {
    state->stopping.store(true);
    state->Wake();
}

void CEmulator::State::Wake() {
    // Only async-signal-safe calls here: Stop may run in a signal handler.
    // The byte is never read, so every serving thread sees it.
    if (wakeWrite >= 0) {
        const char wake = 1;
        if (write(wakeWrite, &wake, 1) < 0) {
        }
    }
}

void CEmulator::Serve() {
    if (state->listenFd < 0) return;
    const unsigned threads = state->options.oneAtATime ? 1u : std::max(1u, state->options.maxConnections);
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i) {
        try {
            pool.emplace_back([this] { state->Work(); });
        } catch (const std::system_error&) {
            break;  // serve with the threads there are
        }
    }
    state->Work();
    for (std::thread& thread : pool) thread.join();
}

void CEmulator::State::Work() {
    while (!stopping.load()) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int ready = poll(fds, 2, kPollMillis);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
        const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ServeConnection(client);
        served.fetch_add(1);
    }
}

void CEmulator::State::ServeConnection(int fd) {
    CConnection connection(*this, fd);
    connection.Serve();
}

void CEmulator::State::Report(const std::string& message) {
    fileFailures.fetch_add(1);
    std::lock_guard lock(reportMutex);
    if (options.report) options.report(message);
}

void CEmulator::State::LoseCaptures(const std::string& message) {
    Report(message);
    if (!capturesLost.exchange(true)) {
        {
            std::lock_guard lock(reportMutex);
            if (options.report) options.report("captures can no longer be kept in " + options.outDir + ": stopping");
        }
        stopping.store(true);
        Wake();
    }
}

// The next free number, taken by creating its capture and notes: a number
// with any file of its own already there, planted or left by an earlier run,
// is stepped over. Under one lock, so numbers follow the order of arrival.
std::optional<std::string> CEmulator::State::ReserveCapture(CSafeFile& capture, CSafeFile& notes) {
    std::lock_guard lock(numbersMutex);
    const std::string directory = options.outDir + "/";
    for (unsigned tries = 0; tries < kNumberTries; ++tries) {
        const std::string base = directory + NumberedName(nextNumber++);
        if (Exists(base + ".png") || Exists(base + ".txt")) continue;
        if (!capture.Open(base + ".bin", CSafeFile::Mode::kCreateNew)) {
            if (capture.Cause() == EEXIST) continue;
            LoseCaptures(capture.Error());
            return std::nullopt;
        }
        if (!notes.Open(base + ".txt", CSafeFile::Mode::kCreateNew)) {
            if (notes.Cause() == EEXIST) {
                capture.Discard();
                continue;
            }
            Report(notes.Error());
        }
        return base;
    }
    LoseCaptures("no free capture number in " + options.outDir);
    return std::nullopt;
}

// The page is drawn from the capture as kept, read back in pieces, once the
// host has gone: drawing never delays an answer, and memory stays bounded.
void CEmulator::State::DrawPage(const std::string& base) {
    pages.Enter();
    CStreamPrinter printer(profile, {.page = true, .faults = options.faults});
    const int fd = open((base + ".bin").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string error;
    if (fd < 0) {
        error = "reading " + base + ".bin: " + std::strerror(errno);
    } else {
        std::vector<uint8_t> buffer(kReceiveChunk);
        ssize_t n = 0;
        while ((n = read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) printer.Feed(buffer.data(), size_t(n));
        }
        if (n < 0) error = "reading " + base + ".bin: " + std::strerror(errno);
        close(fd);
        printer.Finish();
        if (error.empty()) {
            WritePngFile(printer.Page()->Picture(), base + ".png", &error, CSafeFile::Mode::kPublishNew);
        }
    }
    pages.Leave();
    if (!error.empty()) Report(error);
}

void CConnection::Serve() {
    std::vector<uint8_t> buffer(kReceiveChunk);
    const EmulatorOptions& options = emulator.options;
    Clock::time_point lastMoved = start;
    bool inputEnded = false;
    std::string why;
    while (why.empty()) {
        if (emulator.stopping.load()) {
            why = "the emulator stopped";
            break;
        }
        if (inputEnded && owed.empty()) break;
        const Clock::time_point now = Clock::now();
        const auto idleLeft = lastMoved + options.idleTimeout - now;
        const auto wholeLeft = start + options.maxConnectionTime - now;
        if (wholeLeft <= Clock::duration::zero()) {
            why = "the connection time limit was reached";
            break;
        }
        if (idleLeft <= Clock::duration::zero()) {
            why = "nothing moved for the idle time limit";
            break;
        }
        const auto left = std::min({idleLeft, wholeLeft, Clock::duration(std::chrono::milliseconds(kPollMillis))});
        const int wait = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        const bool reading = !inputEnded && owed.size() < kMaxOwedReplies;
        const short events = short((reading ? POLLIN : 0) | (owed.empty() ? 0 : POLLOUT));
        pollfd fds[2] = {{fd, events, 0}, {emulator.wakeRead, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const short got = fds[0].revents;
        if ((got & POLLOUT) != 0) {
            const size_t before = owed.size();
            if (!SendOwed()) break;
            if (owed.size() != before) lastMoved = Clock::now();
        }
        if (reading && (got & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                inputEnded = true;
                continue;
            }
            lastMoved = Clock::now();
            Take(buffer.data(), size_t(n));
            if (!SendOwed()) break;
        } else if (!reading && (got & (POLLHUP | POLLERR)) != 0) {
            break;  // the host is gone with replies still owed
        }
    }
    close(fd);
    End(why);
}

bool CConnection::Begin() {
    base = emulator.ReserveCapture(capture, notes);
    if (!base) capturing = false;
    // While the host is connected only the replies and the listing are
    // made; the page is drawn from the capture once it has gone.
    printer.emplace(emulator.profile,
                    CStreamPrinter::Parts{.listing = notes.IsOpen() ? &notes.Stream() : nullptr,
                                          .replies = true,
                                          .faults = emulator.options.faults});
    return capturing;
}

void CConnection::Take(const uint8_t* bytes, size_t count) {
    if (!printer) Begin();
    received += count;
    const uint64_t room = emulator.options.maxCapture - std::min(kept, emulator.options.maxCapture);
    const size_t keep = size_t(std::min<uint64_t>(count, room));
    if (capturing && keep > 0) {
        if (capture.Write(bytes, keep)) {
            kept += keep;
        } else {
            capturing = false;
            emulator.LoseCaptures(capture.Error());
        }
    }
    printer->Feed(bytes, count);
    const std::vector<uint8_t> reply = printer->TakeReplies();
    owed.insert(owed.end(), reply.begin(), reply.end());
}

// False when the host is gone.
bool CConnection::SendOwed() {
    while (!owed.empty()) {
        const ssize_t n = send(fd, owed.data(), owed.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            owed.erase(owed.begin(), owed.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void CConnection::End(const std::string& why) {
    if (!printer) return;  // nothing was sent: nothing to keep
    printer->Finish();
    if (notes.IsOpen()) {
        std::ostream& out = notes.Stream();
        if (received > kept) {
            out << "capture limit reached: " << received << " bytes received, the first " << kept << " kept\n";
        }
        if (!why.empty()) out << "connection closed: " << why << '\n';
        if (!notes.Commit()) emulator.Report(notes.Error());
    }
    if (capturing && !capture.Commit()) {
        capturing = false;
        emulator.LoseCaptures(capture.Error());
    }
    if (capturing) emulator.DrawPage(*base);
}

}  // namespace morvane::vp
