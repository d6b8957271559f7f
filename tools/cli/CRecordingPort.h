// Wraps the port of one target: counts the bytes, writes the trace and
// gives the name the user chose.
#pragma once

#include <functional>
#include <string>

#include "cli/CTraceLog.h"
#include "port/PortBackend.h"

namespace morvane::cli {

class CRecordingPort : public tool::CPortBackend {
public:
    // trace may be null; an empty name keeps the inner port's.
    CRecordingPort(tool::CPortBackend& inner, std::string target, CTraceLog* trace, std::string name);

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override;
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override;
    uint32_t Check() override;
    std::u16string PrinterName() override;
    uint32_t ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) override;

    // Bytes that came outside the port's reads (while the link was being
    // ended), counted and traced as any others.
    void Heard(const uint8_t* bytes, size_t count);
    // A line of the trace about this target.
    void Note(const std::string& text);
    void Release() override { inner.Release(); }

    // Hands every byte the inner port took to `sink` as well.
    void Tap(std::function<void(const uint8_t* bytes, size_t count)> sink) { tap = std::move(sink); }

    uint64_t BytesSent() const { return bytesSent; }
    uint64_t BytesReceived() const { return bytesReceived; }

private:
    void NoteStatus(const char* call, uint32_t status, uint32_t count);

    tool::CPortBackend& inner;
    std::string target;
    CTraceLog* trace;
    std::string name;
    std::function<void(const uint8_t*, size_t)> tap;
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
};

}  // namespace morvane::cli
