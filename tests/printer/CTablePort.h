// The port table a host hands to Initialize, behind a test printer written
// as a class. The table's entries take no context argument, so they find the
// printer through the thread that made it: make it on the engine's thread.
// The command's backends have a table of their own in tools/port; this one
// also passes the timeouts and the name area through untouched, lets a test
// turn PortReady off, and builds where the tools do not (the Windows host
// test).
#pragma once

#include <cstdint>
#include <string_view>

#include "morvane/morvane.h"

namespace morvane::test {

class CTablePort {
public:
    CTablePort(const CTablePort&) = delete;
    CTablePort& operator=(const CTablePort&) = delete;

    const PortFunctionTable* Table() const { return &table; }
    void SetPortReady(bool ready);
    bool PortReady() const { return table.PortReady != nullptr; }

protected:
    // Binds itself to the calling thread, until it is destroyed.
    CTablePort();
    virtual ~CTablePort();

    // The table's entries, with their arguments as the engine passed them.
    virtual uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) = 0;
    virtual uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) = 0;
    virtual uint32_t Check() = 0;
    virtual uint32_t Name(uint16_t* name) = 0;

private:
    static uint32_t MORVANE_CALL ReadEntry(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout);
    static uint32_t MORVANE_CALL WriteEntry(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout);
    static uint32_t MORVANE_CALL CheckEntry();
    static uint32_t MORVANE_CALL NameEntry(uint16_t* name);
    static CTablePort& Bound();

    PortFunctionTable table{};
    CTablePort* previous = nullptr;
};

// Puts a printer name into the engine's area: at most 259 units and a 0, or,
// not `terminated`, the first 260 units and no 0.
void FillName(std::u16string_view units, uint16_t* area, bool terminated = true);

}  // namespace morvane::test
