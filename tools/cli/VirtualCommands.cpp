/*
 * Runs the virtual printer for three commands: serving connections as an emulator, drawing a
 * capture as a PNG, and listing a capture's contents. Drawing and listing share StreamCapture,
 * which feeds the file or standard input to a stream printer in chunks; the printer must be
 * finished before its page or listing is complete. The emulator serves on a thread of its own
 * while the calling thread waits for signals and finished connections' lines, and prints those
 * lines itself. Bad options return 2 before any connection or capture is taken; later failures
 * return 1, and a second stop signal 128 plus its number.
 */
#include "cli/VirtualCommands.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "cli/CConnectionLines.h"
#include "cli/CPrintableLines.h"
#include "cli/CommandChecks.h"
#include "cli/StandardOutput.h"
#include "cli/VirtualProfile.h"
#include "common/ChoiceList.h"
#include "common/DescriptorLimit.h"
#include "common/SafeFile.h"
#include "port/CTcpPort.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/StreamPrinter.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::cli {
namespace {

// The size of the one read buffer, and so the most that one call of `take` is handed.
constexpr size_t kReadChunk = 64 * 1024;

// The separator goes in only once there is text, so an empty first part leaves no stray one: ""
// and "b" give "b".
std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

// Only 1 takes the singular: 0 gives "0 cuts", 1 gives "1 cut".
std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One line for a connection as the emulator is done with it: who, how many
// bytes, the page file, the cuts, the drawer kicks, the faults and the
// page's notes.
std::string ConnectionLine(const vp::ConnectionSummary& summary) {
    std::string line = summary.peer + ": ";
    // With nothing received there is no page, cut or fault to tell, but the reason for closing is
    // still added at the end.
    if (summary.bytesReceived == 0) {
        line += "nothing sent, no files";
    } else {
        // For 1200 bytes received and 1000 kept, the line runs "PEER: 1200 bytes (the first 1000
        // kept), page FILE, 1 cut, 0 drawer kicks, no faults, 2 notes".
        line += Counted(summary.bytesReceived, "byte", "bytes");
        if (summary.bytesKept < summary.bytesReceived)
            line += " (the first " + std::to_string(summary.bytesKept) + " kept)";
        line += summary.page.empty() ? ", no page (" + summary.noPage + ")" : ", page " + summary.page;
        line += ", " + Counted(summary.cuts, "cut", "cuts") + ", " +
                Counted(summary.drawerKicks, "drawer kick", "drawer kicks");
        if (summary.faults.empty()) {
            line += ", no faults";
        } else {
            line += ", faults " + Joined(summary.faults, " and ");
            if (!summary.struck.empty()) line += " (" + Joined(summary.struck, "; ") + ")";
        }
        // Notes belong to a page, so without one they are not counted out.
        if (!summary.page.empty()) line += ", " + Counted(summary.notes, "note", "notes");
    }
    if (!summary.closed.empty()) line += "; closed: " + summary.closed;
    return line;
}

// Hands a capture to `take` piece by piece, so any size reads in the same
// memory, until `take` says it wants no more. A regular file is read to its
// end, and its size is put in `size`; a pipe or a device may never end, so
// of those at most `most` bytes are read. False with the message.
bool StreamCapture(const std::string& path, uint64_t most, const std::function<bool(const uint8_t*, size_t)>& take,
                   std::optional<uint64_t>* size, std::string* error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    // Standard input is borrowed as descriptor 0, which is why each close below is skipped for it.
    const int fd = standardInput ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read, and works for standard input as well.
    struct stat what {};
    std::string refused;
    if (fstat(fd, &what) != 0) {
        refused = std::strerror(errno);
    } else if (S_ISDIR(what.st_mode)) {
        refused = "it is a directory, not a capture";
    } else if (S_ISBLK(what.st_mode)) {
        refused = "it is a block device, not a capture";
    }
    // The cause is already held as text here, so the close cannot change the errno it came from.
    if (!refused.empty()) {
        if (!standardInput) close(fd);
        *error = "cannot read " + name + ": " + refused;
        return false;
    }
    // Standard input redirected from a regular file counts as a regular file too, and is read
    // without the limit. For other inputs `size` stays empty.
    const bool bounded = !S_ISREG(what.st_mode);
    if (!bounded) *size = uint64_t(what.st_size);
    std::vector<uint8_t> buffer(kReadChunk);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        size_t want = buffer.size();
        if (bounded) {
            if (total >= most) {
                *error = "stopped reading " + name + " after " + std::to_string(most) +
                         " bytes (--max-input): a pipe or a device may never end";
                ok = false;
                break;
            }
            // The last read is trimmed to what the limit leaves: with `most` at 100000, the first
            // read asks for 65536 bytes and, once that is filled, the next for 34464.
            want = size_t(std::min<uint64_t>(want, most - total));
        }
        const ssize_t n = read(fd, buffer.data(), want);
        // A signal came before any byte was read; nothing is lost by asking again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // A read may return less than asked, so the total counts what came, not what was wanted.
        total += uint64_t(n);
        // `take` having had enough is a success, so `ok` stays true.
        if (!take(buffer.data(), size_t(n))) break;
    }
    if (!standardInput) close(fd);
    return ok;
}

}  // namespace

