/*
 * Takes one host's bytes from socket to files and page. Service sends owed replies, then reads;
 * Take appends each piece to the capture, feeds it to this connection's printer and queues the
 * printer's replies in `owed`, which SendOwed drains as the host accepts them. The first piece
 * makes the capture through Begin. End runs last: it closes the socket, commits the files and
 * either reports the connection finished or passes it to the page pool, which reports it after
 * drawing.
 */
#include "virtualprinter/server/Connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/SafeFile.h"
#include "virtualprinter/server/CaptureFiles.h"
#include "virtualprinter/server/PagePool.h"
#include "virtualprinter/server/Server.h"
#include "virtualprinter/server/StreamPrinter.h"

namespace morvane::vp {
namespace {

// Replies owed to a host that does not read them: past this much the host's
// bytes are left unread until it takes its replies.
constexpr size_t kMaxOwedReplies = 256 * 1024;
// What one turn on a serving thread reads at most before the others get
// theirs; the rest is read on the next turn.
constexpr size_t kReadPerTurn = 256 * 1024;

}  // namespace

// Exists from the first byte on, so a null `capture` means the host sent nothing. When `keeping`
// turns false, bytes are still counted and answered but no longer written, and no page is
// submitted.
struct CConnection::Capture {
    tool::CSafeFile file;
    tool::CSafeFile notes;
    NotesFile notesMade;
    std::optional<std::string> base;  // DIR/NNN; none when no number could be had
    std::optional<CStreamPrinter> printer;
    uint64_t received = 0;
    uint64_t kept = 0;
    bool keeping = true;
    std::string lost;  // why the capture is not kept
};

CConnection::CConnection(CServer& owner, int socket, std::string from, Clock::time_point now)
    : server(owner), fd(socket), peer(std::move(from)), start(now), lastMoved(now) {}

CConnection::~CConnection() {
    if (fd >= 0) close(fd);
}

bool CConnection::WantsToRead() const { return !inputEnded && !gone && owed.size() < kMaxOwedReplies; }

void CConnection::Service(std::vector<uint8_t>& buffer) {
    // Sending first shrinks `owed`, which WantsToRead tests against its bound: a host that has
    // just taken its replies is read again in the same turn.
    if (!SendOwed()) return;
    size_t read = 0;
    // The share is tested before each read, so a turn can pass it by less than one buffer: with 64
    // KiB buffers, four full reads end it exactly.
    while (read < kReadPerTurn && WantsToRead()) {
        const ssize_t n = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // An orderly close and a failed read both end only the input. Replies still owed are kept,
        // and Done stays false until they are taken or a send fails.
        if (n <= 0) {
            inputEnded = true;
            break;
        }
        read += size_t(n);
        lastMoved = Clock::now();
        Take(buffer.data(), size_t(n));
        if (!SendOwed()) return;
    }
}

void CConnection::Begin() {
    capture = std::make_unique<Capture>();
    std::string error;
    capture->base = server.Files().Reserve(capture->file, capture->notes, &error);
    if (!capture->base) {
        capture->keeping = false;
        capture->lost = error;
        server.LoseCaptures(error);
    } else if (!capture->notes.IsOpen()) {
        server.Report(capture->notes.Error());
    }
    // While the host is connected only the replies and the listing are
    // made; the page is drawn from the capture once it has gone.
    capture->printer.emplace(
        server.Profile(), CStreamPrinter::Parts{.listing = capture->notes.IsOpen() ? &capture->notes.Stream() : nullptr,
                                                .replies = true,
                                                .faults = server.Options().faults});
}

void CConnection::Take(const uint8_t* bytes, size_t count) {
    if (!capture) Begin();
    Capture& kept = *capture;
    kept.received += count;
    const uint64_t most = server.Options().maxCapture;
    // The inner min keeps the unsigned subtraction from wrapping. With a limit of 1,000, 900 kept
    // and 300 arriving, 100 are written; the next piece writes none.
    const size_t keep = size_t(std::min<uint64_t>(count, most - std::min(kept.kept, most)));
    if (kept.keeping && keep > 0) {
        if (kept.file.Write(bytes, keep)) {
            kept.kept += keep;
        } else {
            kept.keeping = false;
            kept.lost = kept.file.Error();
            server.LoseCaptures(kept.file.Error());
        }
    }
    // The printer gets the whole piece, past the limit or after a failed write too, so the host's
    // replies do not depend on what is kept.
    kept.printer->Feed(bytes, count);
    const std::vector<uint8_t> reply = kept.printer->TakeReplies();
    owed.insert(owed.end(), reply.begin(), reply.end());
}

bool CConnection::SendOwed() {
    size_t sent = 0;
    while (sent < owed.size()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE would by
        // default end the whole process.
        const ssize_t n = send(fd, owed.data() + sent, owed.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        gone = true;
        break;
    }
    if (sent > 0) {
        owed.erase(owed.begin(), owed.begin() + std::ptrdiff_t(sent));
        lastMoved = Clock::now();
    }
    return !gone;
}

void CConnection::End(const std::string& why) {
    close(fd);
    // Keeps the destructor from closing the number again, by when it may belong to another
    // connection.
    fd = -1;
    ConnectionSummary summary;
    summary.peer = peer;
    summary.closed = why;
    if (!capture) {
        // Nothing was sent: nothing to keep.
        summary.noPage = "nothing was sent";
        server.Finished(std::move(summary));
        return;
    }
    Capture& kept = *capture;
    // The printer holds a pointer to the notes' stream, so it must finish before the notes are
    // committed below.
    kept.printer->Finish();
    if (kept.notes.IsOpen()) {
        std::ostream& out = kept.notes.Stream();
        if (kept.received > kept.kept) {
            out << "capture limit reached: " << kept.received << " bytes received, the first " << kept.kept
                << " kept\n";
        }
        if (!why.empty()) out << "connection closed: " << why << '\n';
        if (kept.notes.Commit()) {
            kept.notesMade = CCaptureFiles::Closed(kept.notes.Path());
        } else {
            server.Report(kept.notes.Error());
        }
    }
    if (kept.keeping && !kept.file.Commit()) {
        kept.keeping = false;
        kept.lost = kept.file.Error();
        server.LoseCaptures(kept.file.Error());
    }
    summary.bytesReceived = kept.received;
    summary.bytesKept = kept.kept;
    summary.cuts = kept.printer->Cuts();
    summary.drawerKicks = kept.printer->DrawerKicks().size();
    summary.faults = FaultWords(server.Options().faults, FaultSet::kPrinterOnly);
    summary.struck = kept.printer->Conditions();
    // Without a capture there is nothing to draw from, so the connection is reported here;
    // otherwise the pool's callback does it, and each path reports once.
    if (!kept.keeping) {
        summary.noPage = kept.lost;
        server.Finished(std::move(summary));
        return;
    }
    summary.capture = *kept.base + ".bin";
    server.Pages().Submit({.base = *kept.base, .notes = std::move(kept.notesMade), .summary = std::move(summary)});
}

}  // namespace morvane::vp
