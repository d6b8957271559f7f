// Writes N result lines of one target, as a fleet run writes one a printer,
// for counting instructions under callgrind:
// morvane_result_line_driver [lines] [json|text].
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/ResultOutput.h"
#include "morvane/morvane.h"

int main(int argc, char** argv) {
    using namespace morvane::cli;
    const long lines = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    const bool json = argc <= 2 || std::strcmp(argv[2], "json") == 0;
    if (lines < 0 || (argc > 2 && !json && std::strcmp(argv[2], "text") != 0)) {
        std::fprintf(stderr, "usage: %s [lines] [json|text]\n", argv[0]);
        return 2;
    }
    // A healthy network printer's page, as the fleet benchmark's printers give it.
    TargetResult result;
    result.index = 412;
    result.target = "tcp:127.0.0.1:40412";
    result.kind = TargetKind::kTcp;
    result.test = Command::kPrint;
    result.opened = true;
    result.code = MORVANE_RESULT_SUCCESS;
    result.progress = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    result.bytesSent = 1992;
    result.bytesReceived = 49;
    result.seconds = 0.012;
    result.confirmed = true;
    result.printerStatus = DecodeStatus({0x12, 0x12, 0x12, 0x12});
    size_t total = 0;
    for (long i = 0; i < lines; ++i) total += json ? ResultJson(result).size() : ResultText(result).size();
    std::printf("%ld lines, %zu bytes\n", lines, total);
    return 0;
}