// Sets up in an order that matters: options and directory first, then signals blocked, then the
// emulator started, and only then the serving thread. Returns once that thread has ended and the
// last lines and totals are written.
int RunEmulate(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile =
        MakeConfiguredProfile(invocation.printer.profile, invocation.printer.settings, &error);
    tool::HostPort address;
    // The profile is tested first, and the message below follows the same order: a missing profile
    // reports its own error, otherwise the fault is in --listen. An address without a port gets
    // 9100.
    if (!profile || !tool::ParseHostPort(invocation.emulator.listen, 9100, &address, true)) {
        std::fprintf(stderr, "morvane: %s\n",
                     profile
                         ? ("bad --listen " + tool::Excerpt(invocation.emulator.listen) + ": give HOST:PORT").c_str()
                         : tool::Printable(error).c_str());
        return 2;
    }
    std::string why;
    if (!tool::PrepareOutputDirectory(invocation.emulator.outDir, &why)) {
        std::fprintf(stderr, "morvane: bad --out %s: %s\n", tool::Excerpt(invocation.emulator.outDir).c_str(),
                     tool::Printable(why).c_str());
        return 2;
    }
    // Past a file size limit a write fails with a cause to report, rather
    // than the signal ending the emulator with every connection.
    signal(SIGXFSZ, SIG_IGN);
    // The signals are read from a descriptor below, not taken by whichever thread runs.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits this mask, so blocking comes before any is started here. A thread left
    // with the signals unblocked could take one, and its default action would end the process past
    // all of the clean-up below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const uint64_t descriptors = tool::RaiseDescriptorLimit();

    const bool quiet = invocation.output.quiet;
    // Declared before the emulator, whose `ended` callback refers to it, so it is destroyed after
    // the emulator.
    CConnectionLines lines;
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0 || lines.Fd() < 0) {
        std::fprintf(stderr, "morvane: cannot wait for Ctrl-C: %s\n", std::strerror(errno));
        if (signals >= 0) close(signals);
        return 1;
    }
    vp::EmulatorOptions options;
    options.listenHost = address.host;
    options.listenPort = address.port;
    options.outDir = invocation.emulator.outDir;
    options.oneAtATime = invocation.emulator.oneAtATime;
    options.maxConnections = invocation.emulator.maxConnections;
    options.idleTimeout = std::chrono::milliseconds(invocation.emulator.idleTimeoutMilliseconds);
    options.maxConnectionTime = std::chrono::milliseconds(invocation.emulator.maxConnectionMilliseconds);
    options.maxCapture = invocation.emulator.maxCapture;
    options.report = [](const std::string& message) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(message).c_str());
    };
    // Only queues the line; the waiting loop prints it. `quiet` is copied, while `lines` is shared
    // with that loop.
    options.ended = [quiet, &lines](const vp::ConnectionSummary& summary) {
        if (!quiet) lines.Push(tool::Printable(ConnectionLine(summary)));
    };
    options.faults = invocation.printer.faults;
    vp::CEmulator emulator(profile, options);
    if (!emulator.Start(&error)) {
        // The emulator's message names the address and the cause itself.
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        close(signals);
        return 1;
    }
    if (!quiet) {
        const std::vector<std::string> faults = vp::FaultWords(invocation.printer.faults, vp::FaultSet::kPrinterOnly);
        std::printf("listening on %s as a %s printer%s; files go to %s; Ctrl-C stops\n",
                    tool::FormatHostPort({address.host, emulator.Port()}).c_str(), profile->profileName.c_str(),
                    faults.empty() ? "" : (" with faults " + Joined(faults, " and ")).c_str(),
                    tool::Printable(invocation.emulator.outDir).c_str());
        // Standard output to a pipe or a file is buffered, so without this a script waiting for
        // the address would not see it yet.
        std::fflush(stdout);
    }
    // Compares with what was asked for, which is 1 when connections are served one at a time. If
    // 200 were asked for and the emulator's limit is 50, the message says 50.
    if (emulator.ConnectionLimit() < (invocation.emulator.oneAtATime ? 1u : invocation.emulator.maxConnections)) {
        std::fprintf(stderr,
                     "morvane: serving at most %u connections at once: the descriptor limit (ulimit -n) is %llu\n",
                     emulator.ConnectionLimit(), static_cast<unsigned long long>(descriptors));
    }
    std::atomic<bool> finished{false};
    std::thread server([&emulator, &finished, &lines] {
        emulator.Serve();
        // Stored before the wake: the other way round, the loop could wake, still find false, and
        // go back to a poll that nothing ends.
        finished.store(true);
        lines.Wake();
    });
    // The first signal stops the emulator within its grace; a second ends
    // it at once. It also stops by itself, when captures cannot be kept.
    int first = 0;
    // Both hold signal numbers, with 0 for none yet; this one also makes the exit status.
    int second = 0;
    while (!finished.load() && second == 0) {
        // There is no timeout, so the loop wakes only for a signal, a line, or the serving
        // thread's end, which comes through the lines' descriptor.
        pollfd waits[2] = {{signals, POLLIN, 0}, {lines.Fd(), POLLIN, 0}};
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            emulator.StopNow();  // with nothing to wait on, end as at a second signal
            break;
        }
        if ((waits[1].revents & POLLIN) != 0) lines.WriteTo(stdout);
        signalfd_siginfo got{};
        // The signal descriptor blocks when read empty, so it is read only when poll reported it;
        // otherwise lines could not be printed until the next signal.
        if ((waits[0].revents & POLLIN) == 0 || read(signals, &got, sizeof got) != ssize_t(sizeof got)) continue;
        if (first == 0) {
            // After SIGINT (2) and then SIGTERM (15), `first` is 2, `second` is 15 and the command
            // returns 143.
            first = int(got.ssi_signo);
            emulator.Stop();
        } else {
            second = int(got.ssi_signo);
            emulator.StopNow();
        }
    }
    // The thread uses locals of this function, so it must end before they go, and the totals below
    // are read after it has.
    server.join();
    close(signals);
    // Picks up the lines queued after the loop last wrote.
    lines.WriteTo(stdout);
    if (!quiet)
        std::printf("stopped; connections served: %llu\n",
                    static_cast<unsigned long long>(emulator.ConnectionsServed()));
    std::fflush(stdout);
    // Lines not shown are told but leave the exit status alone, unlike files not written and pages
    // not drawn.
    if (lines.Dropped() != 0) {
        std::fprintf(stderr, "morvane: %s not shown: standard output fell behind\n",
                     Counted(lines.Dropped(), "connection's line", "connections' lines").c_str());
    }
    if (emulator.PagesNotDrawn() != 0) {
        std::fprintf(stderr, "morvane: %s not drawn (each NNN.txt says why, and how to draw it)\n",
                     Counted(emulator.PagesNotDrawn(), "page", "pages").c_str());
    }
    if (emulator.FileFailures() != 0) {
        std::fprintf(stderr, "morvane: %llu files could not be written\n",
                     static_cast<unsigned long long>(emulator.FileFailures()));
    }
    // One signal alone is an orderly stop: it returns 0 when every file was written and every page
    // drawn.
    if (second != 0) return 128 + second;
    return emulator.FileFailures() != 0 || emulator.PagesNotDrawn() != 0 ? 1 : 0;
}

