// A timestamped hex record of both directions, shared by every target.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/SafeFile.h"

namespace morvane::cli {

class CTraceLog {
public:
    CTraceLog() = default;
    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

    bool Open(const std::string& path, std::string* error);
    // Closes the trace; false with the path and the cause of the first
    // write that failed, or of the close.
    bool Close(std::string* error);
    // The same words while the trace is written: empty while every record
    // went out.
    std::string Failure();
    // direction: '>' to the printer, '<' from it.
    void Bytes(const std::string& target, char direction, const uint8_t* bytes, size_t count);
    void Note(const std::string& target, const std::string& text);

private:
    std::string Stamp() const;
    void Append(const std::string& text);

    std::mutex mutex;
    tool::CSafeFile file;
    bool open = false;
    std::chrono::steady_clock::time_point start;
};

}  // namespace morvane::cli
