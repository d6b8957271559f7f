/*
 * Opens the loopback sockets and the raw pty that test printers sit behind. Each socket is bound
 * to port 0, so the kernel picks a free port, and getsockname reads it back before the address
 * text is built. The functions hand their descriptors to the caller to close, while CRefusingPort
 * closes its own.
 */
#include "cli/TestLinks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace morvane::clitest {

int ListenOnLoopback(std::string* address) {
    const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopbackHost, &where.sin_addr);
    socklen_t length = sizeof where;
    // The order matters: the port is known only once bind has succeeded.
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listenFd, 4) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        if (listenFd >= 0) close(listenFd);
        throw std::runtime_error("cannot listen on loopback");
    }
    *address = LoopbackAddress(ntohs(where.sin_port));
    return listenFd;
}

CRefusingPort::CRefusingPort() : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, kLoopbackHost, &where.sin_addr);
    socklen_t length = sizeof where;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        // Closed by hand, because a constructor that throws never runs its destructor.
        if (fd >= 0) close(fd);
        throw std::runtime_error("cannot bind a loopback port");
    }
    address = LoopbackAddress(ntohs(where.sin_port));
}

CRefusingPort::~CRefusingPort() { close(fd); }

int ListenOnIpv6Loopback(std::string* address) {
    const int listenFd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof where;
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listenFd, 4) != 0 || getsockname(listenFd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
        if (listenFd >= 0) close(listenFd);
        // Returned for a failure at any step, with the address left untouched.
        return -1;
    }
    *address = "[::1]:" + std::to_string(ntohs(where.sin6_port));
    return listenFd;
}

int OpenRawPty(std::string* name, int* slaveFd) {
    termios raw{};
    cfmakeraw(&raw);
    // openpty is not told the buffer's size, so it must have room to spare.
    char path[128] = {};
    int masterFd = -1;
    if (openpty(&masterFd, slaveFd, path, &raw, nullptr) != 0) throw std::runtime_error("openpty");
    // Keeps programs the test starts from inheriting the master and holding the pty open after the
    // test closes it.
    fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    *name = path;
    return masterFd;
}

}  // namespace morvane::clitest