// Draws the whole capture and writes the page only after the reading succeeded, so a capture cut
// off by an error or by --max-input leaves no PNG.
int RunRender(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile =
        MakeConfiguredProfile(invocation.printer.profile, invocation.printer.settings, &error);
    std::string why;
    const bool toOutput = PageGoesToStandardOutput(invocation);
    // Checked before the capture is read, so a bad path costs no drawing. Dropping the profile
    // sends this error out through the same exit as a bad profile.
    if (profile && !toOutput && !tool::CheckOutputFile(invocation.printer.png, &why)) {
        error = "bad --png " + tool::Excerpt(invocation.printer.png) + ": " + why;
        profile.reset();
    }
    if (!profile) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 2;
    }
    // Past a file size limit, writing the PNG then fails with an error to report instead of the
    // signal ending the command.
    signal(SIGXFSZ, SIG_IGN);
    vp::CStreamPrinter printer(profile, {.page = true});
    // Never asks to stop, as the page needs every byte.
    const auto take = [&printer](const uint8_t* bytes, size_t count) {
        printer.Feed(bytes, count);
        return true;
    };
    std::optional<uint64_t> size;
    if (!StreamCapture(invocation.capture.file, invocation.capture.maxInput, take, &size, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    printer.Finish();
    const std::string png = toOutput ? "standard output" : invocation.printer.png;
    // For standard output `png` holds only words for the messages, so the mode has to tell
    // WritePng where the page goes.
    const tool::CSafeFile::Mode mode =
        toOutput ? tool::CSafeFile::Mode::kStandardOutput : tool::CSafeFile::Mode::kReplace;
    if (!printer.Page()->WritePng(png, &error, mode)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    // With the picture on standard output, the line goes beside it.
    if (!invocation.output.quiet) {
        std::fprintf(toOutput ? stderr : stdout, "page written to %s\n", tool::Printable(png).c_str());
    }
    return 0;
}

// Lists what a capture holds, needing no profile as no page is drawn. What was read before an
// error is still listed, and the error is told after it.
int RunDecode(const Invocation& invocation) {
    std::string error;
    // The listing passes through `shown` on its way to standard output. Each of these three
    // objects uses the one before it, so they must stay in this order.
    CPrintableLines shown(std::cout);
    std::ostream listing(&shown);
    vp::CStreamPrinter printer(nullptr, {.listing = &listing, .listingJson = invocation.output.json});
    // Once the listing is full the rest is not read: it could not be shown.
    const auto take = [&printer](const uint8_t* bytes, size_t count) {
        printer.Feed(bytes, count);
        return !printer.Done();
    };
    std::optional<uint64_t> size;
    // Kept rather than acted on, so that the listing is finished and flushed before a read error
    // is reported.
    const bool read = StreamCapture(invocation.capture.file, invocation.capture.maxInput, take, &size, &error);
    // `size` is empty when the capture came from a pipe or a device, or could not be opened.
    printer.Finish(size);
    listing.flush();
    if (!std::cout) {
        // Told once, as the command ends.
        NoteOutputLost(errno);
        return 1;
    }
    // Comes after the check of standard output, so when both fail, only the lost output is told.
    if (!read) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    return 0;
}

}  // namespace morvane::cli
