// A timestamped hex record of both directions, shared by every target.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace morvane::cli {

class CTraceLog {
public:
    CTraceLog() = default;
    ~CTraceLog();
    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

    bool Open(const std::string& path, std::string* error);
    // direction: '>' to the printer, '<' from it.
    void Bytes(const std::string& target, char direction, const uint8_t* bytes, size_t count);
    void Note(const std::string& target, const std::string& text);

private:
    std::string Stamp() const;

    std::mutex mutex;
    std::FILE* file = nullptr;
    std::chrono::steady_clock::time_point start;
};

}  // namespace morvane::cli
