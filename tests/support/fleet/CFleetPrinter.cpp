#include "support/fleet/CFleetPrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "printer/PrinterQueries.h"

namespace morvane::test {
namespace {

using Clock = std::chrono::steady_clock;

// The epoll tags: listeners and links by descriptor, told apart by a bit.
constexpr uint64_t kListenerBit = uint64_t{1} << 40;
constexpr uint64_t kStopTag = uint64_t{1} << 41;
// A query cut by the chunking is at most this long; a link keeps no more.
constexpr size_t kLongestQuery = 16;
constexpr int kBacklog = 128;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEot = 0x04;
// A status byte's fixed bits (1 and 4) and nothing else: online, no error.
constexpr uint8_t kStatusAllWell = 0x12;

struct Link {
    uint64_t serial;  // tells a reused descriptor from the link a late reply was for
    Bytes pending;    // the start of a query cut by the chunking
};

struct Reply {
    Clock::time_point due;
    int fd;
    uint64_t serial;
    Bytes bytes;
};

constexpr int kPortAttempts = 5;

// Printer i listens on an address of its own in 127.0.0.0/8, all on one
// port: the fleet takes one port of the range binds and connections draw
// from, not one a printer, so other loopback users keep theirs. None is on
// 127.0.0.1, where the hosts' closed connections wait out their TIME-WAIT.
uint32_t PrinterAddress(size_t i) {
    constexpr size_t kPerBlock = 254;  // .1 to .254 of each /24
    const size_t block = i / kPerBlock;
    return (uint32_t{127} << 24) | static_cast<uint32_t>((1 + block / 256) << 16) |
           static_cast<uint32_t>((block % 256) << 8) | static_cast<uint32_t>(1 + i % kPerBlock);
}

// Listeners and links take a descriptor each; the limit rises to what the
// system allows.
void RaiseDescriptorLimit(size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// One serving thread: its own share of the listeners and the links they
// accepted, each loop alone with its state.
struct CFleetPrinter::Loop {
    int epollFd = -1;
    std::unordered_map<int, Link> links;
    std::deque<Reply> replies;  // in the order they are due: every reply waits the same delay
    uint64_t nextSerial = 1;
};

struct CFleetPrinter::State {
    std::chrono::milliseconds delay;
    int stopFd = -1;
    std::vector<int> listeners;
    std::vector<Loop> loops;
    std::vector<std::thread> threads;
    PrinterAnswers answers;
};

CFleetPrinter::CFleetPrinter(size_t count, std::chrono::milliseconds delay) : state(new State) {
    state->delay = delay;
    RaiseDescriptorLimit(count * 2 + 256);
    // One thread keeps up with a few thousand printers a second; a fleet
    // benchmark needs more, a 2-core test machine has no more to give.
    const size_t loops = std::clamp<size_t>(std::thread::hardware_concurrency() / 3, 1, 4);
    state->loops.resize(loops);
    state->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (Loop& loop : state->loops) {
        loop.epollFd = epoll_create1(EPOLL_CLOEXEC);
        // The stop event stays readable, so it wakes every loop.
        epoll_event stopEvent{EPOLLIN, {.u64 = kStopTag}};
        if (loop.epollFd < 0 || state->stopFd < 0 ||
            epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, state->stopFd, &stopEvent) != 0) {
            Release();
            throw std::runtime_error("cannot make the fleet printer's event loops");
        }
    }
    // A port bound on the first address is free on every other one unless
    // a program bound that address by name, which a fresh port steps over.
    std::string why;
    bool opened = false;
    for (int attempt = 0; attempt < kPortAttempts && !opened; ++attempt) {
        opened = OpenListeners(count, &why);
        if (!opened) {
            for (const int fd : state->listeners) close(fd);
            state->listeners.clear();
            addresses.clear();
        }
    }
    if (!opened) {
        Release();
        throw std::runtime_error(why);
    }
    for (Loop& loop : state->loops) state->threads.emplace_back([this, &loop] { Serve(loop); });
}

CFleetPrinter::~CFleetPrinter() {
    const uint64_t one = 1;
    (void)!write(state->stopFd, &one, sizeof one);
    for (std::thread& thread : state->threads) thread.join();
    Release();
}

bool CFleetPrinter::OpenListeners(size_t count, std::string* why) {
    uint16_t port = 0;
    for (size_t i = 0; i < count; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(PrinterAddress(i));
        where.sin_port = htons(port);
        socklen_t length = sizeof where;
        epoll_event event{EPOLLIN, {.u64 = kListenerBit | static_cast<uint64_t>(fd)}};
        if (fd >= 0) state->listeners.push_back(fd);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 || listen(fd, kBacklog) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0 ||
            epoll_ctl(state->loops[i % state->loops.size()].epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
            *why = "cannot open listener " + std::to_string(i + 1) + " of " + std::to_string(count) + ": " +
                   std::strerror(errno);
            return false;
        }
        port = ntohs(where.sin_port);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &where.sin_addr, text, sizeof text);
        addresses.push_back(std::string(text) + ":" + std::to_string(port));
    }
    return true;
}

void CFleetPrinter::Release() {
    if (state == nullptr) return;
    for (const Loop& loop : state->loops) {
        for (const auto& [fd, link] : loop.links) close(fd);
        if (loop.epollFd >= 0) close(loop.epollFd);
    }
    for (const int fd : state->listeners) close(fd);
    if (state->stopFd >= 0) close(state->stopFd);
    delete state;
    state = nullptr;
}

void CFleetPrinter::Serve(Loop& loop) {
    const State& s = *state;
    const auto closeLink = [&](int fd) {
        epoll_ctl(loop.epollFd, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        loop.links.erase(fd);
    };
    // Replies are a few bytes on an idle socket; one that does not fit is
    // dropped, which the host reports as a missing reply.
    const auto send = [&](int fd, const Bytes& bytes) { (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); };
    epoll_event events[256];
    for (;;) {
        int timeout = -1;
        if (!loop.replies.empty()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(loop.replies.front().due - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0));
        }
        const int ready = epoll_wait(loop.epollFd, events, 256, timeout);
        if (ready < 0 && errno != EINTR) return;
        for (int i = 0; i < ready; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kStopTag) return;
            if ((tag & kListenerBit) != 0) {
                const int listener = static_cast<int>(tag & ~kListenerBit);
                for (int fd; (fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    epoll_event event{EPOLLIN | EPOLLRDHUP, {.u64 = static_cast<uint64_t>(fd)}};
                    if (epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
                        close(fd);
                        continue;
                    }
                    loop.links[fd] = Link{loop.nextSerial++, {}};
                }
                continue;
            }
            const int fd = static_cast<int>(tag);
            const auto found = loop.links.find(fd);
            if (found == loop.links.end()) continue;
            Link& link = found->second;
            uint8_t chunk[16384];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeLink(fd);
                continue;
            }
            // Only a query's cut start is kept; the page's bytes pass unread.
            Bytes& bytes = link.pending;
            bytes.insert(bytes.end(), chunk, chunk + got);
            Bytes reply;
            size_t at = 0;
            while (at < bytes.size()) {
                // The command's real-time status requests (DLE EOT 1 to 4),
                // before and after the page: online, no error.
                if (bytes[at] == kDle && (bytes.size() - at < 2 || bytes[at + 1] == kEot)) {
                    if (bytes.size() - at < 3) break;
                    if (bytes[at + 2] >= 1 && bytes[at + 2] <= 4) {
                        reply.push_back(kStatusAllWell);
                        at += 3;
                        continue;
                    }
                }
                const QueryMatch query = MatchQuery(bytes.data() + at, bytes.size() - at);
                if (query.kind == QueryKind::kPartial) break;
                if (query.kind == QueryKind::kNone) {
                    ++at;
                    continue;
                }
                s.answers.Reply(query, &reply);
                at += query.length;
            }
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(at));
            if (bytes.size() > kLongestQuery) bytes.clear();
            if (reply.empty()) continue;
            if (s.delay.count() == 0) {
                send(fd, reply);
            } else {
                loop.replies.push_back({Clock::now() + s.delay, fd, link.serial, std::move(reply)});
            }
        }
        const Clock::time_point now = Clock::now();
        while (!loop.replies.empty() && loop.replies.front().due <= now) {
            const Reply& due = loop.replies.front();
            const auto link = loop.links.find(due.fd);
            if (link != loop.links.end() && link->second.serial == due.serial) send(due.fd, due.bytes);
            loop.replies.pop_front();
        }
    }
}

}  // namespace morvane::test
