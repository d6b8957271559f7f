/*
 * Plays a printer on the far end of a TCP or pty link and spoils its answers as the plan says. The
 * constructor opens the link and starts a thread in Serve(), which hands each link to ServeLink();
 * there a responder finds the queries in the bytes read, and Answer() turns its good replies into
 * the faulty ones sent back. The mutex guards the record and the end-of-link flag that this thread
 * shares with Record(). A byte in the stop pipe ends the thread.
 */
#include "clifaults/CFaultPrinter.h"

#include "cli/TestLinks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace morvane::clifaults {

using clitest::ListenOnLoopback;
using clitest::OpenRawPty;

// The body reads this->plan because the parameter of the same name has already been moved from.
CFaultPrinter::CFaultPrinter(LinkKind kind, FaultPlan plan) : kind(kind), plan(std::move(plan)), random(this->plan.seed) {
    if (pipe2(stopPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (kind == LinkKind::kTcp) {
        if (this->plan.fault == Fault::kStalled) throw std::invalid_argument("a stalled link needs a pty");
        listenFd = ListenOnLoopback(&address);
    } else {
        int slaveFd = -1;
        masterFd = OpenRawPty(&address, &slaveFd);
        // Output stopped on the host's side stays stopped whatever settings
        // the host applies: its writes say EAGAIN for good.
        if (this->plan.fault == Fault::kStalled) tcflow(slaveFd, TCOOFF);
        // With no side of its own open, the master learns when the host closes.
        close(slaveFd);
    }
    // Started last, since Serve() uses the descriptors opened above.
    thread = std::thread([this] { Serve(); });
}

// The stop byte is never read, so the pipe stays readable and ends both ServeLink() and the accept
// loop around it. The join comes before the closes, so the thread cannot poll a closed descriptor,
// and masterFd is read only after Serve() may have set it to -1.
CFaultPrinter::~CFaultPrinter() {
    const char stop = 1;
    (void)!write(stopPipe[1], &stop, 1);
    if (thread.joinable()) thread.join();
    for (int fd : {listenFd, masterFd, stopPipe[0], stopPipe[1]}) {
        if (fd >= 0) close(fd);
    }
}

// Waits up to ten seconds for the link to end; past that it returns what has been recorded so far.
LinkRecord CFaultPrinter::Record() const {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, std::chrono::seconds(10), [this] { return linkEnded; });
    return record;
}

// Both bounds are inclusive. The bytes are drawn as int because the standard distribution does not
// support 8-bit types.
std::vector<uint8_t> CFaultPrinter::RandomBytes(size_t least, size_t most) {
    std::uniform_int_distribution<size_t> length(least, most);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(length(random));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random));
    return bytes;
}

std::vector<uint8_t> CFaultPrinter::Answer(size_t number, const std::vector<uint8_t>& reply) {
    if (gone) return {};
    switch (plan.fault) {
        case Fault::kSilent:
        case Fault::kStalled:
            return {};
        case Fault::kGarbage:
            return RandomBytes(1, 64);
        case Fault::kWrongSetting:
            if (reply.size() >= 2 && reply[0] == '7' && reply[1] == '\'') return {plan.reply.begin(), plan.reply.end()};
            return reply;
        // Queries count from 1: with plan.at 4, three replies go out whole, the fourth is cut, and
        // gone silences the rest. A 5-byte reply is cut to 2 bytes.
        case Fault::kHalfReply:
            if (number < plan.at) return reply;
            gone = true;
            return {reply.begin(), reply.begin() + static_cast<long>(reply.size() / 2)};
        case Fault::kNoiseBefore: {
            std::vector<uint8_t> noisy = RandomBytes(1, 16);
            noisy.insert(noisy.end(), reply.begin(), reply.end());
            return noisy;
        }
        case Fault::kNoiseWithin: {
            std::vector<uint8_t> noisy(reply.begin(), reply.begin() + static_cast<long>(reply.size() / 2));
            const std::vector<uint8_t> noise = RandomBytes(1, 16);
            noisy.insert(noisy.end(), noise.begin(), noise.end());
            noisy.insert(noisy.end(), reply.begin() + static_cast<long>(reply.size() / 2), reply.end());
            return noisy;
        }
        case Fault::kNone:
        case Fault::kCloseAt:
            return reply;
    }
    return reply;
}

void CFaultPrinter::Serve() {
    if (kind == LinkKind::kPty) {
        ServeLink(masterFd);
        // Closing the master is the pty's way of dropping the link.
        if (plan.fault == Fault::kCloseAt) {
            close(masterFd);
            // Keeps the destructor from closing the same number again.
            masterFd = -1;
        }
        return;
    }
    // Connections are served one after another; a second host waits until the first link ends.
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

void CFaultPrinter::ServeLink(int fd) {
    // A new responder for each link restarts the query numbers and the byte count that plan.at is
    // compared with.
    morvane::clitest::CQueryResponder responder{morvane::clitest::PrinterAnswers{}};
    {
        std::lock_guard<std::mutex> lock(mutex);
        linkEnded = false;
        record = {};
    }
    // Marks the end on every return below, so that Record() wakes however the link ended.
    struct CEndMark {
        CFaultPrinter& printer;
        ~CEndMark() {
            std::lock_guard<std::mutex> lock(printer.mutex);
            printer.linkEnded = true;
            printer.ended.notify_all();
        }
    } endMark{*this};
    bool heard = false;
    for (;;) {
        pollfd waiters[2] = {{fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (poll(waiters, 2, -1) < 0 && errno != EINTR) return;
        if (waiters[1].revents != 0) return;
        if (waiters[0].revents == 0) continue;
        uint8_t chunk[4096];
        size_t room = sizeof chunk;
        // Reads no further than the planned byte: with plan.at 100 and 60 received, at most 40 are
        // taken. The subtraction cannot wrap, as the loop returns once plan.at is reached.
        if (plan.fault == Fault::kCloseAt) room = std::min(room, plan.at - responder.Received().size());
        const ssize_t got = room == 0 ? 0 : read(fd, chunk, room);
        if (got <= 0) {
            // A pty master reads EIO while no host has the other side open:
            // before the host came, and after it left.
            if (kind == LinkKind::kPty && got < 0 && errno == EIO && !heard && room != 0) {
                // The hang-up makes poll return at once, so without this pause the loop would spin
                // until the host opens its side.
                usleep(10000);
                continue;
            }
            return;
        }
        heard = true;
        // Byte by byte, so that each query's reply can be bent on its own.
        std::vector<uint8_t> answer;
        for (ssize_t i = 0; i < got; ++i) {
            const size_t before = responder.Queries();
            const std::vector<uint8_t> reply = responder.Feed(chunk + i, 1);
            if (responder.Queries() == before) continue;
            {
                std::lock_guard<std::mutex> lock(mutex);
                // Stores how many bytes of the link had arrived when the query was complete.
                record.queryEnds.push_back(responder.Received().size());
            }
            const std::vector<uint8_t> bent = Answer(responder.Queries(), reply);
            answer.insert(answer.end(), bent.begin(), bent.end());
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            record.received = responder.Received();
        }
        // Returns before the write, so a query completed by the last permitted byte gets no reply.
        if (plan.fault == Fault::kCloseAt && responder.Received().size() >= plan.at) return;
        if (!answer.empty()) (void)!write(fd, answer.data(), answer.size());
    }
}

}  // namespace morvane::clifaults
