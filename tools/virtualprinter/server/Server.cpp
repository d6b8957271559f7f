/*
 * Runs the emulator's event loop: one thread waits in epoll, accepts hosts and posts ready
 * connections to serving threads. A serving thread gives a connection back through `completions`
 * and wakes the loop with an eventfd; the loop then rearms it, ends it or erases it. The loop
 * alone changes `open` and `deadlines`, which therefore need no lock, while `handedOver` marks the
 * connections it must leave alone. Start must succeed before Serve; Stop and StopNow only set
 * flags that the loop follows on its next turn.
 */
#include "virtualprinter/server/Server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "common/DescriptorLimit.h"
#include "common/SafeFile.h"
#include "port/CTcpPort.h"

namespace morvane::vp {
namespace {

using namespace std::chrono_literals;

// Size of the one buffer each serving thread reuses for all the connections it serves.
constexpr size_t kReceiveChunk = 64 * 1024;
// Holds a burst of thousands of hosts connecting at once; the kernel may
// hold fewer (net.core.somaxconn).
constexpr int kListenBacklog = 4096;
constexpr int kEventsPerWait = 256;
// Connections taken per turn of the loop, so a burst of them does not keep
// it from the hosts already connected.
constexpr int kAcceptsPerTurn = 256;
// Without a descriptor to take a connection with, the loop tries again this
// much later rather than spin on a listening socket that stays ready.
constexpr auto kAcceptPause = 100ms;
// Each connection holds its socket, its capture and its notes; this many
// more are the server's own (listening, the loop, the pages being drawn).
constexpr uint64_t kDescriptorsPerConnection = 3;
constexpr uint64_t kServerDescriptors = 64;
// While stopping, a connection that has been quiet this long has sent its
// page and is closed, so that its page can still be drawn in the grace.
constexpr auto kQuietAtStop = 1000ms;

// Leaves -1 behind, so a second call does nothing and the `< 0` tests elsewhere see the descriptor
// as absent.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Serving is light next to drawing; a few threads keep one host whose
// files are slow to write from holding up the others.
unsigned ServingThreads() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); }

// An address that is neither IPv4 nor IPv6 gives host "?" and port 0.
std::string PeerName(const sockaddr_storage& from) {
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (from.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&from);
        inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    }
    return tool::FormatHostPort({host, port});
}

}  // namespace

// A null profile becomes the 80mm one. `files` and `pages` are built from the members, not from
// the parameters already moved from, so `profile` and `options` must be declared ahead of them in
// the class.
CServer::CServer(std::shared_ptr<const PrinterProfile> printerProfile, EmulatorOptions emulatorOptions)
    : profile(printerProfile != nullptr ? std::move(printerProfile) : MakeProfile("80mm", nullptr)),
      options(std::move(emulatorOptions)),
      files(options.outDir),
      pages(
          profile, options.faults, [this](ConnectionSummary summary) { Finished(std::move(summary)); },
          [this](const std::string& message) { Report(message); }) {}

CServer::~CServer() {
    CloseFd(listenFd);
    CloseFd(epollFd);
    CloseFd(wakeFd);
}

