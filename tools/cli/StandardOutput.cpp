/*
 * Keeps the first error of a failed write to standard output in one atomic shared by the process,
 * and turns it into the exit status at the end.
 */
#include "cli/StandardOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace morvane::cli {
namespace {

std::atomic<int> lost{0};

}  // namespace

void NoteOutputLost(int error) {
    int none = 0;
    // The exchange happens only while the value is 0, so a later error does not replace the first.
    // An errno of 0 is kept as EIO, since 0 means nothing was lost.
    lost.compare_exchange_strong(none, error != 0 ? error : EIO);
}

int OutputLost() { return lost.load(); }

int FinishOutput(int status) {
    std::cout.flush();
    if (!std::cout) NoteOutputLost(errno);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) NoteOutputLost(errno);
    if (std::fclose(stdout) != 0) NoteOutputLost(errno);
    const int error = lost.load();
    if (error == 0) return status;
    if (error == EPIPE) return kReaderGone;
    std::fprintf(stderr, "morvane: writing standard output failed: %s\n", std::strerror(error));
    // A signal's status still tells what stopped the run.
    return status >= 128 ? status : 1;
}

}  // namespace morvane::cli
