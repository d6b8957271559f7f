// Runs N whole pages (and optionally drawer kicks) on the instant port, for
// counting instructions under callgrind: morvane_page_driver [pages] [layout].
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/InstantPort.h"
#include "morvane/morvane.h"

using morvane::bench::CInstantPort;
using morvane::bench::kLayoutCount;
using morvane::bench::kLayouts;

int main(int argc, char** argv) {
    // Zero pages pass the check below, and such a run does only the set-up and the tear-down.
    const long pages = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
    const char* layoutName = argc > 2 ? argv[2] : "80mm";
    // Stays -1 when no layout has the given name, which the check below turns into the usage
    // message.
    int layout = -1;
    for (int i = 0; i < kLayoutCount; ++i) {
        if (std::strcmp(kLayouts[i].name, layoutName) == 0) layout = i;
    }
    if (pages < 0 || layout < 0) {
        std::fprintf(stderr, "usage: %s [pages] [58mm|58mm-reduced|80mm|80mm-reduced|80mm-wide]\n", argv[0]);
        return 2;
    }
    // Declared before the handle, which uses its table, and still alive after Finalize, when the
    // counts are read.
    CInstantPort port(kLayouts[layout].profile);
    MorvaneHandle handle = Initialize(port.Table());
    if (handle == nullptr) return 1;
    for (long i = 0; i < pages; ++i) {
        // The first failed page ends the run, so the totals are printed only when each page
        // succeeded.
        if (DeviceTestPrint(handle) != MORVANE_RESULT_SUCCESS) {
            std::fprintf(stderr, "page %ld failed\n", i + 1);
            return 1;
        }
    }
    Finalize(&handle);
    std::printf("%ld pages, %llu bytes, %llu writes\n", pages, static_cast<unsigned long long>(port.BytesWritten()),
                static_cast<unsigned long long>(port.Writes()));
    return 0;
}
