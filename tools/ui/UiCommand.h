// morvane ui: the technician's window, a web page served on this machine.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace morvane::ui {

struct UiSettings {
    std::string listen = "127.0.0.1:0";  // port 0: a free one
    bool allowRemote = false;            // an address other machines reach
    bool open = false;                   // hands the address to the desktop's browser
    std::vector<std::string> emulate;    // emulated printers to start, HOST:PORT each
    std::chrono::milliseconds statusInterval{5000};
    size_t historyLimit = 10000;
    bool metrics = false;  // /metrics, for scrapers without the token
};

// Serves until SIGINT or SIGTERM; returns the exit status (2 for a usage
// error, 1 when it could not start).
int ServeWindow(const cli::Invocation& base, const UiSettings& settings);

}  // namespace morvane::ui
