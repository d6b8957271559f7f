#include "cli/CLinkPrinter.h"

#include "cli/TestLinks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace morvane::clitest {

CLinkPrinter::CLinkPrinter(LinkKind kind, PrinterAnswers answers, LinkBehaviour behaviour)
    : kind(kind), answers(std::move(answers)), behaviour(behaviour) {
    if (pipe2(stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (kind == LinkKind::kTcp) {
        listenFd = ListenOnLoopback(&address);
        thread = std::thread([this] { ServeTcp(); });
    } else {
        masterFd = OpenRawPty(&address, &slaveFd);
        // Without a side of its own open, the master learns when the host
        // closes the link; the settings stay with the pty.
        close(slaveFd);
        slaveFd = -1;
        thread = std::thread([this] { ServePty(); });
    }
}

CLinkPrinter::~CLinkPrinter() {
    const char stop = 1;
    (void)!write(stopPipe[1], &stop, 1);
    if (thread.joinable()) thread.join();
    for (int fd : {listenFd, masterFd, slaveFd, stopPipe[0], stopPipe[1]}) {
        if (fd >= 0) close(fd);
    }
}

std::vector<uint8_t> CLinkPrinter::Received() const {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(10), [this] { return linkEnded; });
    return received;
}

void CLinkPrinter::ServeTcp() {
    for (;;) {
        pollfd waiters[2] = {{listenFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0 && errno != EINTR) return;
        if (waiters[1].revents != 0) return;
        if ((waiters[0].revents & POLLIN) == 0) continue;
        const int connection = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ServeLink(connection);
        close(connection);
    }
}

void CLinkPrinter::ServePty() {
    ServeLink(masterFd);
    // A dropped pty link is the master going away.
    if (behaviour.dropAtQuery != 0) {
        close(masterFd);
        masterFd = -1;
    }
}

void CLinkPrinter::ServeLink(int fd) {
    CQueryResponder responder(answers);
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkEnded = false;
    }
    struct CEndMark {
        CLinkPrinter& printer;
        ~CEndMark() {
            std::lock_guard<std::mutex> lock(printer.mutex);
            printer.linkEnded = true;
            printer.ended.notify_all();
        }
    } endMark{*this};
    for (;;) {
        pollfd waiters[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0 && errno != EINTR) return;
        if (waiters[1].revents != 0) return;
        if (waiters[0].revents == 0) continue;
        uint8_t chunk[4096];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            // A pty master reads EIO while no host has the other side open:
            // before the host came, and after it left.
            if (kind == LinkKind::kPty && got < 0 && errno == EIO && responder.Received().empty()) {
                usleep(10000);
                continue;
            }
            return;
        }
        const std::vector<uint8_t> reply = responder.Feed(chunk, static_cast<size_t>(got));
        {
            std::lock_guard<std::mutex> lock(mutex);
            received = responder.Received();
        }
        if (behaviour.dropAtQuery != 0 && responder.Queries() >= behaviour.dropAtQuery) return;
        if (!behaviour.silent && !reply.empty()) (void)!write(fd, reply.data(), reply.size());
    }
}

}  // namespace morvane::clitest
