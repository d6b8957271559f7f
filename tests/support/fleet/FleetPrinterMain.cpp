// morvane-fleet-printer COUNT [DELAY_MS]: COUNT fast test printers on
// loopback, their addresses on standard output one a line, then "ready";
// they serve until standard input closes.
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string_view>

#include "support/fleet/CFleetPrinter.h"

namespace {

bool ParseCount(std::string_view text, size_t* value) {
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return status == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
    size_t count = 0;
    size_t delay = 0;
    if (argc < 2 || argc > 3 || !ParseCount(argv[1], &count) || count == 0 ||
        (argc == 3 && !ParseCount(argv[2], &delay))) {
        std::fprintf(stderr, "usage: morvane-fleet-printer COUNT [DELAY_MS]\n");
        return 2;
    }
    try {
        morvane::test::CFleetPrinter printers(count, std::chrono::milliseconds(delay));
        for (const std::string& address : printers.Addresses()) std::printf("%s\n", address.c_str());
        std::printf("ready\n");
        std::fflush(stdout);
        char byte;
        while (read(STDIN_FILENO, &byte, 1) > 0) {
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "morvane-fleet-printer: %s\n", failure.what());
        return 1;
    }
    return 0;
}
