// The two links the suite's test printers offer a host: a listening socket on
// loopback and a raw pty; and a loopback port that refuses. Each throws
// std::runtime_error when the machine cannot give it. Beside them, a
// client's connection on loopback.
#pragma once

#include <cstdint>
#include <string>

#include "support/Loopback.h"

namespace morvane::clitest {

// A listening socket on test::kLoopbackHost at a free port; `address` gets
// "127.0.0.2:PORT".
int ListenOnLoopback(std::string* address);

// The same on ::1; `address` gets "[::1]:PORT". -1 when this machine has no
// IPv6 loopback.
int ListenOnIpv6Loopback(std::string* address);

using test::ConnectToLoopback;
using test::kLoopbackHost;
using test::LoopbackAddress;

// A loopback port bound and never listened on, so a connection to it is
// refused; it stays bound while the object lives, so no parallel test can
// take the port in between.
class CRefusingPort {
public:
    CRefusingPort();
    ~CRefusingPort();
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    // "127.0.0.2:PORT".
    const std::string& Address() const { return address; }

private:
    int fd;
    std::string address;
};

// A pty in raw mode from the start, so the printer side sees exactly the bytes
// sent whether the host opens it as serial port or as device file. Returns the
// master; `name` gets the slave's path and `slaveFd` its descriptor.
int OpenRawPty(std::string* name, int* slaveFd);

}  // namespace morvane::clitest
