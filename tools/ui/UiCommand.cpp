/*
 * Starts the window's web server, runs it until a stop is requested and takes it down again.
 * Settings are checked first, then the engine library, the secrets, the scratch directory and the
 * run history are prepared, and the port is bound before the access guard and the app are built on
 * it. Requests are handled from a second thread while the main thread waits for the stop. The
 * scratch directory must be removed on each way out after it is made, and the serving thread must
 * be joined before the objects it refers to go away.
 */
#include "ui/UiCommand.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cli/CEngineLibrary.h"
#include "cli/Platform.h"
#include "cli/WindowCommand.h"
#include "common/ChoiceList.h"
#include "history/CRunHistory.h"
#include "history/HistoryPath.h"
#include "port/CTcpPort.h"
#include "port/StopRequest.h"
#include "ui/CAccessGuard.h"
#include "ui/CUiApp.h"
#include "ui/CUiServer.h"

extern char** environ;

namespace morvane::ui {
namespace {

constexpr int kUsageError = 2;

bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// These listen on all interfaces but are no use as an address to open, so ServeWindow shows a
// loopback address in their place.
bool IsWildcard(const std::string& host) { return host == "0.0.0.0" || host == "::" || host.empty(); }

// A private directory for the pages and receipts while the window is open.
bool MakeScratch(std::string* path, std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    // A relative or empty TMPDIR is passed over for /tmp, so the scratch path stays valid whatever
    // the working directory is.
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/morvane-ui-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a working directory in " + pattern.substr(0, pattern.size() - 18) + ": " +
                 std::strerror(errno);
        return false;
    }
    *path = pattern;
    return true;
}

// FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
// FTW_PHYS keeps the walk from following symbolic links out of the tree.
void RemoveTree(const std::string& path) {
    nftw(
        path.c_str(), [](const char* file, const struct stat*, int, struct FTW*) { return remove(file); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The desktop's browser, given the address as one argument (no shell).
void OpenInBrowser(const std::string& address) {
    const char* arguments[] = {"xdg-open", address.c_str(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", nullptr, nullptr, const_cast<char* const*>(arguments), environ);
    // posix_spawnp returns the error number itself, so that value and not errno goes to strerror.
    if (failed != 0) {
        std::fprintf(stderr, "morvane: could not start the desktop's browser (xdg-open: %s): open the address above\n",
                     std::strerror(failed));
        return;
    }
    // xdg-open returns once the browser has the address; it is waited for
    // on its own thread so that a slow desktop never holds the window.
    std::thread([child] {
        // The wait also reaps the child, which would otherwise stay a zombie while the window is
        // open. `child` is captured by value because the thread outlives this call.
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr,
                         "morvane: the desktop's browser did not take the address (xdg-open failed): open "
                         "the address above\n");
        }
    }).detach();
}

void WaitForStop() {
    const int fd = tool::StopDescriptor();
    while (!tool::StopRequested()) {
        pollfd wait{fd, POLLIN, 0};
        // With a descriptor, poll sleeps until the stop makes it readable. Without one it watches
        // nothing and wakes every 200 ms to look at the flag. An interrupted poll needs no
        // handling, since the loop tests the flag again.
        poll(&wait, fd >= 0 ? 1 : 0, fd >= 0 ? -1 : 200);
    }
}

}  // namespace

int ServeWindow(const cli::Invocation& base, const UiSettings& settings) {
    tool::HostPort address;
    if (!tool::ParseHostPort(settings.listen, 0, &address, true)) {
        std::fprintf(stderr, "morvane: bad --listen %s: give HOST:PORT (port 0 takes a free one)\n",
                     tool::Excerpt(settings.listen).c_str());
        return kUsageError;
    }
    if (!IsLoopbackHost(address.host) && !settings.allowRemote) {
        std::fprintf(stderr,
                     "morvane: --listen %s is reachable from other machines; add --allow-remote to mean it, or "
                     "listen on 127.0.0.1\n",
                     tool::Excerpt(settings.listen).c_str());
        return kUsageError;
    }
    // All emulator addresses are parsed before anything is created, so a usage error has nothing
    // to clean up.
    std::vector<tool::HostPort> emulated;
    for (const std::string& text : settings.emulate) {
        tool::HostPort emulator;
        if (!tool::ParseHostPort(text, 9100, &emulator, true)) {
            std::fprintf(stderr, "morvane: bad --emulate %s: give HOST:PORT (port 0 takes a free one)\n",
                         tool::Excerpt(text).c_str());
            return kUsageError;
        }
        emulated.push_back(emulator);
    }
    cli::CEngineLibrary library;
    std::string error;
    if (!library.Load(base.test.library, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }
    std::string token;
    std::string csrf;
    std::string scratch;
    // MakeScratch comes last in the chain: if a secret cannot be made, it is not reached and no
    // directory is left behind. From here on, each early return has to remove `scratch`.
    if (!RandomHex(32, &token, &error) || !RandomHex(32, &csrf, &error) || !MakeScratch(&scratch, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        return 1;
    }

    UiAppSettings appSettings;
    appSettings.base = base;
    appSettings.scratch = scratch;
    appSettings.statusInterval = settings.statusInterval;
    appSettings.remote = settings.allowRemote && !IsLoopbackHost(address.host);
    appSettings.metrics = settings.metrics;
    history::CRunHistory history;
    bool kept = history::DefaultHistoryPath(&appSettings.historyPath, &error) &&
                history.Open(appSettings.historyPath, &error, settings.historyLimit);
    // A missing history is not fatal. The app then gets a null history and the reason in
    // historyProblem, and the window still opens.
    if (!kept) {
        appSettings.historyProblem = error;
        std::fprintf(stderr, "morvane: runs are not kept: %s\n", tool::Printable(error).c_str());
    }

    CUiServer server;
    // Binding comes before the guard and the printed address, because both need the real port,
    // which is known only now if port 0 was asked for.
    if (!server.Bind(address.host, address.port, &error)) {
        std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
        RemoveTree(scratch);
        return 1;
    }
    std::vector<std::string> names = {address.host};
    if (IsWildcard(address.host)) {
        // Zero-filled and passed one byte short, so the name ends in a NUL even if it was cut.
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0) names.emplace_back(name);
    }
    const CAccessGuard guard(token, csrf, server.Port(), names, IsWildcard(address.host));
    CUiApp app(guard, kept ? &history : nullptr, library, appSettings);
    std::string surveyProblem;
    app.AddConfiguredPrinters();
    app.AddFound(&surveyProblem);
    if (!surveyProblem.empty()) std::fprintf(stderr, "morvane: %s\n", tool::Printable(surveyProblem).c_str());
    for (const tool::HostPort& emulator : emulated) {
        nlohmann::json started;
        // Emulators started earlier in this loop may already be running, so a failure shuts the
        // app down before the scratch directory goes.
        if (!app.StartEmulator(emulator.host, emulator.port, &started, &error)) {
            std::fprintf(stderr, "morvane: %s\n", tool::Printable(error).c_str());
            app.Shutdown();
            RemoveTree(scratch);
            return 1;
        }
        std::printf("emulated printer listening on %s\n", started["address"].get<std::string>().c_str());
    }

    // The first stop ends the runs at their next port call; a second one ends
    // the command at once.
    cli::platform::StopOnInterrupt();
    std::thread serving(
        [&server, &app] { server.Serve([&app](const UiRequest& request) { return app.Handle(request); }); });
    app.StartReading();

    const std::string shown = IsWildcard(address.host) ? (address.host == "::" ? "::1" : "127.0.0.1") : address.host;
    const std::string url = "http://" + tool::FormatHostPort({shown, server.Port()}) + "/?token=" + token;
    std::printf("morvane ui: %s\n", url.c_str());
    std::printf("open it in a browser on this machine; Ctrl-C stops the window\n");
    // Stdout is buffered when it is not a terminal, so a program waiting for the address would not
    // see it without the flush.
    std::fflush(stdout);
    if (appSettings.remote) {
        std::fprintf(stderr,
                     "morvane: listening on %s for other machines: whoever has the address with its token can run "
                     "tests on these printers and read their history, over plain HTTP that others on the network "
                     "can read\n",
                     tool::FormatHostPort({address.host, server.Port()}).c_str());
    }
    if (settings.open) OpenInBrowser(url);

    WaitForStop();
    std::fprintf(stderr, "morvane: stopping: the tests running end as interrupted\n");
    app.Events().Close();
    server.Stop();
    // Serve has returned once this join is done, and only then is the app shut down and its
    // working directory removed. Returning without the join would end the process, as a joinable
    // std::thread must not be destroyed.
    serving.join();
    app.Shutdown();
    RemoveTree(scratch);
    return 0;
}

}  // namespace morvane::ui

namespace morvane::cli {

int RunUi(const Invocation& invocation) {
    ui::UiSettings settings;
    settings.listen = invocation.ui.listen;
    settings.allowRemote = invocation.ui.allowRemote;
    settings.open = invocation.ui.open;
    settings.emulate = invocation.ui.emulate;
    settings.statusInterval = std::chrono::milliseconds(invocation.ui.statusIntervalMilliseconds);
    settings.historyLimit = invocation.history.limit;
    settings.metrics = invocation.ui.metrics;
    return ui::ServeWindow(invocation, settings);
}

}  // namespace morvane::cli