bool CServer::Start(std::string* error) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        CloseFd(listenFd);
        return false;
    };
    if (listenFd >= 0) return fail("the emulator is already listening");
    std::string why;
    if (!tool::PrepareOutputDirectory(options.outDir, &why)) return fail(why);
    if (epollFd < 0) epollFd = epoll_create1(EPOLL_CLOEXEC);
    if (wakeFd < 0) wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd < 0 || wakeFd < 0) return fail(std::string("cannot wait on connections: ") + std::strerror(errno));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* addresses = nullptr;
    const std::string service = std::to_string(options.listenPort);
    const int lookup = getaddrinfo(options.listenHost.c_str(), service.c_str(), &hints, &addresses);
    if (lookup != 0) return fail("cannot resolve " + options.listenHost + ": " + gai_strerror(lookup));
    std::string lastError = "no address";
    // Addresses are tried in the resolver's order and the first that both binds and listens is the
    // only one used. If none does, the error tells of the last failure.
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        const int yes = 1;
        // Lets a restarted emulator bind its port while connections of the previous run are still
        // in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(fd, address->ai_addr, address->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) {
            listenFd = fd;
            break;
        }
        // Read before close, which may overwrite errno.
        lastError = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(addresses);
    if (listenFd < 0) {
        // As --listen takes it back: an IPv6 address in brackets.
        return fail("cannot listen on " + tool::FormatHostPort({options.listenHost, options.listenPort}) + ": " +
                    lastError);
    }
    // The addresses of the two tags serve only as marks that tell these descriptors from
    // connections, whose events carry their CConnection pointer.
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = &wakeTag;
    epoll_event incoming{};
    incoming.events = EPOLLIN;
    incoming.data.ptr = &listenTag;
    // EEXIST is no failure: a failed start keeps `epollFd` and `wakeFd`, so the next one finds the
    // eventfd already registered.
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &wake) != 0 && errno != EEXIST) {
        return fail(std::string("cannot wait on connections: ") + std::strerror(errno));
    }
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &incoming) != 0) {
        return fail(std::string("cannot wait on connections: ") + std::strerror(errno));
    }
    listening = true;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks the kernel for the port, since listening on port 0 lets it choose one.
    if (getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        if (bound.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (bound.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    }
    // The smaller of what was asked and what the descriptors allow, and at least 1. A limit of
    // 1,024 leaves room for (1,024 - 64) / 3 = 320 connections.
    const uint64_t asked = options.oneAtATime ? 1u : std::max(1u, options.maxConnections);
    const uint64_t descriptors = tool::DescriptorLimit();
    const uint64_t room = descriptors > kServerDescriptors + kDescriptorsPerConnection
                              ? (descriptors - kServerDescriptors) / kDescriptorsPerConnection
                              : 1;
    connectionLimit = unsigned(std::min(asked, room));
    return true;
}

void CServer::Stop() {
    // The flag is set before the wake, so the turn that the wake causes finds it.
    stopRequested.store(true);
    Wake();
}

void CServer::StopNow() {
    stopNowRequested.store(true);
    Wake();
}

// Only async-signal-safe calls: Stop and StopNow may run in a signal handler.
void CServer::Wake() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) < 0) {
        // Already past its count's limit: the loop is awake anyway.
    }
}

void CServer::Serve() {
    if (listenFd < 0 || epollFd < 0) return;
    if (!serving.Start(ServingThreads()) || !pages.Start()) {
        Report(std::string("cannot start the emulator's threads: ") + std::strerror(errno));
        StopListening();
        serving.Finish();
        pages.Finish();
        return;
    }
    std::vector<epoll_event> events(kEventsPerWait);
    for (;;) {
        const int ready = epoll_wait(epollFd, events.data(), int(events.size()), WaitMillis(Clock::now()));
        // An interrupted wait has no events but still runs the rest of the turn, where stop
        // requests and deadlines are looked at.
        if (ready < 0 && errno != EINTR) {
            Report(std::string("the emulator's wait on its connections failed: ") + std::strerror(errno));
            break;
        }
        const Clock::time_point now = Clock::now();
        bool incoming = false;
        for (int i = 0; i < ready; ++i) {
            void* tag = events[size_t(i)].data.ptr;
            if (tag == &listenTag) {
                incoming = true;
            } else if (tag == &wakeTag) {
                // Reading resets the count, however many wakes it gathered. Left unread, the
                // eventfd would stay ready and every wait would return at once.
                uint64_t count = 0;
                if (read(wakeFd, &count, sizeof count) < 0) {
                    // Nothing was pending: another turn took it.
                }
            } else {
                // The pointer is still good: connections are erased only in TakeCompletions, after
                // this batch, and EndConnection took them out of epoll before that.
                HandOver(static_cast<CConnection*>(tag));
            }
        }
        // The order matters: completions free places before Accept counts them, and a stop closes
        // the listening socket before Accept would use it.
        TakeCompletions(now);
        FollowStopRequests(now);
        if (incoming && listening) Accept(now);
        Expire(now);
        // At the connection limit or during an accept pause the socket is not watched, and new
        // hosts wait in the kernel's backlog.
        if (!stopping) Listen(open.size() < connectionLimit && now >= acceptPausedUntil);
        // A connection leaves `open` only after End has submitted its page, so an empty `open` and
        // an idle pool together mean no page is still on its way.
        if (stopping && open.empty() && pages.Idle()) break;
    }
    // Normally nothing is open here; after a failed wait, what is gets
    // closed as at a stop, without the loop.
    StopListening();
    pages.Abandon();
    for (auto& [connection, owned] : open) {
        if (connection->marks.handedOver) continue;
        connection->marks.handedOver = true;
        serving.Post([connection = connection] { connection->End("the emulator stopped"); });
    }
    // Serving threads finish first because the End calls they run may still submit pages. Once
    // they have joined, nothing uses a connection and `open` can be cleared.
    serving.Finish();
    pages.Finish();
    open.clear();
    deadlines.clear();
    completions.clear();
}

