/*
 * Routes plain function-table calls to a test printer's virtual methods: each static entry asks
 * Bound() for the calling thread's current printer and forwards its arguments. The constructor and
 * destructor keep that thread-local pointer as a stack, linked through previous. FillName stands
 * apart and only copies a name into a caller's area.
 */
#include "printer/CTablePort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace morvane::test {
namespace {

thread_local CTablePort* boundPort = nullptr;

// Any non-null value allows port use.
int portReadyToken = 1;

}  // namespace

CTablePort::CTablePort() {
    table.PortReady = &portReadyToken;
    table.ReadPort = &ReadEntry;
    table.WritePort = &WriteEntry;
    table.CheckPort = &CheckEntry;
    table.GetPrinterName = &NameEntry;
    previous = boundPort;
    boundPort = this;
}

// Printers on one thread must go in reverse order of creation, on that same thread, or boundPort
// ends up naming the wrong one.
CTablePort::~CTablePort() { boundPort = previous; }

void CTablePort::SetPortReady(bool ready) { table.PortReady = ready ? &portReadyToken : nullptr; }

CTablePort& CTablePort::Bound() {
    // A call from another thread is the engine's fault, and no test could
    // go on from it.
    if (boundPort == nullptr) {
        std::fputs("a port call on a thread without a test printer\n", stderr);
        std::abort();
    }
    return *boundPort;
}

uint32_t CTablePort::ReadEntry(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t timeout) {
    return Bound().Read(area, capacity, received, timeout);
}

uint32_t CTablePort::WriteEntry(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t timeout) {
    return Bound().Write(bytes, count, accepted, timeout);
}

uint32_t CTablePort::CheckEntry() { return Bound().Check(); }

uint32_t CTablePort::NameEntry(uint16_t* name) { return Bound().Name(name); }

void FillName(std::u16string_view units, uint16_t* area, bool terminated) {
    const size_t limit = terminated ? MORVANE_PRINTER_NAME_UNITS - 1 : MORVANE_PRINTER_NAME_UNITS;
    const size_t n = std::min(units.size(), limit);
    std::copy_n(units.begin(), n, area);
    // The 0 follows the copied units directly, so a three-unit name puts it at area[3] and leaves
    // the rest untouched.
    if (terminated) area[n] = 0;
}

}  // namespace morvane::test
