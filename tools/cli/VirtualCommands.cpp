#include "cli/VirtualCommands.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

#include "cli/VirtualProfile.h"
#include "common/SafeFile.h"
#include "port/CTcpPort.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/server/StreamPrinter.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::cli {
namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Hands a capture to `take` piece by piece, so any size reads in the same
// memory. A regular file is read to its end; a pipe or a device may never
// end, so of those at most `most` bytes are read. False with the message.
bool StreamCapture(const std::string& path, uint64_t most, const std::function<void(const uint8_t*, size_t)>& take,
                   std::string* error) {
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "standard input" : path;
    const int fd = standardInput ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat what{};
    std::string refused;
    if (fstat(fd, &what) != 0) {
        refused = std::strerror(errno);
    } else if (S_ISDIR(what.st_mode)) {
        refused = "it is a directory, not a capture";
    } else if (S_ISBLK(what.st_mode)) {
        refused = "it is a block device, not a capture";
    }
    if (!refused.empty()) {
        if (!standardInput) close(fd);
        *error = "cannot read " + name + ": " + refused;
        return false;
    }
    const bool bounded = !S_ISREG(what.st_mode);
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
            want = size_t(std::min<uint64_t>(want, most - total));
        }
        const ssize_t n = read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        total += uint64_t(n);
        take(buffer.data(), size_t(n));
    }
    if (!standardInput) close(fd);
    return ok;
}

}  // namespace

int RunEmulate(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile(invocation.printer.profile, invocation.printer.settings, &error);
    tool::HostPort address;
    if (!profile || !tool::ParseHostPort(invocation.emulator.listen, 9100, &address, true)) {
        std::fprintf(stderr, "morvane: %s\n", profile ? ("bad --listen " + invocation.emulator.listen + ": give HOST:PORT").c_str()
                                                      : error.c_str());
        return 2;
    }
    std::string why;
    if (!tool::PrepareOutputDirectory(invocation.emulator.outDir, &why)) {
        std::fprintf(stderr, "morvane: bad --out %s: %s\n", invocation.emulator.outDir.substr(0, 200).c_str(), why.c_str());
        return 2;
    }
    // Past a file size limit a write fails with a cause to report, rather
    // than the signal ending the emulator with every connection.
    signal(SIGXFSZ, SIG_IGN);
    // The signals are taken by sigwait below, not by whichever thread runs.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vp::EmulatorOptions options;
    options.listenHost = address.host;
    options.listenPort = address.port;
    options.outDir = invocation.emulator.outDir;
    options.oneAtATime = invocation.emulator.oneAtATime;
    options.maxConnections = invocation.emulator.maxConnections;
    options.idleTimeout = std::chrono::milliseconds(invocation.emulator.idleTimeoutMilliseconds);
    options.maxConnectionTime = std::chrono::milliseconds(invocation.emulator.maxConnectionMilliseconds);
    options.maxCapture = invocation.emulator.maxCapture;
    options.report = [](const std::string& message) { std::fprintf(stderr, "morvane: %s\n", message.c_str()); };
    options.faults = invocation.printer.faults;
    vp::CEmulator emulator(profile, options);
    if (!emulator.Start(&error)) {
        // The emulator's message names the address and the cause itself.
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    if (!invocation.output.quiet) {
        std::printf("listening on %s as a %s printer; files go to %s; Ctrl-C stops\n",
                    tool::FormatHostPort({address.host, emulator.Port()}).c_str(), profile->profileName.c_str(),
                    invocation.emulator.outDir.c_str());
        std::fflush(stdout);
    }
    const pthread_t waiter = pthread_self();
    std::thread server([&emulator, waiter] {
        emulator.Serve();
        // Stopped by itself, when captures can no longer be kept.
        if (emulator.CapturesLost()) pthread_kill(waiter, SIGTERM);
    });
    int received = 0;
    sigwait(&stopSignals, &received);
    emulator.Stop();
    server.join();
    if (!invocation.output.quiet) std::printf("stopped; connections served: %llu\n",
                                       static_cast<unsigned long long>(emulator.ConnectionsServed()));
    if (emulator.FileFailures() != 0) {
        std::fprintf(stderr, "morvane: %llu files could not be written\n",
                     static_cast<unsigned long long>(emulator.FileFailures()));
        return 1;
    }
    return 0;
}

int RunRender(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile(invocation.printer.profile, invocation.printer.settings, &error);
    std::string why;
    if (profile && !tool::CheckOutputFile(invocation.printer.png, &why)) {
        error = "bad --png " + invocation.printer.png.substr(0, 200) + ": " + why;
        profile.reset();
    }
    if (!profile) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 2;
    }
    signal(SIGXFSZ, SIG_IGN);
    vp::CStreamPrinter printer(profile, {.page = true});
    const auto take = [&printer](const uint8_t* bytes, size_t count) { printer.Feed(bytes, count); };
    if (!StreamCapture(invocation.capture.file, invocation.capture.maxInput, take, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    printer.Finish();
    if (!printer.Page()->WritePng(invocation.printer.png, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    if (!invocation.output.quiet) std::printf("page written to %s\n", invocation.printer.png.c_str());
    return 0;
}

int RunDecode(const Invocation& invocation) {
    std::string error;
    vp::CStreamPrinter printer(nullptr, {.listing = &std::cout});
    const auto take = [&printer](const uint8_t* bytes, size_t count) { printer.Feed(bytes, count); };
    const bool read = StreamCapture(invocation.capture.file, invocation.capture.maxInput, take, &error);
    printer.Finish();
    std::cout.flush();
    if (!std::cout) {
        std::fprintf(stderr, "morvane: writing standard output failed\n");
        return 1;
    }
    if (!read) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace morvane::cli

