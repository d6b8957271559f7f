// A port that costs next to nothing: it takes every write at once, answers
// the page's settings and information queries from a small profile and keeps
// only counts, so what a benchmark measures is the engine's own work.
#pragma once

#include <cstdint>

#include "morvane/morvane.h"
#include "printer/CTablePort.h"
#include "printer/PrinterQueries.h"

namespace morvane::bench {

using InstantProfile = test::PageSettings;

// The five layouts of the test page.
struct NamedLayout {
    const char* name;
    InstantProfile profile;
};

inline constexpr NamedLayout kLayouts[] = {
    {"58mm", {2, 0x30, 0x31, 0}},         {"58mm-reduced", {2, 0x30, 0x31, 1}}, {"80mm", {6, 0x30, 0x31, 0}},
    {"80mm-reduced", {6, 0x30, 0x31, 1}}, {"80mm-wide", {7, 0x30, 0x31, 0}},
};
inline constexpr int kLayoutCount = static_cast<int>(sizeof kLayouts / sizeof kLayouts[0]);

// The instruction count takes the port's own work out of the library's by
// the entries of test::CTablePort, which every call of this port goes through.
class CInstantPort : public test::CTablePort {
public:
    explicit CInstantPort(const InstantProfile& profile);

    uint64_t BytesWritten() const { return bytesWritten; }
    uint64_t Writes() const { return writes; }
    void ResetCounts();

private:
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) override;
    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) override;
    uint32_t Check() override;
    uint32_t Name(uint16_t* name) override;

    test::PrinterAnswers answers;
    // Room for the longest reply, reserved once, so no page allocates here.
    test::Bytes reply;
    uint64_t bytesWritten = 0;
    uint64_t writes = 0;
};

}  // namespace morvane::bench