void CServer::Listen(bool on) {
    if (listenFd < 0 || on == listening) return;
    epoll_event incoming{};
    incoming.events = on ? uint32_t(EPOLLIN) : 0u;
    incoming.data.ptr = &listenTag;
    // `listening` follows only a change that worked, so a failed one is tried again on a later
    // turn.
    if (epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &incoming) == 0) listening = on;
}

void CServer::StopListening() {
    if (listenFd < 0) return;
    epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
    CloseFd(listenFd);
    listening = false;
}

void CServer::Accept(Clock::time_point now) {
    for (int taken = 0; taken < kAcceptsPerTurn && open.size() < connectionLimit; ++taken) {
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // These concern one interrupted call or one host that left early, so the next
            // connection is tried; each still counts toward the turn's share.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The loop stops watching the socket until this time, and WaitMillis wakes it
                // then.
                acceptPausedUntil = now + kAcceptPause;
            }
            return;
        }
        auto connection = std::make_unique<CConnection>(*this, fd, PeerName(from), now);
        epoll_event event{};
        // One-shot: after an event the socket stays silent until Rearm, so a connection being
        // served is not handed to a second thread.
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.ptr = connection.get();
        if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event) != 0) continue;  // closed as it goes
        CConnection* added = connection.get();
        open.emplace(added, std::move(connection));
        SetDeadline(added, now);
    }
}

void CServer::HandOver(CConnection* connection) {
    // Without a deadline, Expire cannot end the connection while a serving thread is using it.
    ClearDeadline(connection);
    connection->marks.handedOver = true;
    serving.Post([this, connection] {
        thread_local std::vector<uint8_t> buffer(kReceiveChunk);
        connection->Service(buffer);
        Complete(connection, false);
    });
}

// Only for a connection that no serving thread has. It leaves epoll here, before End closes its
// descriptor on another thread, and stays in `open`, counting toward the limit, until that
// completion is taken.
void CServer::EndConnection(CConnection* connection, const std::string& why) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, connection->Fd(), nullptr);
    ClearDeadline(connection);
    connection->marks.handedOver = true;
    serving.Post([this, connection, why] {
        connection->End(why);
        Complete(connection, true);
    });
}

// The serving thread's last step with the connection: once it is listed, the loop may rearm or
// destroy it. The lock also makes the thread's changes to it visible to the loop.
void CServer::Complete(CConnection* connection, bool ended) {
    {
        std::lock_guard lock(completionMutex);
        completions.push_back({connection, ended});
    }
    Wake();
}

void CServer::TakeCompletions(Clock::time_point now) {
    std::vector<Completion> done;
    {
        std::lock_guard lock(completionMutex);
        done.swap(completions);
    }
    for (const Completion& completion : done) {
        CConnection* connection = completion.connection;
        if (completion.ended) {
            open.erase(connection);
            continue;
        }
        connection->marks.handedOver = false;
        // Abandon passes over connections that are handed over; they are ended here as they come
        // back.
        if (abandoning) {
            EndConnection(connection, "the emulator stopped");
        } else if (connection->Done()) {
            EndConnection(connection, "");
        } else {
            Rearm(connection);
            SetDeadline(connection, now);
        }
    }
}

void CServer::FollowStopRequests(Clock::time_point now) {
    // Takes precedence over an ordinary stop and cuts short a grace already running.
    if (stopNowRequested.load() && !abandoning) {
        stopping = true;
        StopListening();
        Abandon();
        return;
    }
    if (stopRequested.load() && !stopping) {
        stopping = true;
        stopDeadline = now + options.stopGrace;
        StopListening();
        // `stopping` is already set, so these deadlines follow the stop's shorter rules.
        // Connections out with a thread get theirs when they come back.
        for (auto& [connection, owned] : open) {
            if (!connection->marks.handedOver) SetDeadline(connection, now);
        }
    }
    if (stopping && !abandoning && now >= stopDeadline) Abandon();
}

