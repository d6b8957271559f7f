// A port without waits of its own (one in this process) whose reads are
// collected into whole replies, as the descriptor links do.
#pragma once

#include "port/PortBackend.h"

namespace morvane::tool {

class CWholeReplyPort : public CPortBackend {
public:
    explicit CWholeReplyPort(CPortBackend& inner) : inner(inner) {}

    uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) override;
    uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) override;
    uint32_t Check() override;
    std::u16string PrinterName() override;
    void Release() override { inner.Release(); }

private:
    CPortBackend& inner;
};

}  // namespace morvane::tool
