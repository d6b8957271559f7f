// A raw TCP printer (port 9100 by default).
#pragma once

#include <memory>
#include <string>

#include "port/CFdPort.h"

namespace morvane::tool {

struct HostPort {
    std::string host;
    uint16_t port;
};

// "HOST", "HOST:PORT", "[V6]:PORT" or a bare IPv6 address; false for a bad
// port. Port 0 (any free one, for listening) only when `anyPort`.
bool ParseHostPort(const std::string& text, uint16_t defaultPort, HostPort* out, bool anyPort = false);
std::string FormatHostPort(const HostPort& address);

class CTcpPort : public CFdPort {
public:
    // Connects within `connectTimeout`; null with a one-line advice on failure.
    static std::unique_ptr<CTcpPort> Open(const HostPort& address, const std::string& name, PortTiming timing,
                                          std::chrono::milliseconds connectTimeout, std::string* error);

protected:
    // Once the peer acknowledged everything, half-closes and waits for the
    // printer to end its side: a reset then is a failure.
    LinkEnd Drain(std::chrono::milliseconds limit) override;
    // The writes between two reads leave as one segment: each is handed to
    // the socket when made, so the socket takes or refuses it then, and the
    // socket holds it until Push.
    long RawWrite(const uint8_t* bytes, size_t count) override;
    void Push() override;
    // A reset connection fails the next write in the same words, and a
    // closed one the next read: neither is polled for before each write.
    LinkStep Probe() override;
    short HangupEvents() const override;
    std::string DescribeLoss(int error) const override;

private:
    CTcpPort(io::Handle fd, std::string name, PortTiming timing) : CFdPort(fd, std::move(name), timing) {}
};

}  // namespace morvane::tool