// Every connection still open is closed, and every page not yet drawn is
// noted as such.
void CServer::Abandon() {
    abandoning = true;
    pages.Abandon();
    // EndConnection only posts work and erases nothing from `open`, so the iteration stays valid.
    for (auto& [connection, owned] : open) {
        if (!connection->marks.handedOver) EndConnection(connection, "the emulator stopped");
    }
}

void CServer::Expire(Clock::time_point now) {
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
        CConnection* connection = deadlines.begin()->second;
        const char* why = stopping ? "the emulator stopped"
                          : now >= connection->Started() + options.maxConnectionTime
                              ? "the connection time limit was reached"
                              : "nothing moved for the idle time limit";
        // Also removes the deadline from the set, which is what brings the loop to its end.
        EndConnection(connection, why);
    }
}

void CServer::Rearm(CConnection* connection) {
    epoll_event event{};
    // At least one direction is asked for, since a connection with nothing to read or send is Done
    // and does not get here. With 300 KiB owed it waits only to send; with 10 KiB owed and input
    // still open, for both.
    event.events = uint32_t(EPOLLONESHOT) | (connection->WantsToRead() ? uint32_t(EPOLLIN) : 0u) |
                   (connection->WantsToSend() ? uint32_t(EPOLLOUT) : 0u);
    event.data.ptr = connection;
    epoll_ctl(epollFd, EPOLL_CTL_MOD, connection->Fd(), &event);
}

void CServer::SetDeadline(CConnection* connection, Clock::time_point now) {
    ClearDeadline(connection);
    // The earlier of the two limits: with 60 s idle and 600 s in all, a host that last moved at
    // 580 s is closed at 600 s, not 640 s.
    Clock::time_point deadline =
        std::min(connection->LastMoved() + options.idleTimeout, connection->Started() + options.maxConnectionTime);
    if (stopping) {
        deadline = std::min(deadline, stopDeadline);
        // While stopping, a host that has sent nothing is due at once and Expire closes it this
        // same turn. One that has sent something gets up to a second of quiet, but not past the
        // grace.
        deadline = connection->SentAnything()
                       ? std::min(deadline, connection->LastMoved() +
                                                std::min<Clock::duration>(options.idleTimeout, kQuietAtStop))
                       : now;
    }
    connection->marks.deadline = deadline;
    deadlines.emplace(deadline, connection);
}

void CServer::ClearDeadline(CConnection* connection) {
    if (!connection->marks.deadline) return;
    // The set is ordered by time, then by connection, so several may share a time. The mark must
    // equal the stored time exactly, or the entry would stay behind and outlive its connection.
    deadlines.erase({*connection->marks.deadline, connection});
    connection->marks.deadline.reset();
}

int CServer::WaitMillis(Clock::time_point now) const {
    std::optional<Clock::time_point> next;
    auto consider = [&next](Clock::time_point when) { next = next ? std::min(*next, when) : when; };
    if (!deadlines.empty()) consider(deadlines.begin()->first);
    // Left out once abandoning: a stop deadline already past would make every wait return at once
    // while the last pages finish.
    if (stopping && !abandoning) consider(stopDeadline);
    if (!stopping && !listening && acceptPausedUntil > now) consider(acceptPausedUntil);
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up: with 0.4 ms left it waits 1 ms, where rounding down would give 0 and spin until
    // the deadline.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return int(std::min<long long>(millis, INT_MAX));
}

void CServer::Report(const std::string& message) {
    fileFailures.fetch_add(1);
    // Messages come from serving, drawing and loop threads; the lock, shared with `ended`, lets
    // only one callback run at a time.
    std::lock_guard lock(reportMutex);
    if (options.report) options.report(message);
}

void CServer::LoseCaptures(const std::string& message) {
    Report(message);
    // Each failure is reported, but the exchange lets only the first one announce and request the
    // stop, even when several threads fail together.
    if (!capturesLost.exchange(true)) {
        {
            std::lock_guard lock(reportMutex);
            if (options.report) options.report("captures can no longer be kept in " + options.outDir + ": stopping");
        }
        Stop();
    }
}

// Called from a serving thread when there is no page to draw, and through the page pool otherwise.
void CServer::Finished(ConnectionSummary summary) {
    {
        std::lock_guard lock(reportMutex);
        if (options.ended) options.ended(summary);
    }
    served.fetch_add(1);
    // A stopping loop waits for the last page.
    Wake();
}

}  // namespace morvane::vp
