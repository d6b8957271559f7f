// What a host of the library puts behind a PortFunctionTable: one backend
// object per engine. The table's entries take no context argument, so a
// backend is bound to the thread that runs its engine's tests.
#pragma once

#include <cstdint>
#include <string>

#include "morvane/morvane.h"

namespace morvane::tool {

class CPortBackend {
public:
    virtual ~CPortBackend() = default;

    // The entries of the table, with the port status codes of morvane.h.
    virtual uint32_t Write(const uint8_t* bytes, uint32_t count, uint32_t* accepted) = 0;
    virtual uint32_t Read(uint8_t* area, uint32_t capacity, uint32_t* received) = 0;
    virtual uint32_t Check() = 0;
    // The name for the test page; at most 259 units are used.
    virtual std::u16string PrinterName() = 0;
    // What has come and was not read yet, without waiting for more: bytes no
    // request asked for. A port that cannot tell has none.
    virtual uint32_t ReadWaiting(uint8_t* area, uint32_t capacity, uint32_t* received) {
        (void)area;
        (void)capacity;
        *received = 0;
        return MORVANE_PORT_NO_DATA;
    }
    // Sends at once what the writes since the last read left for the link
    // to send as one; a read, a busy write and the link's end do the same.
    // A host calls it when the engine's test is over.
    virtual void Release() {}
};

// The table every thread hands to Initialize; its entries reach the backend
// bound to the calling thread (MORVANE_PORT_UNUSABLE when none is bound).
const PortFunctionTable* ThreadPortTable();

// Binds a backend to the calling thread (null unbinds); returns the old one.
CPortBackend* BindPortBackend(CPortBackend* backend);

}  // namespace morvane::tool
