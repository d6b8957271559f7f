/*
 * Routes the library's port callbacks to whichever backend the calling thread has bound. One
 * constant table serves every thread, and its entries find their object through a thread-local
 * pointer, so binding must happen on the thread that runs the test, before the library calls in.
 */
#include "port/PortBackend.h"

#include <algorithm>

#include "port/StopRequest.h"

namespace morvane::tool {
namespace {

thread_local CPortBackend* boundBackend = nullptr;

// Once the user asked to stop, no call reaches a backend: the library's
// test ends at its next port call with a port error.
constexpr uint32_t kStoppedStatus = MORVANE_PORT_FAILED_1;

uint32_t MORVANE_CALL ReadEntry(uint8_t* area, uint32_t capacity, uint32_t* received, int32_t) {
    // Tested before the stop, so an unbound thread gets MORVANE_PORT_UNUSABLE even after a stop
    // request.
    if (boundBackend == nullptr) return MORVANE_PORT_UNUSABLE;
    if (StopRequested()) return kStoppedStatus;
    return boundBackend->Read(area, capacity, received);
}

uint32_t MORVANE_CALL WriteEntry(const uint8_t* bytes, uint32_t count, uint32_t* accepted, int32_t) {
    if (boundBackend == nullptr) return MORVANE_PORT_UNUSABLE;
    if (StopRequested()) return kStoppedStatus;
    return boundBackend->Write(bytes, count, accepted);
}

uint32_t MORVANE_CALL CheckEntry() {
    if (boundBackend == nullptr) return MORVANE_PORT_UNUSABLE;
    if (StopRequested()) return kStoppedStatus;
    return boundBackend->Check();
}

uint32_t MORVANE_CALL NameEntry(uint16_t* name) {
    if (boundBackend == nullptr) return MORVANE_PORT_UNUSABLE;
    // Unlike the other entries, this one ignores a stop: the name is still delivered.
    const std::u16string text = boundBackend->PrinterName();
    // Leaves one unit for the terminator: a 300-unit name is cut to 259, and the zero goes to
    // name[259].
    const size_t units = std::min<size_t>(text.size(), MORVANE_PRINTER_NAME_UNITS - 1);
    std::copy_n(text.begin(), units, name);
    name[units] = 0;
    return MORVANE_PORT_OK;
}

const PortFunctionTable threadTable = [] {
    PortFunctionTable table{};
    table.PortReady = reinterpret_cast<const void*>(&CheckEntry);
    table.ReadPort = &ReadEntry;
    table.WritePort = &WriteEntry;
    table.CheckPort = &CheckEntry;
    table.GetPrinterName = &NameEntry;
    return table;
}();

}  // namespace

const PortFunctionTable* ThreadPortTable() { return &threadTable; }

// Takes no ownership: the backend must outlive its binding. Handing the returned pointer back
// restores the previous binding.
CPortBackend* BindPortBackend(CPortBackend* backend) {
    CPortBackend* old = boundBackend;
    boundBackend = backend;
    return old;
}

}  // namespace morvane::tool
