#include "cli/CConnectionLines.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace morvane::cli {
namespace {

// Some megabytes of lines: a burst of hosts shows whole while the output
// catches up, and an output that never does costs no more.
constexpr size_t kMostWaiting = 20000;

}  // namespace

CConnectionLines::CConnectionLines() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CConnectionLines::~CConnectionLines() {
    if (wakeFd >= 0) close(wakeFd);
}

void CConnectionLines::Push(std::string line) {
    {
        std::lock_guard lock(mutex);
        if (lines.size() >= kMostWaiting) {
            ++dropped;
            return;
        }
        lines.push_back(std::move(line));
    }
    Wake();
}

void CConnectionLines::Wake() {
    const uint64_t one = 1;
    if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
        // Its count is full: the waiter is woken anyway.
    }
}

void CConnectionLines::WriteTo(std::FILE* out) {
    uint64_t count = 0;
    if (wakeFd >= 0 && read(wakeFd, &count, sizeof count) < 0) {
        // Nothing was signalled since the last turn.
    }
    std::deque<std::string> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(lines);
    }
    for (const std::string& line : taken) std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

uint64_t CConnectionLines::Dropped() {
    std::lock_guard lock(mutex);
    return dropped;
}

}  // namespace morvane::cli
