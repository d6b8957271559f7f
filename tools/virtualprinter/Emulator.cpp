/*
 * Runs a TCP server that plays a printer: the bytes of a connection are captured to a file,
 * decoded into a listing, answered where a reply is due, and drawn as a picture at the end. Start
 * opens the listening socket and the wake pipe and must succeed before Serve, which handles one
 * connection at a time. Stop sets a flag and writes to the pipe; the accept loop and the
 * connection loop both poll the pipe and check the flag. Nothing clears the flag again, so Stop is
 * final for the object.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Profile.h"
#include "StreamPrinter.h"
#include "VirtualPrinter.h"

namespace morvane::vp {
namespace {

constexpr int kPollMillis = 100;
constexpr int kReplyWaitMillis = 1000;
constexpr size_t kReceiveChunk = 64 * 1024;
// The page is drawn from at most this much of a connection's bytes; the
// renderer caps the page's height well before that.
constexpr size_t kMaxDrawnBytes = 16 * 1024 * 1024;

// Resetting to -1 makes a second call harmless.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Sends a reply without waiting long on a client that does not read.
void SendReply(int fd, const std::vector<uint8_t>& reply) {
    size_t sent = 0;
    // send may take only part of the reply, so the loop goes on from sent. MSG_NOSIGNAL turns a
    // write to a closed connection into an error instead of a SIGPIPE.
    while (sent < reply.size()) {
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The wait starts afresh after each partial send; once it runs out, the rest of the
            // reply is dropped and the connection carries on.
            pollfd out{fd, POLLOUT, 0};
            if (poll(&out, 1, kReplyWaitMillis) > 0) continue;
        }
        return;
    }
}

std::string NumberedName(unsigned number) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u", number);
    return name;
}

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
    unsigned nextNumber = 1;

    void ServeConnection(int fd);
};

CEmulator::CEmulator(std::shared_ptr<const PrinterProfile> profile, EmulatorOptions options)
    : state(std::make_unique<State>()) {
    // ServeConnection dereferences the profile, so a null one is replaced here.
    state->profile = profile != nullptr ? std::move(profile) : MakeProfile("80mm", nullptr);
    state->options = std::move(options);
}

// Serve must have returned by now, since it polls these descriptors.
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
    std::error_code directoryError;
    std::filesystem::create_directories(state->options.outDir, directoryError);
    if (directoryError) return fail("cannot create " + state->options.outDir + ": " + directoryError.message());
    // The pipe outlives a failed Start, so a retry reuses it. Being non-blocking, it can't hold up
    // Stop even when full.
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
        const int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        const int yes = 1;
        // Lets a restarted emulator bind its port while old connections linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, 16) == 0) {
            state->listenFd = fd;
            break;
        }
        lastError = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(addresses);
    if (state->listenFd < 0) {
        return fail("cannot listen on " + state->options.listenHost + ":" + service + ": " + lastError);
    }
    // With listenPort 0 the kernel picks a free port, so the real number is read back from the
    // socket.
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

void CEmulator::Stop() {
    state->stopping.store(true);
    // Only async-signal-safe calls here: Stop may run in a signal handler.
    if (state->wakeWrite >= 0) {
        const char wake = 1;
        // A failed write loses nothing: the flag is already set, and both loops look at it again
        // within kPollMillis.
        if (write(state->wakeWrite, &wake, 1) < 0) {
        }
    }
}

void CEmulator::Serve() {
    if (state->listenFd < 0) return;
    while (!state->stopping.load()) {
        pollfd fds[2] = {{state->listenFd, POLLIN, 0}, {state->wakeRead, POLLIN, 0}};
        const int ready = poll(fds, 2, kPollMillis);
        if (ready < 0 && errno != EINTR) break;
        // Timeouts, interrupted polls and wake-ups all go back to the loop condition, where the
        // flag is tested.
        if (ready <= 0 || (fds[0].revents & POLLIN) == 0) continue;
        const int client = accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        state->ServeConnection(client);
        close(client);
        // Counted only after ServeConnection has returned, so a higher count means that
        // connection's files are finished.
        state->served.fetch_add(1);
    }
}

void CEmulator::State::ServeConnection(int fd) {
    namespace fs = std::filesystem;
    const fs::path directory(options.outDir);
    // Numbers whose capture exists are skipped, so earlier runs are not overwritten: with 001.bin
    // and 002.bin present, the next base name is 003.
    std::error_code exists;
    while (fs::exists(directory / (NumberedName(nextNumber) + ".bin"), exists)) ++nextNumber;
    const std::string base = (directory / NumberedName(nextNumber++)).string();

    std::ofstream capture(base + ".bin", std::ios::binary);
    std::ofstream decoded(base + ".txt");
    // While the host is connected only the replies and the listing are made,
    // so that drawing the page never delays an answer; the page is drawn
    // from the captured bytes once the connection has ended.
    CStreamPrinter printer(profile, {.listing = &decoded, .replies = true});
    std::vector<uint8_t> drawn;

    std::vector<uint8_t> buffer(kReceiveChunk);
    while (!stopping.load()) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        const int ready = poll(fds, 2, kPollMillis);
        if (ready < 0 && errno != EINTR) break;
        // A hang-up or socket error is let through too, so that recv can report it and end the
        // loop.
        if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // An orderly close and an error both end here, and what arrived before is still drawn.
        if (n <= 0) break;
        capture.write(reinterpret_cast<const char*>(buffer.data()), n);
        printer.Feed(buffer.data(), size_t(n));
        const std::vector<uint8_t> reply = printer.TakeReplies();
        if (!reply.empty()) SendReply(fd, reply);
        // drawn never exceeds kMaxDrawnBytes, so the subtraction can't wrap. With 1000 bytes of
        // room left and 4096 received, 1000 are kept and later reads add none, while capture and
        // decoding go on.
        const size_t keep = std::min(size_t(n), kMaxDrawnBytes - drawn.size());
        drawn.insert(drawn.end(), buffer.begin(), buffer.begin() + long(keep));
    }
    printer.Finish();
    capture.close();

    std::string error;
    // The listing is still open here, so a drawing failure is recorded at its end.
    if (!RenderStreamToPng(drawn, *profile, base + ".png", &error)) decoded << "picture not written: " << error << '\n';
}

}  // namespace morvane::vp
