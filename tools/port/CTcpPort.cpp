#include "port/CTcpPort.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "port/DeviceAccess.h"
#include "port/StopRequest.h"

namespace morvane::tool {
namespace {

// Connects one resolved address; 0 or the errno of the failure.
int ConnectOne(const addrinfo& candidate, std::chrono::milliseconds timeout, int* connected) {
    const int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          candidate.ai_protocol);
    if (fd < 0) return errno;
    if (connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            const int error = errno;
            close(fd);
            return error;
        }
        const int ready = PollUnlessStopped(fd, POLLOUT, static_cast<int>(timeout.count()));
        if (ready == 0) {
            close(fd);
            return StopSignal() != 0 ? EINTR : ETIMEDOUT;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            if (error == 0) error = errno;
            close(fd);
            return error;
        }
    }
    // Queries are a few bytes each; they must not wait for more.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    *connected = fd;
    return 0;
}

std::string ConnectAdvice(const HostPort& address, int error, std::chrono::milliseconds timeout) {
    const std::string where = FormatHostPort(address);
    switch (error) {
        case ECONNREFUSED:
            return where + " refused the connection: check the address and that the printer takes raw print jobs on port " +
                   std::to_string(address.port) + " (9100 on most network printers)";
        case ETIMEDOUT:
            return "no answer from " + where + " within " + FormatSeconds(timeout) + ": check the address, that the printer is on and on the same network";
        case ENETUNREACH:
        case EHOSTUNREACH:
            return "no route to " + where + ": check the address and this machine's network settings";
        default:
            return "cannot connect to " + where + ": " + std::strerror(error);
    }
}

}  // namespace

std::string FormatHostPort(const HostPort& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

bool ParseHostPort(const std::string& text, uint16_t defaultPort, HostPort* out, bool anyPort) {
    std::string host = text;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return false;
    }
    if (host.empty()) return false;
    unsigned value = defaultPort;
    if (!port.empty()) {
        const auto [end, status] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (status != std::errc() || end != port.data() + port.size() || (value == 0 && !anyPort) || value > 65535) {
            return false;
        }
    }
    out->host = host;
    out->port = static_cast<uint16_t>(value);
    return true;
}

std::unique_ptr<CTcpPort> CTcpPort::Open(const HostPort& address, const std::string& name, PortTiming timing,
                                         std::chrono::milliseconds connectTimeout, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    const int resolved = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0) {
        if (resolved == EAI_NONAME || resolved == EAI_FAIL || resolved == EAI_NODATA || resolved == EAI_AGAIN) {
            *error = "unknown host " + address.host + ": check the name, or give the printer's IP address";
        } else {
            *error = "cannot look up " + address.host + ": " + gai_strerror(resolved);
        }
        return nullptr;
    }
    int failure = ECONNREFUSED;
    int fd = -1;
    for (const addrinfo* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next) {
        failure = ConnectOne(*candidate, connectTimeout, &fd);
    }
    freeaddrinfo(found);
    if (fd < 0) {
        *error = ConnectAdvice(address, failure, connectTimeout);
        return nullptr;
    }
    return std::unique_ptr<CTcpPort>(new CTcpPort(fd, name.empty() ? FormatHostPort(address) : name, timing));
}

long CTcpPort::RawWrite(const uint8_t* bytes, size_t count) {
    return static_cast<long>(send(fd, bytes, count, MSG_NOSIGNAL));
}

LinkEnd CTcpPort::Finish(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const LinkEnd queue = CFdPort::Finish(limit);
    if (queue == LinkEnd::kFailed) return queue;
    if (shutdown(fd, SHUT_WR) != 0) {
        return errno == ENOTCONN ? Failed(DescribeLoss(ECONNRESET)) : queue;
    }
    const auto deadline = start + limit;
    for (;;) {
        uint8_t discard[256];
        const long got = recv(fd, discard, sizeof discard, 0);
        if (got == 0) return LinkEnd::kDelivered;
        if (got > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return Failed(DescribeLoss(errno));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return queue;  // it keeps the connection open: no more to learn
        if (PollUnlessStopped(fd, static_cast<short>(POLLIN | POLLRDHUP), static_cast<int>(left.count())) < 0) return queue;
        if (StopSignal() != 0) return Failed(StopWords());
    }
}

short CTcpPort::HangupEvents() const { return POLLRDHUP; }

std::string CTcpPort::DescribeLoss(int error) const {
    if (error == 0) return "the printer closed the connection";
    if (error == ECONNRESET || error == EPIPE) return "the printer reset the connection";
    return CLinkPort::DescribeLoss(error);
}

}  // namespace morvane::tool
