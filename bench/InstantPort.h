// A port that costs next to nothing: it takes every write at once, answers
// the page's settings and information queries from a small profile and keeps
// only counts, so what a benchmark measures is the engine's own work.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"

namespace morvane::bench {

struct InstantProfile {
    uint32_t paperWidthCode = 6;
    uint32_t fontAType = 0x30;
    uint32_t fontBType = 0x31;
    uint32_t widthMode = 0;
};

// The five layouts of the test page.
struct NamedLayout {
    const char* name;
    InstantProfile profile;
};

inline constexpr NamedLayout kLayouts[] = {
    {"58mm", {2, 0x30, 0x31, 0}},
    {"58mm-reduced", {2, 0x30, 0x31, 1}},
    {"80mm", {6, 0x30, 0x31, 0}},
    {"80mm-reduced", {6, 0x30, 0x31, 1}},
    {"80mm-wide", {7, 0x30, 0x31, 0}},
};
inline constexpr int kLayoutCount = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);

class CInstantPort {
public:
    // Binds itself to the calling thread, where the table's entries find it.
    explicit CInstantPort(const InstantProfile& profile);
    ~CInstantPort();
    CInstantPort(const CInstantPort&) = delete;
    CInstantPort& operator=(const CInstantPort&) = delete;

    const PortFunctionTable* Table() const { return &table; }

    uint64_t BytesWritten() const { return bytesWritten; }
    uint64_t Writes() const { return writes; }
    void ResetCounts();

    // Room for the longest reply the profile gives (7' 112 US 65535 NUL is 12).
    static constexpr uint32_t kReplyCapacity = 32;

private:
    friend uint32_t MORVANE_CALL InstantPortWrite(const uint8_t*, uint32_t, uint32_t*, int32_t);
    friend uint32_t MORVANE_CALL InstantPortRead(uint8_t*, uint32_t, uint32_t*, int32_t);
    void Answer(const uint8_t* bytes, uint32_t count);
    void PutReplyByte(uint8_t byte);
    void PutReplyDecimal(uint32_t value);
    void PutReplyText(const char* text);

    PortFunctionTable table{};
    CInstantPort* previous = nullptr;
    InstantProfile profile;
    uint8_t reply[kReplyCapacity] = {};
    uint32_t replyLength = 0;
    uint64_t bytesWritten = 0;
    uint64_t writes = 0;
};

// The port entries, named so the instruction count can take their own work
// out of the library's.
uint32_t MORVANE_CALL InstantPortWrite(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout);
uint32_t MORVANE_CALL InstantPortRead(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout);
uint32_t MORVANE_CALL InstantPortCheck();
uint32_t MORVANE_CALL InstantPortName(uint16_t* name);

}  // namespace morvane::bench
