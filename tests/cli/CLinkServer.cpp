#include "cli/CLinkServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "cli/TestLinks.h"

namespace morvane::clitest {

CLinkServer::CLinkServer(LinkKind kind, LinkOptions options) : kind(kind), options(options) {
    if (pipe2(stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (kind == LinkKind::kTcp) {
        if (options.stalled) throw std::invalid_argument("a stalled link needs a pty");
        listenFd = ListenOnLoopback(&address);
    } else {
        int slaveFd = -1;
        masterFd = OpenRawPty(&address, &slaveFd);
        // Output stopped on the host's side stays stopped whatever settings
        // the host applies: its writes say EAGAIN for good.
        if (options.stalled) tcflow(slaveFd, TCOOFF);
        // With no side of its own open, the master learns when the host
        // closes the link; the settings stay with the pty.
        close(slaveFd);
    }
}

CLinkServer::~CLinkServer() {
    const char stop = 1;
    (void)!write(stopPipe[1], &stop, 1);
    if (thread.joinable()) thread.join();
    for (int fd : {listenFd, masterFd, stopPipe[0], stopPipe[1]}) {
        if (fd >= 0) close(fd);
    }
}

void CLinkServer::Start(CLinkHandler* serving) {
    handler = serving;
    thread = std::thread([this] { Serve(); });
}

std::unique_lock<std::mutex> CLinkServer::LockEnded() const {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(10), [this] { return linkEnded; });
    return lock;
}

void CLinkServer::Serve() {
    if (kind == LinkKind::kPty) {
        do {
            ServeLink(masterFd);
        } while (options.ptyReopens && !StopAsked());
        // Closing the master is the pty's way of dropping the link.
        if (options.closePtyAfterLink) {
            close(masterFd);
            masterFd = -1;
        }
        return;
    }
    for (;;) {
        pollfd waiters[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0 && errno != EINTR) return;
        if (waiters[1].revents != 0) return;
        if ((waiters[0].revents & POLLIN) == 0) continue;
        const int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ServeLink(connection);
        if (options.resetTcpAfterLink) {
            // A zero linger turns the close into a reset.
            const linger reset{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        close(connection);
    }
}

bool CLinkServer::StopAsked() const {
    pollfd stop{stopPipe[0], POLLIN, 0};
    return poll(&stop, 1, 0) == 1;
}

void CLinkServer::ServeLink(int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkEnded = false;
        handler->BeginLink();
    }
    struct CEndMark {
        CLinkServer& server;
        ~CEndMark() {
            std::lock_guard<std::mutex> lock(server.mutex);
            server.linkEnded = true;
            server.ended.notify_all();
        }
    } endMark{*this};
    bool heard = false;
    for (;;) {
        pollfd waiters[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0 && errno != EINTR) return;
        if (waiters[1].revents != 0) return;
        if (waiters[0].revents == 0) continue;
        uint8_t chunk[4096];
        const size_t room = std::min(sizeof chunk, handler->Room());
        if (room == 0 && options.holdWhenFull) {
            // Reads nothing more, so the record is whole; only the stop ends the wait.
            {
                std::lock_guard<std::mutex> lock(mutex);
                linkEnded = true;
                ended.notify_all();
            }
            pollfd stop{stopPipe[0], POLLIN, 0};
            while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
            }
            return;
        }
        const ssize_t got = room == 0 ? 0 : read(fd, chunk, room);
        if (got <= 0) {
            // A pty master reads EIO while no host has the other side open:
            // before the host came, and after it left.
            if (kind == LinkKind::kPty && got < 0 && errno == EIO && !heard) {
                usleep(10000);
                continue;
            }
            return;
        }
        heard = true;
        if (!handler->Take(fd, chunk, static_cast<size_t>(got))) return;
    }
}

}  // namespace morvane::clitest
