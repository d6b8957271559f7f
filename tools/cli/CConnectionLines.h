// The emulator's line for each connection, handed over by its serving and
// drawing threads and written out by the thread that waits for signals:
// output that is slow to drain, such as a terminal held with Ctrl-S, never
// holds up a reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

namespace morvane::cli {

class CConnectionLines {
public:
    CConnectionLines();
    ~CConnectionLines();
    CConnectionLines(const CConnectionLines&) = delete;
    CConnectionLines& operator=(const CConnectionLines&) = delete;

    // Never waits; past a bound the line is counted, not kept.
    void Push(std::string line);
    // Readable when there are lines to write, or after Wake().
    int Fd() const { return wakeFd; }
    void Wake();
    // Writes and flushes what waits.
    void WriteTo(std::FILE* out);
    // Lines given up because the output fell that far behind.
    uint64_t Dropped();

private:
    std::mutex mutex;
    std::deque<std::string> lines;
    uint64_t dropped = 0;
    int wakeFd = -1;
};

}  // namespace morvane::cli
