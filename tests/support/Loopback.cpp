/*
 * Opens a blocking TCP connection, sends on it and collects what comes back within a time limit.
 * The caller owns the descriptor and closes it.
 */
#include "support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace morvane::test {

int ConnectToLoopback(uint16_t port, const char* host) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, host, &where.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0) return fd;
    // Closed here on a failed connect, as the caller gets only -1.
    if (fd >= 0) close(fd);
    return -1;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::vector<uint8_t> ReceiveFor(int fd, size_t count, std::chrono::milliseconds within) {
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
        // Short polls, so the deadline holds however the bytes trickle in.
        pollfd in{fd, POLLIN, 0};
        // A timeout or an interrupted poll just goes round to the deadline check.
        if (poll(&in, 1, 100) <= 0) continue;
        uint8_t buffer[256];
        // Never asks for more than is still missing, so later bytes stay in the socket for the
        // next call.
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace morvane::test
