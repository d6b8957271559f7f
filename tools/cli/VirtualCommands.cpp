#include "cli/VirtualCommands.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "cli/VirtualProfile.h"
#include "port/CTcpPort.h"
#include "virtualprinter/Profile.h"
#include "virtualprinter/VirtualPrinter.h"

namespace morvane::cli {
namespace {

bool ReadCapture(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    if (path == "-") {
        bytes->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int RunEmulate(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile(invocation.profile, invocation.settings, &error);
    tool::HostPort address;
    if (!profile || !tool::ParseHostPort(invocation.listen, 9100, &address, true)) {
        std::fprintf(stderr, "morvane: %s\n", profile ? ("bad --listen " + invocation.listen + ": give HOST:PORT").c_str()
                                                      : error.c_str());
        return 2;
    }
    // The signals are taken by sigwait below, not by whichever thread runs.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vp::EmulatorOptions options;
    options.listenHost = address.host;
    options.listenPort = address.port;
    options.outDir = invocation.outDir;
    vp::CEmulator emulator(profile, options);
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "morvane: cannot listen on %s: %s\n", invocation.listen.c_str(), error.c_str());
        return 1;
    }
    if (!invocation.quiet) {
        std::printf("listening on %s as a %s printer; files go to %s; Ctrl-C stops\n",
                    tool::FormatHostPort({address.host, emulator.Port()}).c_str(), profile->profileName.c_str(),
                    invocation.outDir.c_str());
        std::fflush(stdout);
    }
    std::thread server([&emulator] { emulator.Serve(); });
    int received = 0;
    sigwait(&stopSignals, &received);
    emulator.Stop();
    server.join();
    if (!invocation.quiet) std::printf("stopped; connections served: %llu\n",
                                       static_cast<unsigned long long>(emulator.ConnectionsServed()));
    return 0;
}

int RunRender(const Invocation& invocation) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = MakeConfiguredProfile(invocation.profile, invocation.settings, &error);
    if (!profile) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 2;
    }
    std::vector<uint8_t> bytes;
    if (!ReadCapture(invocation.file, &bytes, &error) || !vp::RenderStreamToPng(bytes, *profile, invocation.png, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    if (!invocation.quiet) std::printf("page written to %s\n", invocation.png.c_str());
    return 0;
}

int RunDecode(const Invocation& invocation) {
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ReadCapture(invocation.file, &bytes, &error)) {
        std::fprintf(stderr, "morvane: %s\n", error.c_str());
        return 1;
    }
    const std::string listing = vp::DecodeStream(bytes);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    return 0;
}

}  // namespace morvane::cli

