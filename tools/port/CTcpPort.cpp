/*
 * Connects to a network printer, and at the end of the job finds out whether the printer took
 * everything. Open resolves the host, tries its addresses in turn and hands the connected socket
 * to the port. Writing and reading then run through CFdPort and CLinkPort, with this class
 * supplying the socket's send, push and words for a loss. Drain ends the exchange by closing the
 * sending side and reading until the printer closes its own.
 */
#include "port/CTcpPort.h"

#include <cerrno>
#include <charconv>

#include "port/LinkIo.h"
#include "port/StopRequest.h"

namespace morvane::tool {
namespace {

std::string ConnectAdvice(const HostPort& address, int error, std::chrono::milliseconds timeout) {
    const std::string where = FormatHostPort(address);
    switch (error) {
    case ECONNREFUSED:
        return where + " refused the connection: check the address and that the printer takes raw print jobs on port " +
               std::to_string(address.port) + " (9100 on most network printers)";
    case ETIMEDOUT:
        return "no answer from " + where + " within " + FormatSeconds(timeout) +
               ": check the address, that the printer is on and on the same network";
    case ENETUNREACH:
    case EHOSTUNREACH: return "no route to " + where + ": check the address and this machine's network settings";
    default: return "cannot connect to " + where + ": " + io::ErrorText(error);
    }
}

}  // namespace

// A colon in the host marks an IPv6 address, which needs brackets to keep its colons apart from
// the port's: "fe80::1" with 9100 gives "[fe80::1]:9100".
std::string FormatHostPort(const HostPort& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// Leaves the output untouched unless the whole text is good. An empty host, a colon with no port
// after it, or anything but a port after the closing bracket is refused.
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
        // Exactly one colon separates a port. With two or more and no brackets the text is a bare
        // IPv6 address, kept whole and given the default port.
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return false;
    }
    if (host.empty()) return false;
    unsigned value = defaultPort;
    if (!port.empty()) {
        // The number must fill the text to its end, so "91x" fails, and the range is checked
        // before the value is narrowed to 16 bits, so 70000 is refused instead of wrapping.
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
    std::vector<io::SocketAddress> found;
    std::string why;
    switch (io::Resolve(address.host, address.port, &found, &why)) {
    case io::Lookup::kFound: break;
    case io::Lookup::kUnknownHost:
        *error = "unknown host " + address.host + ": check the name, or give the printer's IP address";
        return nullptr;
    case io::Lookup::kFailed: *error = "cannot look up " + address.host + ": " + why; return nullptr;
    }
    // This value stands only if the lookup brought no address; otherwise the advice speaks of the
    // last address tried.
    int failure = ECONNREFUSED;
    io::Handle fd = io::kNoHandle;
    // Each address gets the whole connectTimeout, so a host with two silent addresses can take
    // twice that long.
    for (size_t i = 0; i < found.size() && fd == io::kNoHandle; ++i)
        failure = io::Connect(found[i], connectTimeout, &fd);
    if (fd == io::kNoHandle) {
        *error = ConnectAdvice(address, failure, connectTimeout);
        return nullptr;
    }
    return std::unique_ptr<CTcpPort>(new CTcpPort(fd, name.empty() ? FormatHostPort(address) : name, timing));
}

long CTcpPort::RawWrite(const uint8_t* bytes, size_t count) { return io::Send(fd, bytes, count, true); }

void CTcpPort::Push() {
    if (fd != io::kNoHandle) io::Push(fd);
}

// Answers without touching the socket; a loss shows in the next transfer.
LinkStep CTcpPort::Probe() { return {LinkStep::Kind::kMoved, 0, 0}; }

// Delivery is certain only when the printer ends its side after ours. Without that, the answer
// falls back to what CFdPort::Drain could tell about the queue.
LinkEnd CTcpPort::Drain(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    const LinkEnd queue = CFdPort::Drain(limit);
    if (queue == LinkEnd::kFailed) return queue;
    // Tells the printer that no more data comes while leaving the reading side open. ENOTCONN
    // means the connection is already gone and counts as a reset; after other errors the queue's
    // answer is the best there is.
    if (io::ShutdownWrite(fd) != 0) {
        return io::LastError() == ENOTCONN ? Failed(DescribeLoss(ECONNRESET)) : queue;
    }
    // Counted from the start, so both stages share one limit: of 2000 ms, a queue that took 1500
    // leaves 500 for the printer's close.
    const auto deadline = start + limit;
    for (;;) {
        uint8_t discard[256];
        const long got = io::Read(fd, discard, sizeof discard);
        if (got == 0) return LinkEnd::kDelivered;
        if (got > 0) {
            // The bytes have to be read to reach the end of the stream behind them, and they are
            // kept for the host to show.
            HeardWhileEnding(discard, static_cast<size_t>(got));
            continue;
        }
        const int error = io::LastError();
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK) return Failed(DescribeLoss(error));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return queue;  // it keeps the connection open: no more to learn
        short happened = 0;
        // What happened is not examined, because the read at the top of the loop tells data, close
        // and reset apart.
        if (Wait(io::kReadable, static_cast<int>(left.count()), &happened) < 0 && io::LastError() != EINTR)
            return queue;
        // A stop signal can interrupt the wait; without this check the loop would go on to the
        // deadline.
        if (StopSignal() != 0) return Failed(StopWords());
    }
}

short CTcpPort::HangupEvents() const { return io::kPeerClosed; }

// EPIPE comes from writing to a connection the other side has ended, so it shares the words of a
// reset.
std::string CTcpPort::DescribeLoss(int error) const {
    if (error == 0) return "the printer closed the connection";
    if (error == ECONNRESET || error == EPIPE) return "the printer reset the connection";
    return CLinkPort::DescribeLoss(error);
}

}  // namespace morvane::tool
